#!/usr/bin/env bash
# Installs what is missing, builds and starts the program. Without a display
# it runs under Xvfb, or on the offscreen platform when Xvfb is absent.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
build="${VYK_BUILD_DIR:-$root/build/release}"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYK_BUILD_TESTS=OFF -DVYK_BUILD_BENCH=OFF
exe="$build/host/vyk_pos"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  exec "$exe" "$@"
elif command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1600x900x24" "$exe" "$@"
else
  QT_QPA_PLATFORM=offscreen exec "$exe" "$@"
fi
