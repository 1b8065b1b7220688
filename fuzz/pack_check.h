#ifndef FUZZ_PACK_CHECK_H_
#define FUZZ_PACK_CHECK_H_

// The packers' fuzz check: a round trip through divider and packer on
// arbitrary archives with arbitrary replacements, judged by the model of
// testing/pack_model.h.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "divider/profile.h"
#include "packer/profile.h"
#include "testing/archive_builder.h"
#include "testing/pack_model.h"

namespace fuzz {

// A packer input: a first byte whose bits 0-1 give a replacement count, bits
// 2-4 which of them are a user's own steps rather than edits of the divided
// files, and bit 5 a division that stopped, with one more byte after it, the
// number of entries it got through (modulo the count plus one); then for
// each replacement 3 bytes, a pick and a 16-bit length (little-endian) of
// patterned bytes; then the archive. An edit's pick chooses the divided file
// (bits 0-5, modulo the number of files), which it writes again with its own
// bytes (bit 7), with as many patterned bytes as it holds (bit 6), or with
// the length's. A user's step adds or edits the file at an entry's path,
// where its directory is there (bit 7: bits 0-5 modulo the number of
// entries choose it), or removes a file (bits 0-5 modulo the files left).
struct PackInput {
  struct Replacement {
    uint8_t pick = 0;
    std::size_t length = 0;
    bool users = false;  // a user's step
  };
  std::vector<Replacement> replacements;
  // The division stopped before this entry, leaving the files of those
  // before it and an unfinished hidden file beside them.
  std::optional<std::size_t> stopped_at;
  testing_support::Bytes archive;
};
PackInput read_pack_input(std::span<const uint8_t> input);

// Where a packer input is played, in a fresh work directory beside an
// untouched sentinel: the archive A.PAK of `format`, its division into out/
// (with out/D made first; when it stopped, of the entries before the stop)
// and the replacements made there. `scene` is what out/ holds then, with the
// words the packer is given.
struct PackStage {
  std::filesystem::path work;
  std::filesystem::path sentinel;
  testing_support::PackScene scene;
};
PackStage stage_pack(const divider::DividerProfile& divider,
                     testing_support::PackFormat format,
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
