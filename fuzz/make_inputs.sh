#!/usr/bin/env bash
# Writes every harness's seeds into BUILD/seeds/, one directory per kind of
# input: type1/ and type2/ (archives: one per edge case of each format from
# BUILD/bin/make_seeds, and the samples), pack1/ and pack2/ (the packers'
# inputs) and faults1/ and faults2/ (the fault harnesses' inputs), all made
# from the archives.
#
#   fuzz/make_inputs.sh BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/type1" "$seeds/type2"
# In a build with coverage instrumentation make_seeds writes a profile, which
# belongs to the build, not to the current directory.
LLVM_PROFILE_FILE=${LLVM_PROFILE_FILE:-$build/make_seeds.profraw} \
  "$build/bin/make_seeds" "$seeds"
cp samples/DATA.PAK "$seeds/type1/"
cp samples/VOICE.DAT "$seeds/type2/"

# A packer's input starts with its replacements (fuzz/pack_check.h): a 0
# byte asks for none, so every archive seed reaches the packer whole; each
# seed also comes with one kind of edit in turn, and the samples with all:
# the first file grown past a 32 KiB block, the second shrunk to 5 bytes,
# the third emptied, the first rewritten at its length, the first written
# again as it is, and three of them at once; then a user's steps: a file
# made (or rewritten) at the first entry's path, the first file removed, and
# after a division that stopped before the third entry, files made at the
# sixth entry's path and at the last one's.
edits=('\x01\x00\x00\x90' '\x01\x01\x05\x00' '\x01\x02\x00\x00'
       '\x01\x40\x00\x00' '\x01\x80\x00\x00'
       '\x03\x00\x00\x80\x41\x00\x00\x02\x00\x00'
       '\x05\x80\x10\x00' '\x05\x00\x00\x00'
       '\x2e\x02\x85\x20\x00\xbf\x08\x00')
# A fault harness's input starts with a fault plan and a mode
# (fuzz/fault_check.h, fuzz/fault_injection.h): the divider with a write
# failing (ENOSPC, EFBIG, short), a read, an open or a close; the packer
# with its copy, its head, its sync, its size, its rename, a read, an
# interrupted copy or the archive's open failing, some with a file already
# at the new archive.
plans=('\x02\x00\x00' '\x0b\x00\x00' '\x1e\x01\x00' '\x16\x01\x00'
       '\x34\x00\x00' '\x13\x00\x00' '\x05\x00\x01' '\x04\x00\x03'
       '\x10\x00\x01' '\x11\x00\x01' '\x08\x00\x03' '\x35\x00\x01'
       '\x2d\x00\x01' '\x1e\x00\x01')
for dir in "$seeds"/type*; do
  format=${dir##*/type}
  mkdir -p "$seeds/pack$format" "$seeds/faults$format"
  i=0
  for f in "$seeds/type$format"/*; do
    name=${f##*/}
    { printf '\0'; cat "$f"; } >"$seeds/pack$format/$name"
    case $name in
      DATA.PAK|VOICE.DAT) chosen=("${!edits[@]}") ;;
      *) chosen=($(( i % ${#edits[@]} ))) ;;
    esac
    for e in "${chosen[@]}"; do
      { printf "${edits[e]}"; cat "$f"; } >"$seeds/pack$format/$name-edit$e"
    done
    for p in $(( i % ${#plans[@]} )) $(( (i + 3) % ${#plans[@]} )); do
      { printf "${plans[p]}"; cat "$seeds/pack$format/$name"; } \
        >"$seeds/faults$format/$name-plan$p"
    done
    i=$((i + 1))
  done
done
# The second entry rewritten at its length, and grown by one byte, so that
# the last one starts one past the 16-bit offsets.
{ printf '\x01\x41\x00\x00'; cat "$seeds/type2/offset_limit"; } \
  >"$seeds/pack2/offset_limit-rewritten"
{ printf '\x01\x01\x02\x00'; cat "$seeds/type2/offset_limit"; } \
  >"$seeds/pack2/offset_limit-over-by-one"
