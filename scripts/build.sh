#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh <build-dir> [cmake args...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"; shift
cmake -S "$root" -B "$build" -G Ninja "$@"
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs"
