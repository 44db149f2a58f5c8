#!/usr/bin/env bash
# Builds optimised and runs every benchmark.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
build="${VYK_BENCH_BUILD_DIR:-$root/build/bench}"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DVYK_BUILD_TESTS=OFF
for b in $(find "$build/bench" -maxdepth 2 -type f -executable -name '*_bench' | sort); do
  echo "== $b"
  "$b" "$@"
done
