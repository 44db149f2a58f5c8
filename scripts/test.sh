#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, runs every
# test through ctest. Screen grabs and PDFs the tests make land in
# <build>/artifacts.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
build="${VYK_TEST_BUILD_DIR:-$root/build/test}"
# -g1 keeps the line tables the sanitizer reports need and builds much faster
# than full debug info; benchmarks are built and run by scripts/bench.sh.
# The application libraries are optimised (-O1, the screens -Og, see
# cmake/vyk.cmake): the code under test runs with the timing of an optimised
# build, where an unoptimised sanitizer build hid a crash of the screens; the
# tests' own code stays unoptimised, which keeps the cold build short, and has
# AddressSanitizer (a read of freed memory there showed only in an optimised
# build). Assertions stay on. Libraries and test suites compile in unity
# batches, which halves a cold build's CPU time; the compile check then makes
# sure every file also compiles on its own, skipping what this build compiled
# alone (clang checks the rest, with precompiled headers of its own).
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DVYK_SANITIZE=ON -DVYK_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DVYK_APP_COMPILE_OPTIONS=-O1 -DVYK_SCREENS_COMPILE_OPTIONS=-Og -DVYK_UNITY=ON -DVYK_TEST_UNITY=ON
"$root/scripts/compile_check.sh" "$build/compile-check" "$build"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$build" --output-on-failure -j "$jobs"
# The screen suites three times more: a crash that depends on timing (a widget
# deleted under its own event) shows in one of the runs.
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '_screens_tests$' --repeat until-fail:3
# The host's Windows layer: cross-built with MinGW and checked under Wine.
"$root/scripts/win32.sh" "$build/win32"
# The spreadsheet readers take files from outside: fuzz them for a bounded time.
"$root/scripts/fuzz.sh" "${VYK_FUZZ_SECONDS:-30}"
