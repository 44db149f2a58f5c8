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
# one of the sizes, else at the first. Above a year (the decade) only the
# paths that grow with the store run: the comparison variants kept for the
# old way (_InPlace, the LIKE scan, ...; VYK_BENCH_LARGE_SKIP, a regular
# expression of benchmark names) are left out, and each program stops after
# VYK_BENCH_LARGE_TIMEOUT (20m; "" for none) with the rows it finished.
# --only picks benchmark programs by name. Other arguments go to every
# program (e.g. --benchmark_filter=Export). VYK_BENCH_TIMEOUT (e.g. 30m)
# stops a program that runs longer, at every size. The JSON of each run
# stays in <build>/bench-results/<size>/.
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
large_skip="${VYK_BENCH_LARGE_SKIP-InPlace|Before|LikeScan|DefaultCache|DirectQtJson|ExportStoreMap|Unprepared|ProductBatchAgain}"
large_timeout="${VYK_BENCH_LARGE_TIMEOUT-20m}"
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
for size in $sizes; do
  mkdir -p "$results/$size"
  limit=()
  if [ -n "${VYK_BENCH_TIMEOUT:-}" ]; then limit=(timeout "$VYK_BENCH_TIMEOUT"); fi
  skip=()
  if VYK_BENCH_SIZE="$size" python3 -c 'import os, sys
n = os.environ["VYK_BENCH_SIZE"].strip().lower()
y = {"tenth": 0.1, "year": 1.0, "decade": 10.0}.get(n)
sys.exit(0 if (y if y is not None else float(n)) > 1 else 1)'; then
    [ -n "$large_skip" ] && skip=("--benchmark_filter=-($large_skip)")
    [ -n "$large_timeout" ] && [ -z "${VYK_BENCH_TIMEOUT:-}" ] && limit=(timeout "$large_timeout")
  fi
  size_start=$SECONDS
  for b in $programs; do
    name="$(basename "$b")"
    if [ -n "$only" ] && ! [[ ",$only," == *",$name,"* ]]; then continue; fi
    if [[ " $fixed " == *" $name "* ]] && [ "$size" != "$fixed_size" ]; then continue; fi
    echo "== $name (VYK_BENCH_SIZE=$size)"
    start=$SECONDS
    VYK_BENCH_SIZE="$size" ${limit[@]+"${limit[@]}"} "$b" --benchmark_out="$results/$size/$name.json" \
      --benchmark_out_format=json ${skip[@]+"${skip[@]}"} ${args[@]+"${args[@]}"} || echo "!! $name failed at size $size"
    echo "== $name took $((SECONDS - start)) s at size $size"
  done
  echo "== size $size took $((SECONDS - size_start)) s"
done
echo
python3 "$root/scripts/bench_table.py" "$results" $sizes
