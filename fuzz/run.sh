#!/usr/bin/env bash
# Builds the fuzz harnesses (the fuzz workflow preset), runs them at once,
# one process each, then replays every input they have: the corpus kept in
# the repository, the corpus of earlier runs, the seeds and each saved crash
# and regression input. Exits non-zero when a harness fails or a replayed
# input fails.
#
#   fuzz/run.sh [SECONDS]   fuzz each whole-run and packer harness for
#                           SECONDS (default 60), the readers for a twelfth
#                           of that (their coverage is complete at once)
#   fuzz/run.sh --merge     minimise everything found so far into the
#                           repository's corpus, fuzz/corpus/
#
# The corpus of earlier runs is kept in build/fuzz/corpus/, so each run goes
# on from the last; crashes are saved in build/fuzz/artifacts/. The
# harnesses' scratch directories go on a tmpfs (/dev/shm) when there is
# one with 512 MiB free (a full one would fail the runs the harnesses
# check), FUZZ_TMPDIR when it is set, else under build/fuzz/tmp/.
set -uo pipefail
cd "$(dirname "$0")/.."
merge=0
if [ "${1:-}" = --merge ]; then
  merge=1
  shift
fi
seconds=${1:-60}
reader_seconds=$(( seconds / 12 > 0 ? seconds / 12 : 1 ))
build=build/fuzz

mkdir -p build
if ! cmake --workflow --preset fuzz >"$build.log" 2>&1; then
  cat "$build.log"
  echo "fuzz: build failed"
  exit 1
fi

seeds=$build/seeds
fuzz/make_inputs.sh "$build" || exit 1
mkdir -p "$build/logs" "$build/artifacts"

if [ -n "${FUZZ_TMPDIR:-}" ]; then
  export TMPDIR=$FUZZ_TMPDIR
elif [ -d /dev/shm ] && [ -w /dev/shm ] &&
     [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -ge 524288 ] &&
     scratch=$(mktemp -d /dev/shm/fuzz.XXXXXX 2>/dev/null); then
  export TMPDIR=$scratch
  trap 'rm -rf "$scratch"' EXIT
else
  export TMPDIR=$PWD/$build/tmp
fi
mkdir -p "$TMPDIR"

# harness:inputs, one a line, as the build lists every format's harnesses;
# inputs names the seeds and the regression inputs.
mapfile -t harnesses <"$build/harnesses"

# The length covers the largest input there is, with room to grow.
max_len=$(find "$seeds" fuzz/corpus fuzz/regressions -type f 2>/dev/null -printf '%s\n' |
          sort -n | tail -n 1)
max_len=$(( max_len + 1024 ))

if [ $merge = 1 ]; then
  failed=0
  for h in "${harnesses[@]}"; do
    name=${h%%:*} format=${h##*:}
    # The seeds go first, so that only what they miss is kept, and are
    # taken out again afterwards: every run writes them anew.
    merged=$build/merged/$name
    rm -rf "$merged"
    mkdir -p "$merged" "fuzz/corpus/$name" "$build/corpus/$name"
    cp "$seeds/$format"/* "$merged/"
    if ! "$build/bin/fuzz_$name" -merge=1 -max_len="$max_len" -timeout=20 \
         "$merged" "fuzz/corpus/$name" "$build/corpus/$name" \
         >"$build/logs/$name.merge.log" 2>&1; then
      echo "fuzz_$name: MERGE FAILED; see $build/logs/$name.merge.log"
      failed=1
      continue
    fi
    for f in "$seeds/$format"/*; do rm -f "$merged/${f##*/}"; done
    rm -rf "fuzz/corpus/$name"
    mv "$merged" "fuzz/corpus/$name"
    echo "fuzz_$name: $(ls "fuzz/corpus/$name" | wc -l) inputs in fuzz/corpus/$name"
  done
  exit $failed
fi

declare -A pid budget
for h in "${harnesses[@]}"; do
  name=${h%%:*} format=${h##*:}
  budget[$name]=$seconds
  case $name in *_reader) budget[$name]=$reader_seconds ;; esac
  mkdir -p "$build/corpus/$name" "fuzz/corpus/$name"
  dict=()
  case $name in *_reader) ;; *) dict=(-dict=fuzz/archive.dict) ;; esac
  "$build/bin/fuzz_$name" -max_total_time="${budget[$name]}" -max_len="$max_len" \
    -timeout=20 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$build/artifacts/$name-" \
    "$build/corpus/$name" "fuzz/corpus/$name" "$seeds/$format" \
    >"$build/logs/$name.log" 2>&1 &
  pid[$name]=$!
done

failed=0
for h in "${harnesses[@]}"; do
  name=${h%%:*} format=${h##*:}
  log=$build/logs/$name.log
  if wait "${pid[$name]}"; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    last=$(grep -aE '^#[0-9]+' "$log" | tail -n 1 |
           grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[^ ]+')
    echo "fuzz_$name: ${budget[$name]}s, $execs inputs run, $last"
  else
    echo "fuzz_$name: FAILED; the end of $log:"
    tail -n 40 "$log"
    failed=1
  fi

  # Every input once more, as a regression input.
  replay=$build/logs/$name.replay.log
  mapfile -d '' inputs < <(
    find "$build/corpus/$name" "fuzz/corpus/$name" "$seeds/$format" \
      "fuzz/regressions/$format" -type f -print0 2>/dev/null
    find "$build/artifacts" -type f -name "$name-*" -print0)
  if printf '%s\0' "${inputs[@]}" |
       xargs -0 -r "$build/bin/fuzz_$name" >"$replay" 2>&1; then
    echo "fuzz_$name: replayed ${#inputs[@]} inputs, all pass"
  else
    echo "fuzz_$name: REPLAY FAILED; the end of $replay:"
    tail -n 40 "$replay"
    failed=1
  fi
done
exit $failed
