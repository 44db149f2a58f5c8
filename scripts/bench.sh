#!/usr/bin/env bash
# Builds optimised and runs every benchmark, then prints one table: path,
# ours, raw, ratio, longest UI pause (scripts/bench_table.py).
#
#   scripts/bench.sh [--sizes] [--only a_bench,b_bench] [benchmark arguments]
#
# --sizes runs each benchmark at the three sizes of VYK_BENCH_SIZE (a tenth of
# a year, a year, ten years of a busy shop; VYK_BENCH_SIZES gives others) and
# the table shows each size; without it, one run at VYK_BENCH_SIZE (a year
# when unset). The programs whose work does not grow with the store (the
# list below, VYK_BENCH_FIXED gives another) run once, at the year when it is
# one of the sizes, else at the first. --only picks benchmark programs by
# name. Other arguments go to every program (e.g. --benchmark_filter=Export).
# VYK_BENCH_TIMEOUT (e.g. 30m) stops a program that runs longer. The JSON of
# each run stays in <build>/bench-results/<size>/.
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
fixed="${VYK_BENCH_FIXED-cloud_answer_bench cloud_pause_bench data_bench documents_bench lan_soak_bench price_guard_bench printing_bench sales_bench spreadsheet_bench suppliers_bench suppliers_rows_bench till_bench update_bench users_bench}"
fixed_size=""
for size in $sizes; do
  [ -z "$fixed_size" ] && fixed_size="$size"
  [ "$size" = year ] && fixed_size=year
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
limit=()
if [ -n "${VYK_BENCH_TIMEOUT:-}" ]; then limit=(timeout "$VYK_BENCH_TIMEOUT"); fi
for size in $sizes; do
  mkdir -p "$results/$size"
  size_start=$SECONDS
  for b in $programs; do
    name="$(basename "$b")"
    if [ -n "$only" ] && ! [[ ",$only," == *",$name,"* ]]; then continue; fi
    if [[ " $fixed " == *" $name "* ]] && [ "$size" != "$fixed_size" ]; then continue; fi
    echo "== $name (VYK_BENCH_SIZE=$size)"
    start=$SECONDS
    VYK_BENCH_SIZE="$size" ${limit[@]+"${limit[@]}"} "$b" --benchmark_out="$results/$size/$name.json" \
      --benchmark_out_format=json ${args[@]+"${args[@]}"} || echo "!! $name failed at size $size"
    echo "== $name took $((SECONDS - start)) s at size $size"
  done
  echo "== size $size took $((SECONDS - size_start)) s"
done
echo
python3 "$root/scripts/bench_table.py" "$results" $sizes
