#ifndef PACKER_PROFILE_H_
#define PACKER_PROFILE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/archive_entry.h"
#include "common/fault.h"
#include "common/index.h"
#include "common/platform.h"
#include "packer/source.h"

namespace packer {

// Where one entry goes in the new archive.
struct Placement {
  uint64_t offset = 0;  // the entry's first byte, from the archive's start
  bool shared = false;  // its bytes are those an earlier entry's copy put
                        // at `offset`, so nothing is copied for it
};

// Bytes of the original that no entry holds (a footer, what lies between
// entries), copied from it into the new archive.
struct KeptBytes {
  uint64_t from = 0;  // where they start in the original
  uint64_t to = 0;    // where they go in the new archive
  uint64_t size = 0;
};

// The whole new archive but the entries' bytes: `head` at position 0 (the
// format's header and index or table, all values final), each entry's bytes
// at its placement, the `kept` bytes of the original, zero bytes wherever
// nothing is put, `size` bytes in all.
struct Layout {
  std::vector<uint8_t> head;
  std::vector<Placement> placements;  // one per entry, in table order
  std::vector<KeptBytes> kept;        // in the order of `to`, none overlap
  uint64_t size = 0;
};

struct LayoutResult {
  Layout layout;
  std::optional<common::Fault> fault;
};

// Lays the new archive out from the original's `table` and the size of each
// entry's bytes in `sources`. May read the archive (its index, the bytes of
// entries it compares); leaves its position anywhere. A format whose fields
// cannot hold the result returns the fault instead. The size is not checked
// against 4 GiB here: offsets are computed without wrapping and the run
// refuses the result.
using PlanLayoutFn = LayoutResult (*)(common::File& archive,
                                      uint32_t archive_size,
                                      const common::EntryTable& table,
                                      std::span<EntrySource> sources);

// Everything that tells the two packers apart.
struct PackerProfile {
  std::string_view name;    // the program's, as its manual page is called
  std::string_view banner;  // ends in "\n"
  std::string_view usage;   // ends in "\n"
  PlanLayoutFn plan_layout;
};

}  // namespace packer

#endif  // PACKER_PROFILE_H_
