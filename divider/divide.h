#ifndef DIVIDER_DIVIDE_H_
#define DIVIDER_DIVIDE_H_

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fault.h"
#include "common/platform.h"
#include "common/program.h"

namespace divider {

// What became of one entry of a division.
struct EntryOutcome {
  std::optional<common::Fault> fault;  // nullopt: written whole
  std::optional<std::string> path;     // where it went (compose_output_path)
  int replaces = 0;  // the ordinal of the earlier entry whose file it replaced
  // Not written: DivisionRules::keep_existing found its file there.
  bool kept = false;
};

// What a user asked of a division beyond its words; the defaults are the
// division the two words give.
struct DivisionRules {
  // The directories the names lead into are made (make_entry_directories).
  bool make_directories = false;
  // No existing file is replaced: an entry whose path holds anything (a
  // file, a link, a directory) is not written, and its line ends in
  // KEPT_NOTE; one that appears while the entry is written stops the
  // division with a can't-write message, and is left as it is.
  bool keep_existing = false;
};

// The end of the line of an entry that DivisionRules::keep_existing left.
inline constexpr const char* KEPT_NOTE = "kept: its file exists\n";

// The entries of a division, after its index: each entry in turn written
// into `prefix` (extract_entry) with its line, its marks and, when it is cut
// short, its message; at the first fatal fault the message is printed (end_run)
// and the division ends. Returns one outcome per entry attempted, so that
// the last holds the fault when the division stopped. No output replaces
// one of `kept`, the files the command line names (extract_entry). `rules`
// as DivisionRules says.
std::vector<EntryOutcome> divide_entries(
    common::OpenedArchive& archive, const std::optional<std::string>& prefix,
    common::Console& console, std::span<const common::NamedFile> kept = {},
    const DivisionRules& rules = {});

}  // namespace divider

#endif  // DIVIDER_DIVIDE_H_
