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
};

// The entries of a division, after its index: each entry in turn written
// into `prefix` (extract_entry) with its line, its marks and, when it is cut
// short, its message; at the first fatal fault the message is printed (end_run)
// and the division ends. Returns one outcome per entry attempted, so that
// the last holds the fault when the division stopped. No output replaces
// one of `kept`, the files the command line names (extract_entry).
std::vector<EntryOutcome> divide_entries(
    common::OpenedArchive& archive, const std::optional<std::string>& prefix,
    common::Console& console, std::span<const common::NamedFile> kept = {});

}  // namespace divider

#endif  // DIVIDER_DIVIDE_H_
