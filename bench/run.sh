#!/usr/bin/env bash
# Builds the programs and the benchmark (Release) and measures both programs
# beside their baselines. Prints the tables and writes them to a results file.
#
#   bench/run.sh [--size MIB] [--w5-archives N] [--runs N] [--touch-mib N]
#                [--note TEXT] [--only W1,W5,...] [--compare-bin DIR] [--keep]
#                [--drop-caches]
#
# Without --size the archives are 2 GiB and the results go to
# bench/RESULTS.md; with a smaller size (CI uses --size 32) they go to
# build/bench/RESULTS.md and W5, W7 and W8 divide fewer archives. The
# scratch data (about 4 x the size, plus the outputs) lives in
# build/bench/scratch, on the same file system as the outputs, and is
# deleted at the end unless --keep. --drop-caches (root) empties the page
# cache before every run, so that each reads from the disk.
# BENCH_CPUS chooses the cores the runs are pinned to (default 11-14 when the
# machine has them).
set -euo pipefail
cd "$(dirname "$0")/.."

size=2048
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --keep|--drop-caches) args+=("$1"); shift ;;
    *) args+=("$1" "$2"); shift 2 ;;
  esac
done

if [ "$size" -ge 2048 ]; then
  results=bench/RESULTS.md
  defaults=()
else
  results=build/bench/RESULTS.md
  # A small run is a check that the benchmark works, not a measurement.
  defaults=(--w5-archives 20 --touch-mib 0)
fi

cmake --preset release >/dev/null
cmake --build build/release -j 3 --target programs \
  bench_driver bench_launch bench_floor bench_stdio >/dev/null

cpus="${BENCH_CPUS:-}"
# Cores 11-14 by default where this process may use them (a machine shared
# with other work); elsewhere no pinning.
if [ -z "$cpus" ] && [ "$(nproc --all)" -ge 15 ] &&
   taskset -c 11-14 true 2>/dev/null; then
  cpus=11-14
fi
pin=()
if [ -n "$cpus" ]; then pin=(taskset -c "$cpus"); fi

"${pin[@]}" build/release/bin/bench_driver --bin build/release/bin \
  --scratch build/bench/scratch --results "$results" --size "$size" \
  "${defaults[@]}" "${args[@]}"
