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
         outcome != common::SourceOutcome::kNoDirectory;
}

}  // namespace

SourcesResult find_sources(const common::EntryTable& table,
                           uint64_t archive_size, const std::string& source_dir,
                           const common::File& archive,
                           const common::Console& console) {
  SourcesResult result;
  // A path the divider can write no file to ("out/." or "out/SUB/") is
  // refused there, so a directory at it is no entry's file.
  std::vector<std::optional<std::string>> paths;
  for (const common::ArchiveEntry& entry : table) {
    paths.push_back(common::compose_output_path(source_dir, entry.name));
  }
  // Each file is opened once, at the first entry whose path leads to it.
  // Paths are compared by where they lead, not as text: "out/A" and
  // "out/./A", or a name through a linked directory, lead the divider to
  // one file, which then holds the bytes of the last entry it wrote there.
  // Two names in a directory that are hard links to one file are two
  // places, each entry's own: the divider never makes such links, so both
  // names hold what was put there after it (an edit made through one of
  // them), and each entry takes it. A file of a single link has one name
  // whatever leads to it: two paths that differ as text and as places but
  // open it ("A" and "a" on a file system that ignores case, a short name
  // on Windows) are spellings of that name, as the divider wrote it.
  struct Opened {
    common::SourceOutcome outcome;
    common::File file;
    std::size_t owner;          // the entry whose bytes the file holds
    bool unsure = false;        // whose file it is cannot be told
    std::size_t opened_at = 0;  // the entry whose path opened it
  };
  std::vector<Opened> files;
  std::vector<std::optional<common::PathLocation>> locations;
  std::vector<std::optional<common::FileIdentity>> single_links;
  std::map<std::string, std::size_t> file_at;
  std::vector<std::optional<std::size_t>> file_of(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!paths[i]) continue;
    const auto [at, fresh] = file_at.try_emplace(*paths[i], files.size());
    if (fresh) {
      Opened o{common::SourceOutcome::kMissing, common::File(), i, false, i};
      o.outcome = common::open_source(*paths[i], archive, &o.file);
      std::optional<common::PathLocation> location;
      std::optional<common::FileIdentity> single_link;
      if (o.outcome == common::SourceOutcome::kOpened) {
        location = common::locate_path(*paths[i]);
        o.unsure = location && location->unsure;
        if (common::count_links(o.file) == uint64_t{1}) {
          single_link = common::identify_file(o.file);
        }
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
        files.push_back(std::move(o));
        locations.push_back(std::move(location));
        single_links.push_back(single_link);
      }
    }
    file_of[i] = at->second;
  }
  // The file at a path that several entries lead to holds the bytes of the
  // last of them the divider wrote: the last before the divider's stop, or
  // (a file made after the run) the last of all.
  std::size_t stop = table.size();
  for (std::size_t i = 0; i < table.size() && stop == table.size(); ++i) {
    const common::SourceOutcome outcome = file_of[i]
                                              ? files[*file_of[i]].outcome
                                              : common::SourceOutcome::kMissing;
    if (!divider_goes_past(paths[i], outcome)) {
      stop = i;
    }
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!file_of[i]) continue;
    Opened& o = files[*file_of[i]];
    if (i < stop || o.owner >= stop) o.owner = i;
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    const common::ArchiveEntry& entry = table[i];
    EntrySource source;
    source.offset = entry.offset;
    source.size = common::bytes_held(entry, archive_size);
    source.cut_short = common::is_cut_short(entry, archive_size);
    Opened* o = file_of[i] ? &files[*file_of[i]] : nullptr;
    if (o && o->owner == i) {
      const std::string shown = common::report_text(*paths[i], console);
      auto fail = [&](Fault::Kind kind) {
        result.fault =
            Fault{kind, common::shown_entry_name(entry.name, console)};
        result.fault->path = shown;
      };
      switch (o->outcome) {
        case common::SourceOutcome::kMissing:
        case common::SourceOutcome::kNoDirectory:
        case common::SourceOutcome::kIsArchive:
          break;
        case common::SourceOutcome::kNotRegular:
          fail(Fault::Kind::kSourceNotRegular);
          return result;
        case common::SourceOutcome::kIsReport:
          fail(Fault::Kind::kSourceIsReport);
          return result;
        case common::SourceOutcome::kUnreadable:
          fail(Fault::Kind::kCannotRead);
          return result;
        case common::SourceOutcome::kOpened: {
          if (o->unsure) {
            source.unsure = true;
            source.path = shown;
            break;
          }
          // Through the spelling the divider wrote it by: a FUSE driver of
          // FAT keeps what each spelling last showed apart for a while, so
          // another spelling may still tell the size of the earlier entry.
          if (o->opened_at != i && *paths[o->opened_at] != *paths[i]) {
            common::File again;
            if (common::open_source(*paths[i], archive, &again) ==
                common::SourceOutcome::kOpened) {
              o->file = std::move(again);
            }
          }
          const std::optional<uint64_t> size = common::measure_file(o->file);
          if (!size) {
            fail(Fault::Kind::kCannotRead);
            return result;
          }
          source.from_file = true;
          source.file = std::move(o->file);
          source.path = shown;
          source.cut_short = source.cut_short && *size == source.size;
          source.size = *size;
          break;
        }
      }
    }
    result.sources.push_back(std::move(source));
  }
  return result;
}

bool same_bytes(EntrySource& a, EntrySource& b, common::File& archive) {
  if (a.size != b.size) return false;
  if (!a.from_file && !b.from_file && a.offset == b.offset) return true;
  const common::File& a_file = a.from_file ? a.file : archive;
  const common::File& b_file = b.from_file ? b.file : archive;
  const std::optional<bool> same =
      common::compare_in_memory(a_file, a.from_file ? 0 : a.offset, b_file,
                                b.from_file ? 0 : b.offset, a.size);
  if (same) return *same;
  // Positional reads, as both sides may read through the archive, in blocks
  // that stay in the processor's cache.
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const auto block =
      static_cast<std::size_t>(std::min<uint64_t>(a.size, kBlock));
  const auto a_bytes = std::make_unique_for_overwrite<uint8_t[]>(block);
  const auto b_bytes = std::make_unique_for_overwrite<uint8_t[]>(block);
  auto fetch = [&archive](EntrySource& s, uint64_t at,
                          std::span<uint8_t> into) {
    common::File& file = s.from_file ? s.file : archive;
    const uint64_t start = s.from_file ? at : s.offset + at;
    return common::read_at(file, start, into) == into.size();
  };
  for (uint64_t done = 0; done < a.size;) {
    const auto want =
        static_cast<std::size_t>(std::min<uint64_t>(a.size - done, block));
    if (!fetch(a, done, {a_bytes.get(), want}) ||
        !fetch(b, done, {b_bytes.get(), want}) ||
        !std::equal(a_bytes.get(), a_bytes.get() + want, b_bytes.get())) {
      return false;
    }
    done += want;
  }
  return true;
}

}  // namespace packer
