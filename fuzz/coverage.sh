#!/usr/bin/env bash
# Prints the line and branch coverage of the product's own sources, folder by
# folder, over the test suite and the fuzz inputs together: what the tests
# and the fuzzing reach and what neither does. The coverage workflow builds
# the instrumented test tree and then runs it:
#
#   cmake --workflow --preset coverage
#
#   fuzz/coverage.sh BUILD LLVM_PROFDATA LLVM_COV
#
# It runs the whole suite of BUILD, whose fuzz_replay tests replay the kept
# corpus and regression inputs, then the seeds and the corpus of earlier
# fuzz/run.sh runs in build/fuzz/corpus/ through the same replay harnesses.
# A test fails here where a process it starts cannot write its profile (one
# under a small file size limit, or run as another user): those are named,
# and the figures count every process that could.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 profdata=$2 cov=$3

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles/replay" "$profiles/tests"
# Another user's process may then write a profile of its own beside root's.
chmod 1777 "$profiles/tests"
# A profile of its own for each process: a pool of merged profiles that one
# process left unfinished (under a file size limit) would lose the others'.
echo "coverage: running the test suite (its output: $profiles/tests.log)"
if ! LLVM_PROFILE_FILE="$profiles/tests/%p.profraw" \
     "${CTEST:-ctest}" --test-dir "$build" --output-on-failure >"$profiles/tests.log" 2>&1
then
  echo "coverage: these tests failed here; see $profiles/tests.log"
  sed -n '/The following tests FAILED:/,$p' "$profiles/tests.log" |
    grep -E '^[[:space:]]+[0-9]+ - ' || true
fi

fuzz/make_inputs.sh "$build"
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
for h in "${harnesses[@]}"; do
  [ -n "$h" ] || continue
  name=${h%%:*} format=${h##*:}
  dirs=()
  for d in "build/fuzz/corpus/$name" "$build/seeds/$format"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  [ ${#dirs[@]} -gt 0 ] || continue
  LLVM_PROFILE_FILE="$profiles/replay/$name-%p.profraw" \
    "$build/bin/replay_$name" "${dirs[@]}" >"$profiles/replay/$name.log" 2>&1 ||
    { echo "coverage: replay_$name failed on an input; see $profiles/replay/$name.log"
      exit 1; }
done
# An unfinished profile is left out, with a warning.
find "$profiles/tests" "$profiles/replay" -name '*.profraw' >"$profiles/list"
"$profdata" merge -sparse -failure-mode=all -o "$profiles/all.profdata" \
  -input-files="$profiles/list"

# Every instrumented binary: the programs, the test programs, the harnesses,
# the library and the Python module; llvm-cov takes the first one bare.
objects=()
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  objects+=(${objects[0]+-object} "$f")
done < <(find "$build/bin" "$build/lib" "$build/python" -maxdepth 2 -type f \
           \( -path "$build/bin/*" -o -name '*.so*' \) -print0 2>/dev/null)

# The product's sources only: not the tests, their fixtures, the harnesses or
# the models.
ignore='_test\.cc$|_fault_fixture\.h$|_test_report\.h$|/(fuzz|testing|tools|bench|samples|lib/example)/|/python/model_entries\.cc$|^/usr/'
row() {  # label, then the TOTAL line of llvm-cov report
  awk -v label="$1" '/^TOTAL/ {
    printf "| %s | %s | %s | %s | %s |\n", label, $(NF-5), $(NF-3), $(NF-2), $NF }'
}
# llvm-cov says the same warning once for each report: it is shown once.
report() {
  "$cov" report "${objects[@]}" -instr-profile="$profiles/all.profdata" \
    -ignore-filename-regex="$ignore" -show-region-summary=false \
    -show-instantiation-summary=false "$@" 2>>"$profiles/report.err"
}
: >"$profiles/report.err"
echo "| sources | lines | covered | branches | covered |"
echo "|---|---|---|---|---|"
# The formats' folders as formats/list.h lists them.
format_folders=$(sed -n 's/^FORMAT(\([a-z0-9_]*\))$/\1/p' formats/list.h)
for folder in common divider packer $format_folders lib cli python; do
  [ -d "$folder" ] || continue
  report "$PWD/$folder" | row "\`$folder/\`"
done
report | row all
sort -u "$profiles/report.err" >&2
echo "The merged profile: $profiles/all.profdata"
