#ifndef TESTING_CUT_SWEEP_H_
#define TESTING_CUT_SWEEP_H_

// Divides an archive cut short at every length, as a damaged download would
// leave it, and checks each run against what the format's reader makes of
// the bytes that are left.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "divider/archive_entry.h"
#include "divider/profile.h"
#include "testing/archive_builder.h"

namespace testing_support {

// What a format's reader makes of a cut archive.
struct CutIndex {
  std::string reader_lines;  // "file_count: 3\n", or "not PACK format.\n"
  bool rejected = false;     // the archive is refused after reader_lines
  divider::EntryTable table;
};

using CutIndexFn = std::function<CutIndex(std::span<const uint8_t> cut)>;

// For every length from the whole of `archive` down to 0, divides its first
// bytes in process with `profile` into an empty destination, and checks with
// gtest assertions: the whole report and the exit status, given the entries
// `index` names for that cut; that each output holds exactly the cut's bytes
// of its entry's range and no other file appears; and that the cut archive
// is unchanged. Stops at the first length that fails. The entries' names
// must be plain, so that only an empty one (a record the cut took away)
// fails to be created.
void check_every_cut(const divider::DividerProfile& profile,
                     const Bytes& archive, const CutIndexFn& index);

}  // namespace testing_support

#endif  // TESTING_CUT_SWEEP_H_
