#include "divider/list_archive.h"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "common/fault.h"
#include "common/listing.h"
#include "common/output_path.h"
#include "common/platform.h"
#include "common/program.h"
#include "common/string_printf.h"
#include "common/text_encoding.h"

namespace divider {

using common::ArchiveEntry;
using common::bytes_held;
using common::compose_output_path;
using common::Console;
using common::describe;
using common::ends_path_component;
using common::EXIT_COMPLETE;
using common::EXIT_CUT_SHORT;
using common::Fault;
using common::is_cut_short;
using common::listing_line;
using common::OpenedArchive;
using common::path_components;
using common::path_exists;
using common::shown_entry_name;
using common::shown_name_text;

namespace {

// The directory an output path leads into, as a "subdirectory:" line names
// it, or nothing when the file goes straight into the current directory.
// Spelled as the path has it, unless it holds an empty component or ".",
// which lead nowhere further ("A/./B" and "A//B" need only "A").
std::optional<std::string> directory_of(const std::string& path) {
  const auto last = std::find_if(path.rbegin(), path.rend(),
                                 [](char c) { return ends_path_component(c); });
  if (last == path.rend()) return std::nullopt;
  const std::size_t end = static_cast<std::size_t>(path.rend() - last) - 1;
  const std::string directory = path.substr(0, end);
  const std::vector<std::string> components = path_components(directory);
  if (components.empty()) return std::nullopt;
  std::size_t count = 1;
  for (const char c : directory) {
    if (ends_path_component(c)) ++count;
  }
  if (count == components.size()) return directory;
  const std::string separator = common::native_separators("\\");
  std::string joined = components[0];
  for (std::size_t k = 1; k < components.size(); ++k) {
    joined += separator + components[k];
  }
  return joined;
}

// The components joined by "/", as a key that two paths to one place share.
std::string place_key(const std::vector<std::string>& components,
                      std::size_t count) {
  std::string key;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) key += '/';
    key += components[k];
  }
  return key;
}

// True when what is at `path` already keeps the division from writing
// there: a directory, a symbolic link, a pipe, the archive itself, the
// file the report goes to.
bool is_taken(const std::string& path, const common::File& archive) {
  common::File opened;
  switch (common::open_source(path, archive, &opened)) {
    case common::SourceOutcome::kNotRegular:
    case common::SourceOutcome::kIsArchive:
    case common::SourceOutcome::kIsReport:
    case common::SourceOutcome::kUnsure:
      return true;
    default:
      return false;
  }
}

// What the listing knows of each entry's path before it writes a line.
struct Planned {
  std::optional<std::string> path;  // nullopt: refused
  std::string place;                // place_key of the whole path
  std::string folded;               // place, folded_case
};

// The ordinal of the latest entry before `index` whose file the entry's
// would replace, and whether only where case is ignored; 0 for none. One of
// the same name replaces it wherever the division runs, so it is told even
// when a later one differs only in case.
std::pair<int, bool> earlier_file(std::span<const Planned> planned,
                                  std::size_t index) {
  for (const bool by_case : {false, true}) {
    for (std::size_t j = index; j-- > 0;) {
      if (!planned[j].path) continue;
      if (by_case ? planned[j].folded == planned[index].folded
                  : planned[j].place == planned[index].place) {
        return {static_cast<int>(j) + 1, by_case};
      }
    }
  }
  return {0, false};
}

}  // namespace

bool is_list_request(std::span<const std::string> args) {
  return args.size() == 2 && args[0] == "--list" && !path_exists(args[0]);
}

int list_entries(OpenedArchive& archive, Console& console, Listing* listing) {
  Listing unused;
  Listing& said = listing != nullptr ? *listing : unused;
  said = Listing();
  console.write("\n");
  const common::EntryTable& table = archive.table;
  std::vector<Planned> planned;
  // Every directory some path leads through, at every depth: a file at one
  // of them stops the division, at the file or at the entries under it.
  std::set<std::string> directory_places;
  for (const ArchiveEntry& entry : table) {
    Planned p;
    p.path = compose_output_path(std::nullopt, entry.name);
    if (p.path) {
      const std::vector<std::string> components = path_components(*p.path);
      p.place = place_key(components, components.size());
      p.folded = common::folded_case(p.place);
      for (std::size_t k = 1; k < components.size(); ++k) {
        directory_places.insert(place_key(components, k));
      }
    }
    planned.push_back(std::move(p));
  }

  int status = EXIT_COMPLETE;
  std::vector<std::string> directories;
  bool writes_here = false;  // some entry's file goes into the current one
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ArchiveEntry& entry = table[i];
    const Planned& p = planned[i];
    // Shown as the division's line shows it, controls masked on a terminal.
    const std::string shown_name = shown_entry_name(entry.name, console);
    std::string line =
        listing_line(entry, shown_name, static_cast<int>(i) + 1, console);
    const Fault cannot_write{Fault::Kind::kCannotWrite, shown_name};
    // The division's own decisions, in its order: the path first (the
    // empty name is refused there too), what is already there, then the
    // bytes. A refusal changes no status: the listing itself went through,
    // and its line says how the division would end.
    std::vector<std::string>& notes = said.notes.emplace_back();
    std::string stop = describe(cannot_write);
    stop.pop_back();
    if (!p.path || is_taken(*p.path, archive.file)) {
      notes.push_back("would stop with " + stop);
    } else if (directory_places.count(p.place)) {
      notes.push_back("would stop with " + stop +
                      " (other entries need it as a subdirectory)");
    } else {
      const auto [earlier, by_case] = earlier_file(planned, i);
      if (earlier > 0) {
        notes.push_back(
            common::string_printf("would replace the file of %04d", earlier));
        if (by_case) notes.back() += " where case is ignored";
      }
      if (is_cut_short(entry, archive.size)) {
        std::string cut =
            describe({Fault::Kind::kCutShort, shown_name,
                      bytes_held(entry, archive.size), entry.size});
        cut.pop_back();
        notes.push_back("would end with " + cut);
        status = EXIT_CUT_SHORT;
      }
    }
    if (notes.empty()) {
      line.back() = '\n';  // the blank that the marks would follow
    } else {
      for (std::size_t k = 0; k < notes.size(); ++k) {
        line += (k > 0 ? " and " : "") + notes[k];
      }
      line += "\n";
    }
    console.write(line);
    if (!p.path) continue;
    const std::optional<std::string> directory = directory_of(*p.path);
    if (!directory) writes_here = true;
    if (directory && std::find(directories.begin(), directories.end(),
                               *directory) == directories.end()) {
      directories.push_back(*directory);
    }
  }
  console.write("\n");
  for (const std::string& directory : directories) {
    said.directories.push_back(shown_name_text(directory, console));
    console.write("subdirectory: " + said.directories.back() + "\n");
  }
  if (!directories.empty()) console.write("\n");
  // Files a division writes entries under until they are whole, where this
  // one would write: another run's going on now, or what a killed one left.
  std::vector<std::string> places = directories;
  if (writes_here) places.insert(places.begin(), "");
  const std::string separator = common::native_separators("\\");
  bool unfinished = false;
  for (const std::string& place : places) {
    for (const std::string& name : common::unfinished_outputs(place)) {
      const std::string path = place.empty() ? name : place + separator + name;
      said.unfinished.push_back(shown_name_text(path, console));
      console.write("unfinished file: " + said.unfinished.back() + "\n");
      unfinished = true;
    }
  }
  if (unfinished) console.write("\n");
  console.write("listed; nothing was written.\n");
  return status;
}

}  // namespace divider
