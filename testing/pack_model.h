#ifndef TESTING_PACK_MODEL_H_
#define TESTING_PACK_MODEL_H_

// A packer's rebuild, written down a second time without the product's
// readers, writers, source lookup or report code, as format_model.h is for
// the dividers: what the packer fuzz harnesses and the round-trip tests
// compare a run against. From the original archive and the files a user
// left in the source directory it predicts which file stands for which
// entry, every entry's place and size in the new archive, which records stay
// shared, the new archive's every byte, the refusals and the whole report.
// The layout rules are in pack_model.cc, each in one marked place.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/format_model.h"

namespace testing_support {

enum class PackFormat { kType1, kType2 };

// The format model's name of `format` ("type1"), for model_index.
std::string_view model_name(PackFormat format);

// What a packer run is given, on POSIX. `prefix` is the second word and ends
// in "/"; `dirs` and `files` are everything in that directory, by paths
// relative to it with "/" between components (no symbolic links, devices or
// pipes). The archive and the new archive lie outside it.
struct PackScene {
  std::string archive = "A.PAK";        // the first word
  std::string prefix = "out/";          // the second word
  std::string new_archive = "NEW.PAK";  // the third word
  std::set<std::string> dirs;
  std::map<std::string, Bytes> files;
};

// One entry of the new archive.
struct ModelPlacement {
  uint64_t offset = 0;
  uint64_t size = 0;
  bool from_file = false;  // taken from the source directory
  bool shared = false;     // lies on the bytes an earlier entry put there
};

// What a packer run must print and return, and the new archive it leaves.
struct ModelPack {
  std::string report;  // the whole standard output, "\n" line ends
  int status = 0;      // 0: the new archive is in place; 2: nothing written
  // When status is 0: one per entry, in table order; the new archive's
  // size; and every byte of it that is not 0, as (offset, bytes) pieces in
  // ascending order that do not overlap.
  std::vector<ModelPlacement> placements;
  uint64_t size = 0;
  std::vector<std::pair<uint64_t, Bytes>> pieces;
};

// The run of a packer with `banner` on `archive`, in `scene`.
ModelPack model_pack(PackFormat format, std::string_view banner,
                     ByteView archive, const PackScene& scene);

// The whole new archive of a successful `pack`: the pieces on zeros.
Bytes rebuilt_bytes(const ModelPack& pack);

}  // namespace testing_support

#endif  // TESTING_PACK_MODEL_H_
