#!/usr/bin/env bash
# Builds the programs and the benchmark (Release) and measures both programs
# beside their baselines. Prints the tables and writes them to a results file.
#
#   bench/run.sh [--size MIB] [--w5-archives N] [--runs N] [--touch-mib N]
#                [--note TEXT] [--only W1,W5,...] [--compare-bin DIR] [--keep]
#                [--drop-caches]
#
# The results go to build/bench/RESULTS.md, which each run writes whole:
# copy it to bench/RESULTS.md to record a run, and write what was made of it
# in bench/NOTES.md, which nothing here writes. Without --size the archives
# are 2 GiB; with a smaller size (CI uses --size 32) W5, W7 and W8 divide
# fewer archives. The
# scratch data (about 4 x the size, plus the outputs) lives in
# build/bench/scratch, on the same file system as the outputs, and is
# deleted at the end unless --keep. --drop-caches (root) empties the page
# cache before every run, so that each reads from the disk.
# Without --only, bench/python_bench.py then measures the Python module
# beside the programs (where pybind11 is installed) and adds its section.
# BENCH_CPUS chooses the cores the runs are pinned to (default 11-14 when the
# machine has them).
set -euo pipefail
cd "$(dirname "$0")/.."

size=2048
args=()
only=no
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --only) only=yes; args+=("$1" "$2"); shift 2 ;;
    --keep|--drop-caches) args+=("$1"); shift ;;
    *) args+=("$1" "$2"); shift 2 ;;
  esac
done

results=build/bench/RESULTS.md
defaults=()
if [ "$size" -lt 2048 ]; then
  # A small run is a check that the benchmark works, not a measurement.
  defaults=(--w5-archives 20 --touch-mib 0)
fi

cmake --preset release >/dev/null
cmake --build build/release -j 3 --target programs \
  bench_driver bench_launch bench_floor bench_stdio >/dev/null
# The Python module's workloads run where it can be built (pybind11).
python_module=no
targets=$(cmake --build build/release --target help)
if grep -qw _core <<<"$targets"; then
  cmake --build build/release -j 3 --target _core >/dev/null
  python_module=yes
fi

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

# The module against the programs: 500 small archives, and one of 1 GiB
# (at most --size MiB).
if [ "$only" = yes ]; then
  :
elif [ "$python_module" = yes ]; then
  large=$(( size < 1024 ? size : 1024 ))
  PYTHONPATH=build/release/python "${pin[@]}" /usr/bin/python3 \
    bench/python_bench.py --bin build/release/bin \
    --scratch build/bench/scratch --size "$large" --results "$results"
else
  echo "The Python module was not built (no pybind11): its workloads were skipped"
fi
