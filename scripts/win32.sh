#!/usr/bin/env bash
# Cross-builds the host's Windows layer and its check program with MinGW-w64,
# then runs the checks under Wine (64-bit, headless, a private prefix).
# Usage: scripts/win32.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/win32}"
cmake -S "$root/host/win32" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$build"
wine=""
for w in wine64 /usr/lib/wine/wine64; do
  if command -v "$w" >/dev/null 2>&1; then wine="$w"; break; fi
done
if [ -z "$wine" ]; then
  echo "Wine is not installed: the Windows layer was built, not run."
  exit 0
fi
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
timeout 300 "$wine" "$build/win32_layer_test.exe" 2> >(grep -v "^wine: " >&2)
