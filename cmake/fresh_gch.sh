#!/bin/sh
# Compiles a precompiled header from scratch. GCC, asked to -include the
# header it is precompiling, first reads the .gch an earlier build left
# beside it; the compiler cache then hashes that old file, so a rebuilt
# header in a build folder never matches the one a clean clone makes.
# Removing the old output first makes both the same compilation.
prev=""
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then
    case "$arg" in *.gch) rm -f "$arg" ;; esac
  fi
  prev="$arg"
done
exec "$@"
