#!/bin/sh
# The compiler and linker of the compile check (scripts/compile_check.sh).
# A source file is only checked (-fsyntax-only) and leaves a marker in place
# of its object, which the compiler cache keeps: a file checked before with
# the same headers and flags is not checked again. A precompiled header is
# made for real, the checked files read it. A link (called as the linker
# launcher, the linker first) leaves a marker too. VYK_CHECK_CXX names the
# compiler (c++ when unset).
cxx="${VYK_CHECK_CXX:-c++}"
out=""
prev=""
compile=""
for arg in "$@"; do
  case "$prev" in -o) out="$arg" ;; esac
  case "$arg" in -c) compile=1 ;; -E | -M | -MM) exec "$cxx" "$@" ;; esac
  prev="$arg"
done
case "$out" in *.gch) exec "$cxx" "$@" ;; esac
if [ -z "$out" ]; then exec "$cxx" "$@"; fi
if [ -n "$compile" ]; then
  "$cxx" -fsyntax-only "$@" || exit 1
  echo "compiles on its own" > "$out"
else
  echo "not linked: compile check" > "$out"
fi
