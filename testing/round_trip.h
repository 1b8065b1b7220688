#ifndef TESTING_ROUND_TRIP_H_
#define TESTING_ROUND_TRIP_H_

// Divides an archive, edits what came out and packs it again, all in
// process, in a scratch directory: the round trip the packers exist for.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "divider/profile.h"
#include "packer/profile.h"
#include "testing/archive_builder.h"
#include "testing/pack_model.h"

namespace testing_support {

// Every file a divide wrote, by its path inside the destination.
using FileMap = std::map<std::string, Bytes>;

struct Divided {
  int status = -1;
  FileMap files;
};

// Divides `archive` with `divider` into an empty destination in which the
// directories `dirs` were made first.
Divided divide_bytes(const divider::DividerProfile& divider,
                     const Bytes& archive,
                     const std::vector<std::string>& dirs);

struct RoundTrip {
  std::string report;  // the packer's
  int status = -1;     // the packer's
  Divided original;    // what dividing the archive gave, before the edits
  std::optional<Bytes> rebuilt;   // the new archive, when one was written
  std::vector<std::string> left;  // every file in the scratch directory after
  PackScene scene;  // what the packer was given: its words and out/
};

// In one scratch directory: writes `archive` as A.PAK, divides it into out/
// (with `dirs` made under out/ first), writes each of `edits` to out/ under
// its path (an empty optional removes the file), then packs A.PAK from out/
// into NEW.PAK. Checks with gtest assertions that A.PAK is unchanged.
RoundTrip divide_edit_pack(
    const divider::DividerProfile& divider, const packer::PackerProfile& packer,
    const Bytes& archive, const std::vector<std::string>& dirs,
    const std::map<std::string, std::optional<Bytes>>& edits);

// Checks with gtest assertions that `trip` is the run the model of the
// rebuild gives for `archive` and the scene: the report line by line, the
// status, and every byte of the new archive. POSIX only: the model names
// files as POSIX does.
void expect_as_modelled(PackFormat format, const packer::PackerProfile& packer,
                        const Bytes& archive, const RoundTrip& trip);

// Edits, chosen from `seed`, of the files a divide wrote: each file grows,
// shrinks, empties, is removed (so that the archive's bytes are kept), is
// rewritten at its own length with other bytes, or stays, and at least one
// is left, as a packer that finds no file refuses the run. Every edited
// file gets bytes of its own. `*expected` starts as `files` and ends as
// what dividing the rebuilt archive must give.
using Edits = std::map<std::string, std::optional<Bytes>>;
Edits random_edits(const FileMap& files, uint32_t seed, FileMap* expected);

// The edit round trip for one `seed`: divides `archive`, makes random_edits
// of its files, packs it again through divide_edit_pack and divides the
// rebuild. Checks with gtest assertions that the packer succeeds, that the
// rebuild divides into exactly the edited files and, on POSIX, that the run is
// the model's (expect_as_modelled).
void expect_edits_come_back(const divider::DividerProfile& divider,
                            const packer::PackerProfile& packer,
                            PackFormat format, const Bytes& archive,
                            const std::vector<std::string>& dirs,
                            uint32_t seed);

}  // namespace testing_support

#endif  // TESTING_ROUND_TRIP_H_
