#ifndef FUZZ_PACK_CHECK_H_
#define FUZZ_PACK_CHECK_H_

// The packers' fuzz check: a round trip through divider and packer on
// arbitrary archives with arbitrary replacements, judged by the model of
// testing/pack_model.h.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "divider/profile.h"
#include "packer/profile.h"
#include "testing/archive_builder.h"
#include "testing/pack_model.h"

namespace fuzz {

// A packer input: a replacement count (first byte, modulo 4) and, for
// each, 3 bytes: which divided file it replaces (bits 0-5, modulo the number
// of files; bit 7 set: with the file's own bytes again; else bit 6 set: as
// many patterned bytes as the file holds) and a 16-bit length of patterned
// bytes (little-endian) for the rest; then the archive.
struct PackInput {
  struct Replacement {
    uint8_t pick = 0;
    std::size_t length = 0;
  };
  std::vector<Replacement> replacements;
  testing_support::Bytes archive;
};
PackInput read_pack_input(std::span<const uint8_t> input);

// Where a packer input is played, in a fresh work directory beside an
// untouched sentinel: the archive A.PAK, its division into out/ (with out/D
// made first) and the replacements written there. `scene` is what out/
// holds then, with the words the packer is given.
struct PackStage {
  std::filesystem::path work;
  std::filesystem::path sentinel;
  testing_support::PackScene scene;
};
PackStage stage_pack(const divider::DividerProfile& divider,
                     const PackInput& input);

// Aborts unless the file at `path` holds exactly the new archive of `pack`.
void check_rebuilt(const std::filesystem::path& path,
                   const testing_support::ModelPack& pack);

// Aborts unless the archive is unchanged, out/ holds what `stage` recorded,
// nothing but A.PAK, out/ and `rebuilt` (when given) is in the work
// directory and nothing appeared beside it.
void check_stage_after(const PackStage& stage, const PackInput& input,
                       const std::string& rebuilt);

// Stages `input`, packs with `packer` into NEW.PAK and aborts unless the
// report, the status and NEW.PAK are exactly what the model says, and
// check_stage_after holds (no NEW.PAK after a refusal).
void check_pack(const divider::DividerProfile& divider,
                const packer::PackerProfile& packer,
                testing_support::PackFormat format,
                std::span<const uint8_t> input);

}  // namespace fuzz

#endif  // FUZZ_PACK_CHECK_H_
