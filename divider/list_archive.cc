#include "divider/list_archive.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/fault.h"
#include "common/listing.h"
#include "common/output_path.h"
#include "common/platform.h"
#include "common/program.h"

namespace divider {

using common::ArchiveEntry;
using common::bytes_held;
using common::compose_output_path;
using common::Console;
using common::describe;
using common::ends_path_component;
using common::EXIT_COMPLETE;
using common::EXIT_CUT_SHORT;
using common::EXIT_STOPPED;
using common::Fault;
using common::is_cut_short;
using common::listing_line;
using common::open_archive_for_run;
using common::OpenedArchive;
using common::path_exists;
using common::shown_entry_name;
using common::shown_name_text;

namespace {

// The directory part of an output path (before its last separator), or
// nothing when the file goes straight into the current directory.
std::optional<std::string> directory_of(const std::string& path) {
  const auto last = std::find_if(path.rbegin(), path.rend(),
                                 [](char c) { return ends_path_component(c); });
  if (last == path.rend()) return std::nullopt;
  const std::size_t end = static_cast<std::size_t>(path.rend() - last) - 1;
  if (end == 0) return std::nullopt;
  return path.substr(0, end);
}

}  // namespace

bool is_list_request(std::span<const std::string> args) {
  return args.size() == 2 && args[0] == "--list" && !path_exists(args[0]);
}

int list_archive(const DividerProfile& profile, const std::string& filename,
                 Console& console) {
  std::optional<OpenedArchive> archive =
      open_archive_for_run(filename, profile.read_index, console);
  if (!archive) return EXIT_STOPPED;

  console.write("\n");
  int status = EXIT_COMPLETE;
  std::vector<std::string> directories;
  int ordinal = 0;
  for (const ArchiveEntry& entry : archive->table) {
    // Shown as the division's line shows it, controls masked on a terminal.
    const std::string shown_name = shown_entry_name(entry.name, console);
    std::string line = listing_line(entry, shown_name, ++ordinal);
    // The division's own decisions, in its order: the path first (the
    // empty name is refused there too), then the bytes.
    const std::optional<std::string> path =
        compose_output_path(std::nullopt, entry.name);
    if (!path) {
      line += "would stop with " +
              describe({Fault::Kind::kCannotWrite, shown_name});
    } else if (is_cut_short(entry, archive->size)) {
      line += "would end with " +
              describe({Fault::Kind::kCutShort, shown_name,
                        bytes_held(entry, archive->size), entry.size});
      status = EXIT_CUT_SHORT;
    } else {
      line.back() = '\n';  // the blank that the marks would follow
    }
    console.write(line);
    if (!path) continue;
    const std::optional<std::string> directory = directory_of(*path);
    if (directory && std::find(directories.begin(), directories.end(),
                               *directory) == directories.end()) {
      directories.push_back(*directory);
    }
  }
  console.write("\n");
  for (const std::string& directory : directories) {
    console.write("subdirectory: " + shown_name_text(directory, console) +
                  "\n");
  }
  if (!directories.empty()) console.write("\n");
  console.write("listed; nothing was written.\n");
  return status;
}

}  // namespace divider
