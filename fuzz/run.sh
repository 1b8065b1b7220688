#!/usr/bin/env bash
# Builds the fuzz harnesses (the fuzz workflow preset), runs each of them for
# SECONDS (default 60) at once, one process each, then replays every input
# they have: the corpus, the seeds and each saved crash and regression input.
# Exits non-zero when a harness fails or a replayed input fails.
#
#   fuzz/run.sh [SECONDS]
#
# The corpus is kept in build/fuzz/corpus/, so each run goes on from the
# last; crashes are saved in build/fuzz/artifacts/.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz

mkdir -p build
if ! cmake --workflow --preset fuzz >"$build.log" 2>&1; then
  cat "$build.log"
  echo "fuzz: build failed"
  exit 1
fi

seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/type1" "$seeds/type2" "$build/logs" "$build/artifacts" \
  "$build/tmp"
"$build/bin/make_seeds" "$seeds" || exit 1
cp samples/DATA.PAK "$seeds/type1/"
cp samples/VOICE.DAT "$seeds/type2/"
# A packer's input starts with its replacements; a 0 byte asks for none, so
# the archive seeds reach it whole.
for dir in "$seeds"/type*; do
  format=${dir##*/type}
  mkdir -p "$seeds/pack$format"
  for f in "$dir"/*; do
    { printf '\0'; cat "$f"; } >"$seeds/pack$format/${f##*/}"
  done
done
# The harnesses' scratch directories go here, not among other people's
# files; FUZZ_TMPDIR can name a faster place (a tmpfs such as /dev/shm).
export TMPDIR=${FUZZ_TMPDIR:-$PWD/$build/tmp}
mkdir -p "$TMPDIR"

# harness:seeds, one a line, as the build lists every format's harnesses.
mapfile -t harnesses <"$build/harnesses"

# -max_len leaves room for an entry of more than two 32 KiB blocks.
declare -A pid
for h in "${harnesses[@]}"; do
  name=${h%%:*} format=${h##*:}
  mkdir -p "$build/corpus/$name"
  "$build/bin/fuzz_$name" -max_total_time="$seconds" -max_len=70000 \
    -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" \
    "$build/corpus/$name" "$seeds/$format" >"$build/logs/$name.log" 2>&1 &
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
    echo "fuzz_$name: ${seconds}s, $execs inputs run, $last"
  else
    echo "fuzz_$name: FAILED; the end of $log:"
    tail -n 40 "$log"
    failed=1
  fi

  # Every input once more, as a regression input.
  replay=$build/logs/$name.replay.log
  mapfile -d '' inputs < <(
    find "$build/corpus/$name" "$seeds/$format" "fuzz/regressions/$format" \
      -type f -print0 2>/dev/null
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
