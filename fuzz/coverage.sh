#!/usr/bin/env bash
# Replays every kept input (the repository's corpus, the seeds, the
# regression inputs, and the corpus of earlier fuzz/run.sh runs when there is
# one) through harnesses built with coverage instrumentation, and prints the
# line and branch coverage of the product's own sources: what the fuzzing
# reaches and what it never does. The coverage preset runs it:
#
#   cmake --workflow --preset coverage
#
#   fuzz/coverage.sh BUILD LLVM_PROFDATA LLVM_COV
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 profdata=$2 cov=$3

fuzz/make_inputs.sh "$build"
profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
# On a tmpfs when there is one to write on, as fuzz/run.sh places its
# scratch directories; FUZZ_TMPDIR names another place.
if [ -n "${FUZZ_TMPDIR:-}" ]; then
  parent=$FUZZ_TMPDIR
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
  parent=/dev/shm
else
  parent=${TMPDIR:-/tmp}
fi
scratch=$(mktemp -d "$parent/coverage.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

mapfile -t harnesses <"$build/harnesses"
objects=()
for h in "${harnesses[@]}"; do
  name=${h%%:*} format=${h##*:}
  objects+=(-object "$build/bin/fuzz_$name")
  dirs=()
  for d in "fuzz/corpus/$name" "build/fuzz/corpus/$name" "$build/seeds/$format" \
           "fuzz/regressions/$format"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  find "${dirs[@]}" -type f -print0 |
    LLVM_PROFILE_FILE="$profiles/$name-%p.profraw" \
      xargs -0 -r "$build/bin/fuzz_$name" >"$profiles/$name.log" 2>&1 ||
    { echo "coverage: fuzz_$name failed on an input; see $profiles/$name.log"
      exit 1; }
done
"$profdata" merge -sparse -o "$profiles/all.profdata" "$profiles"/*.profraw
# The product's sources only: not the harnesses, the models or the tests.
"$cov" report "${objects[@]}" -instr-profile="$profiles/all.profdata" \
  -ignore-filename-regex='/(fuzz|testing|tools|bench)/|^/usr/' \
  -show-region-summary=false -show-instantiation-summary=false
