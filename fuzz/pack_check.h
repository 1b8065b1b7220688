#ifndef FUZZ_PACK_CHECK_H_
#define FUZZ_PACK_CHECK_H_

// The packers' fuzz check: a round trip through divider and packer on
// arbitrary archives with arbitrary replacements, judged by dividing the
// result.

#include <cstdint>
#include <span>

#include "divider/profile.h"
#include "packer/profile.h"

namespace fuzz {

// Reads from `input` a replacement count (first byte, modulo 4) and, for
// each, 3 bytes: which divided file it replaces (bit 7 set: with the file's
// own bytes again), and a 16-bit length of patterned bytes; the rest is the
// archive. In a fresh scratch directory beside an untouched sentinel:
// divides the archive with `divider` into out/, writes the replacements
// (only when that divide went through every entry), packs with `packer`
// into NEW.PAK and divides NEW.PAK into new/. Aborts, so that libFuzzer
// keeps the input, unless: the second divide gives exactly the first one's
// files with the replacements; after a first divide that stopped, every
// entry of NEW.PAK holds the bytes it held in the archive; a packer that stops
// names a reason that holds (not PACK, a 16-bit offset that does not fit, a
// source that is not a regular file or a symbolic link, at a path the
// divider could write a file to; no file for any entry, when the divide
// wrote none) and leaves no NEW.PAK; a rebuild keeps at offset 0 every
// record empty at 0 that stays empty, and is no larger than the original,
// its index, its entries and their alignment call for (a far offset places
// nothing far); the archive is unchanged; and no other file appears, in the
// scratch directory or beside it.
void check_pack(const divider::DividerProfile& divider,
                const packer::PackerProfile& packer,
                std::span<const uint8_t> input);

}  // namespace fuzz

#endif  // FUZZ_PACK_CHECK_H_
