#!/usr/bin/env bash
# Checks that every source file of the application, the host, the tests and
# the benchmarks compiles on its own, as a developer's or a packager's build
# compiles it (no unity batches). The CI build compiles in batches, where a
# file that misses an include still compiles after the file before it.
# Usage: scripts/compile_check.sh <build-dir> [<unity-build-dir>]
# Given a unity build that has been built (the CI build), only what that build
# does not already compile alone is checked: the files after the first of each
# batch, with their batch's command and the precompiled headers the build
# made, and the files the build leaves out (the benchmarks) in a one-file
# configuration of their own. Without it every file is checked in that
# configuration.
# The files are only checked, not compiled (see check_cxx.sh), through the
# compiler cache: with a warm cache only the files whose text or headers
# changed are checked again (without ccache every file is compiled, slower).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
unity="${2:-}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g0 \
  -DVYK_UNITY=OFF -DVYK_TEST_UNITY=OFF -DVYK_BUILD_BENCH=ON \
  -DCMAKE_CXX_LINKER_LAUNCHER="$root/scripts/check_cxx.sh" >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
# Every object of a file in the tree; generated files (moc, resources) and
# the precompiled headers' own units are left out.
objects=$(ninja -C "$build" -t targets all |
  sed -n 's/^\([^:]*\.o\): CXX_COMPILER__.*/\1/p' | grep -Ev '_autogen/|/\.rcc/|(^|/)vyk_pch_[a-z]+\.dir/' || true)
[ -n "$objects" ] || { echo "compile check: no files found" >&2; exit 1; }
# The compiler the build found checks the files; the cache tells the checker
# apart by that compiler's version and the checker's own text.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
check="string:$("$cxx" --version | head -n1)-$(cksum < "$root/scripts/check_cxx.sh" | cut -d' ' -f1)"
total=$(wc -w <<<"$objects")
batched=""
if [ -n "$unity" ]; then
  [ -f "$unity/compile_commands.json" ] || { echo "compile check: $unity is not a configured build" >&2; exit 1; }
  launcher=""
  if command -v ccache >/dev/null 2>&1; then launcher=ccache; fi
  tr ' ' '\n' <<<"$objects" >"$build/objects.txt"
  # What is left to check goes into one ninja file; what the one-file build
  # must make for it is only the precompiled headers of the left-out files (its
  # objects would wait for every library's moc step, and those for the
  # libraries they link).
  # Clang (which scripts/deps.sh installs) checks the batches' files: its
  # precompiled header instantiates the headers' templates once, where GCC
  # does it again in every file (see compile_check_batches.py).
  clang=""
  if command -v clang++ >/dev/null 2>&1; then clang=$(command -v clang++); fi
  objects=$(VYK_CHECK_LAUNCHER="$launcher" VYK_CHECK_CLANG="$clang" \
    VYK_CHECK_SUM="$(cksum < "$root/scripts/check_cxx.sh" | cut -d' ' -f1)" \
    python3 "$root/scripts/compile_check_batches.py" "$root" "$unity" "$build" "$build/objects.txt")
  batched=1
fi
# Every file reads a precompiled header of some 200 MB: the inode cache hashes
# it once instead of once per file. The settings are those the build gives its
# own compilations (see CMakeLists.txt).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_COMPILERTYPE=gcc CCACHE_COMPILERCHECK="$check" CCACHE_INODECACHE=true
failed=""
if [ -n "$objects" ]; then
  # shellcheck disable=SC2086
  VYK_CHECK_CXX="$cxx" CCACHE_COMPILER="$root/scripts/check_cxx.sh" \
    ninja -C "$build" -j "$jobs" -k 0 $objects >"$build/compile_check.log" 2>&1 || {
    grep -v '^\[' "$build/compile_check.log" >&2
    failed=1
  }
fi
if [ -n "$batched" ] && [ -z "$failed" ]; then
  ninja -C "$build/batches" -j "$jobs" -k 0 >"$build/compile_check_batches.log" 2>&1 || {
    grep -v '^\[' "$build/compile_check_batches.log" >&2
    failed=1
  }
fi
if [ -n "$failed" ]; then
  echo "compile check: some files do not compile on their own (above)" >&2
  exit 1
fi
echo "compile check: $total files compile on their own"
