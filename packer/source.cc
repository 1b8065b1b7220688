#include "packer/source.h"

#include <algorithm>
#include <map>
#include <memory>

#include "common/listing.h"
#include "common/output_path.h"

namespace packer {

using common::Fault;

namespace {

// Whether the divider, run on the archive into `source_dir`, got past
// `entry`, whose path is `path` (nullopt: a name it refuses, an empty one
// among them) and whose file opened as `outcome`. It stops at a refused
// name, at the archive itself and at a path whose directory is missing: it
// makes no directories.
bool divider_goes_past(const std::optional<std::string>& path,
                       common::SourceOutcome outcome) {
  return path && outcome != common::SourceOutcome::kIsArchive &&
         outcome != common::SourceOutcome::kUnsure &&
         outcome != common::SourceOutcome::kNoDirectory;
}

// A file at one place that one or more entries' paths lead to.
struct Opened {
  common::SourceOutcome outcome;
  common::File file;  // closed once it is measured
  std::optional<common::FileState> state;
  std::size_t owner;          // the entry whose bytes the file holds
  bool unsure = false;        // whose file it is cannot be told
  std::size_t opened_at = 0;  // the entry whose path opened it
};

// The files the entries' paths lead to, each once, and which of them each
// entry's path leads to (nullopt: the entry has no path).
struct Places {
  std::vector<Opened> files;
  std::vector<std::optional<std::size_t>> file_of;
};

// Each entry's path in `source_dir` as the divider makes it, or nullopt.
std::vector<std::optional<std::string>> compose_paths(
    const common::EntryTable& table, const std::string& source_dir) {
  // A path the divider can write no file to ("out/." or "out/SUB/") is
  // refused there, so a directory at it is no entry's file.
  std::vector<std::optional<std::string>> paths;
  paths.reserve(table.size());
  for (const common::ArchiveEntry& entry : table) {
    paths.push_back(common::compose_output_path(source_dir, entry.name));
  }
  return paths;
}

// Opens each place that `paths` lead to once, owned by its first entry.
Places open_places(const std::vector<std::optional<std::string>>& paths,
                   const common::File& archive) {
  // Paths are compared by where they lead, not as text: "out/A" and
  // "out/./A", or a name through a linked directory, lead the divider to one
  // file, which then holds the bytes of the last entry it wrote there. Two
  // names in a directory that are hard links to one file are two places, each
  // entry's own: the divider never makes such links, so both names hold what
  // was put there after it (an edit made through one of them), and each entry
  // takes it. A file of a single link has one name whatever leads to it: two
  // paths that differ as text and as places but open it ("A" and "a" on a file
  // system that ignores case, a short name on Windows) are spellings of that
  // name, as the divider wrote it.
  Places places;
  places.file_of.resize(paths.size());
  std::vector<std::optional<common::PathLocation>> locations;
  std::vector<std::optional<common::FileIdentity>> single_links;
  std::map<std::string, std::size_t> file_at;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!paths[i]) continue;
    const auto [at, fresh] =
        file_at.try_emplace(*paths[i], places.files.size());
    if (fresh) {
      Opened o{common::SourceOutcome::kMissing,
               common::File(),
               std::nullopt,
               i,
               false,
               i};
      o.outcome = common::open_source(*paths[i], archive, &o.file);
      std::optional<common::PathLocation> location;
      std::optional<common::FileIdentity> single_link;
      if (o.outcome == common::SourceOutcome::kOpened) {
        location = common::locate_path(*paths[i]);
        o.unsure = location && location->unsure;
        if (common::count_links(o.file) == uint64_t{1}) {
          single_link = common::identify_file(o.file);
        }
        // Opened again for its copy: an archive of many entries needs no
        // descriptor for each.
        o.state = common::file_state(o.file);
        o.file = common::File();
      }
      auto same = location
                      ? std::find(locations.begin(), locations.end(), location)
                      : locations.end();
      if (same == locations.end() && single_link) {
        const auto one =
            std::find(single_links.begin(), single_links.end(), single_link);
        same = locations.begin() + (one - single_links.begin());
      }
      if (same != locations.end()) {
        at->second = static_cast<std::size_t>(same - locations.begin());
      } else {
        places.files.push_back(std::move(o));
        locations.push_back(std::move(location));
        single_links.push_back(single_link);
      }
    }
    places.file_of[i] = at->second;
  }
  return places;
}

// Makes each file's owner the entry whose bytes the divider left in it.
void settle_owners(const std::vector<std::optional<std::string>>& paths,
                   Places& places) {
  // The last of the entries leading to it before the divider's stop (a
  // refused name, an empty one among them, a name it cannot write, the
  // archive itself, a missing directory), or (a file made after the run) the
  // last of all.
  const std::size_t count = paths.size();
  std::size_t stop = count;
  for (std::size_t i = 0; i < count && stop == count; ++i) {
    const common::SourceOutcome outcome =
        places.file_of[i] ? places.files[*places.file_of[i]].outcome
                          : common::SourceOutcome::kMissing;
    if (!divider_goes_past(paths[i], outcome)) {
      stop = i;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!places.file_of[i]) continue;
    Opened& o = places.files[*places.file_of[i]];
    if (i < stop || o.owner >= stop) o.owner = i;
  }
}

// The source of entry `i`, `entry`, whose path leads to `o` (or nowhere):
// the file when `i` owns it, taken over, otherwise the archive's bytes; or
// the fault of find_sources.
std::optional<Fault> take_source(
    const common::ArchiveEntry& entry, std::size_t i, uint32_t archive_size,
    const std::vector<std::optional<std::string>>& paths, Opened* o,
    const common::File& archive, const common::Console& console,
    EntrySource& source) {
  source = kept_source(entry, archive_size);
  if (!o || o->owner != i) return std::nullopt;
  const std::string shown = common::shown_word(*paths[i], console);
  switch (o->outcome) {
    case common::SourceOutcome::kMissing:
    case common::SourceOutcome::kNoDirectory:
      return std::nullopt;
    case common::SourceOutcome::kIsArchive:
      source.is_archive = true;
      source.path = shown;
      return std::nullopt;
    case common::SourceOutcome::kOpened:
      break;
    case common::SourceOutcome::kUnsure:
      source.unsure = true;
      source.path = shown;
      return std::nullopt;
    case common::SourceOutcome::kNotRegular:
    case common::SourceOutcome::kIsReport:
    case common::SourceOutcome::kUnreadable:
      return source_fault(entry, shown, o->outcome, console);
  }
  if (o->unsure) {
    source.unsure = true;
    source.path = shown;
    return std::nullopt;
  }
  // Through the spelling the divider wrote it by: a FUSE driver of FAT keeps
  // what each spelling last showed apart for a while, so another spelling may
  // still tell the size of the earlier entry.
  source.open_path = *paths[o->opened_at];
  std::optional<common::FileState> state = o->state;
  if (o->opened_at != i && *paths[o->opened_at] != *paths[i]) {
    common::File again;
    if (common::open_source(*paths[i], archive, &again) ==
        common::SourceOutcome::kOpened) {
      state = common::file_state(again);
      source.open_path = *paths[i];
    }
  }
  return take_state(state, shown, entry, console, source);
}

// Every entry's source in table order, or the first fault of find_sources.
SourcesResult collect_sources(
    const common::EntryTable& table, uint32_t archive_size,
    const std::vector<std::optional<std::string>>& paths, Places& places,
    const common::File& archive, const common::Console& console) {
  SourcesResult result;
  result.sources.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    Opened* o = places.file_of[i] ? &places.files[*places.file_of[i]] : nullptr;
    EntrySource source;
    result.fault = take_source(table[i], i, archive_size, paths, o, archive,
                               console, source);
    if (result.fault) return result;
    result.sources.push_back(std::move(source));
  }
  return result;
}

}  // namespace

SourcesResult find_sources(const common::EntryTable& table,
                           uint32_t archive_size, const std::string& source_dir,
                           const common::File& archive,
                           const common::Console& console) {
  const std::vector<std::optional<std::string>> paths =
      compose_paths(table, source_dir);
  Places places = open_places(paths, archive);
  settle_owners(paths, places);
  return collect_sources(table, archive_size, paths, places, archive, console);
}

EntrySource kept_source(const common::ArchiveEntry& entry,
                        uint32_t archive_size) {
  EntrySource source;
  source.offset = entry.offset;
  source.size = common::bytes_held(entry, archive_size);
  source.cut_short = common::is_cut_short(entry, archive_size);
  return source;
}

Fault source_fault(const common::ArchiveEntry& entry,
                   const std::string& shown_path, common::SourceOutcome outcome,
                   const common::Console& console) {
  Fault::Kind kind = Fault::Kind::kCannotRead;
  if (outcome == common::SourceOutcome::kNotRegular) {
    kind = Fault::Kind::kSourceNotRegular;
  } else if (outcome == common::SourceOutcome::kIsReport) {
    kind = Fault::Kind::kSourceIsReport;
  }
  Fault fault{kind, common::shown_entry_name(entry.name, console)};
  fault.path = shown_path;
  return fault;
}

std::optional<Fault> take_state(const std::optional<common::FileState>& state,
                                const std::string& shown_path,
                                const common::ArchiveEntry& entry,
                                const common::Console& console,
                                EntrySource& source) {
  if (!state) {
    return source_fault(entry, shown_path, common::SourceOutcome::kUnreadable,
                        console);
  }
  source.from_file = true;
  source.path = shown_path;
  source.state = *state;
  source.cut_short =
      !source.as_given && source.cut_short && state->size == source.size;
  source.size = state->size;
  return std::nullopt;
}

std::optional<Fault> take_file(std::optional<common::File> file,
                               const std::string& shown_path,
                               const common::ArchiveEntry& entry,
                               const common::Console& console,
                               EntrySource& source) {
  const std::optional<Fault> fault =
      take_state(file ? common::file_state(*file) : std::nullopt, shown_path,
                 entry, console, source);
  if (!fault && source.open_path.empty()) source.file = std::move(*file);
  return fault;
}

Reopened open_again(EntrySource& source, const common::File& archive) {
  if (source.unreadable) return Reopened::kUnreadable;
  if (source.file.is_open()) return Reopened::kOpen;
  if (source.open_path.empty()) return Reopened::kChanged;
  common::File file;
  const common::SourceOutcome outcome =
      common::open_source(source.open_path, archive, &file);
  if (outcome == common::SourceOutcome::kUnreadable) {
    return Reopened::kUnreadable;
  }
  if (outcome != common::SourceOutcome::kOpened ||
      common::file_state(file) != source.state) {
    return Reopened::kChanged;
  }
  source.file = std::move(file);
  return Reopened::kOpen;
}

void close_again(EntrySource& source) {
  if (!source.open_path.empty()) source.file = common::File();
}

namespace {

// Whether `file_source`, open, holds the `size` bytes at `offset` in
// `archive`.
bool holds(EntrySource& file_source, common::File& archive, uint32_t offset,
           uint64_t size) {
  const std::optional<bool> same =
      common::compare_in_memory(file_source.file, 0, archive, offset, size);
  if (same) return *same;
  // Positional reads, in blocks that stay in the processor's cache.
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const auto block = static_cast<std::size_t>(std::min<uint64_t>(size, kBlock));
  const auto file_bytes = std::make_unique_for_overwrite<uint8_t[]>(block);
  const auto archive_bytes = std::make_unique_for_overwrite<uint8_t[]>(block);
  for (uint64_t done = 0; done < size;) {
    const auto want =
        static_cast<std::size_t>(std::min<uint64_t>(size - done, block));
    if (common::read_at(file_source.file, done, {file_bytes.get(), want}) !=
            want ||
        common::read_at(archive, offset + done, {archive_bytes.get(), want}) !=
            want ||
        !std::equal(file_bytes.get(), file_bytes.get() + want,
                    archive_bytes.get())) {
      return false;
    }
    done += want;
  }
  return true;
}

}  // namespace

bool file_holds(EntrySource& file_source, common::File& archive,
                uint32_t offset, uint64_t size) {
  if (file_source.size != size) return false;
  const Reopened reopened = open_again(file_source, archive);
  if (reopened != Reopened::kOpen) {
    // The copy opens it again, and tells what became of it.
    file_source.unreadable = reopened == Reopened::kUnreadable;
    return false;
  }
  const bool same = holds(file_source, archive, offset, size);
  close_again(file_source);
  return same;
}

}  // namespace packer
