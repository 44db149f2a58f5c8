#!/usr/bin/env bash
# Builds optimised and runs every benchmark, then prints one table: path,
# ours, raw, ratio, longest UI pause (scripts/bench_table.py).
#
#   scripts/bench.sh [--sizes] [--only a_bench,b_bench] [benchmark arguments]
#
# --sizes runs each benchmark at the three sizes of VYK_BENCH_SIZE (a tenth of
# a year, a year, ten years of a busy shop; VYK_BENCH_SIZES gives others) and
# the table shows each size; without it, one run at VYK_BENCH_SIZE (a year
# when unset). --only picks benchmark programs by name. Other arguments go to
# every program (e.g. --benchmark_filter=Export). The JSON of each run stays
# in <build>/bench-results/<size>/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sizes="${VYK_BENCH_SIZE:-year}"
only=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="${VYK_BENCH_SIZES:-tenth year decade}" ;;
    --only) only="$2"; shift ;;
    --only=*) only="${1#--only=}" ;;
    *) args+=("$1") ;;
  esac
  shift
done
"$root/scripts/deps.sh"
build="${VYK_BENCH_BUILD_DIR:-$root/build/bench}"
if [ "${VYK_BENCH_NO_BUILD:-0}" != 1 ]; then
  # The machine is shared: a few build jobs, not one per core.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYK_BUILD_TESTS=OFF -DVYK_BUILD_BENCH=ON
  cmake --build "$build" -j "${VYK_BENCH_BUILD_JOBS:-4}"
fi
results="$build/bench-results"
programs=$(find "$build/bench" -maxdepth 2 -type f -executable -name '*_bench' | sort)
for size in $sizes; do
  mkdir -p "$results/$size"
  size_start=$SECONDS
  for b in $programs; do
    name="$(basename "$b")"
    if [ -n "$only" ] && ! [[ ",$only," == *",$name,"* ]]; then continue; fi
    echo "== $name (VYK_BENCH_SIZE=$size)"
    start=$SECONDS
    VYK_BENCH_SIZE="$size" "$b" --benchmark_out="$results/$size/$name.json" --benchmark_out_format=json \
      ${args[@]+"${args[@]}"} || echo "!! $name failed at size $size"
    echo "== $name took $((SECONDS - start)) s at size $size"
  done
  echo "== size $size took $((SECONDS - size_start)) s"
done
echo
python3 "$root/scripts/bench_table.py" "$results" $sizes
