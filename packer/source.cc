#include "packer/source.h"

#include <algorithm>
#include <map>
#include <memory>

#include "divider/extract.h"
#include "divider/output_path.h"

namespace packer {

using divider::Fault;

namespace {

// Whether the divider, run on the archive into `source_dir`, got past
// `entry`, whose path is `path` (nullopt: a name it refuses, an empty one
// among them) and whose file opened as `outcome`. It stops at a refused
// name, at the archive itself and at a path whose directory is missing: it
// makes no directories.
bool divider_goes_past(const std::optional<std::string>& path,
                       divider::SourceOutcome outcome) {
  return path && outcome != divider::SourceOutcome::kIsArchive &&
         outcome != divider::SourceOutcome::kNoDirectory;
}

}  // namespace

SourcesResult find_sources(const divider::EntryTable& table,
                           uint64_t archive_size, const std::string& source_dir,
                           const divider::File& archive,
                           const divider::Console& console) {
  SourcesResult result;
  std::vector<std::optional<std::string>> paths;
  for (const divider::ArchiveEntry& entry : table) {
    paths.push_back(divider::compose_output_path(source_dir, entry.name));
  }
  // Each file is opened once, at the first entry whose path leads to it.
  // Paths are compared as files, not as text: "out/A" and "out/./A", or a
  // name through a linked directory, lead the divider to one file, which
  // then holds the bytes of the last entry it wrote there.
  struct Opened {
    divider::SourceOutcome outcome;
    divider::File file;
    std::size_t owner;  // the entry whose bytes the file holds
  };
  std::vector<Opened> files;
  std::vector<std::optional<divider::FileIdentity>> identities;
  std::map<std::string, std::size_t> file_at;
  std::vector<std::optional<std::size_t>> file_of(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!paths[i]) continue;
    const auto [at, fresh] = file_at.try_emplace(*paths[i], files.size());
    if (fresh) {
      Opened o{divider::SourceOutcome::kMissing, divider::File(), i};
      o.outcome = divider::open_source(*paths[i], archive, &o.file);
      std::optional<divider::FileIdentity> identity;
      if (o.outcome == divider::SourceOutcome::kOpened) {
        identity = divider::identify_file(o.file);
      }
      const auto same =
          identity ? std::find(identities.begin(), identities.end(), identity)
                   : identities.end();
      if (same != identities.end()) {
        at->second = static_cast<std::size_t>(same - identities.begin());
      } else {
        files.push_back(std::move(o));
        identities.push_back(identity);
      }
    }
    file_of[i] = at->second;
  }
  // The file at a path that several entries lead to holds the bytes of the
  // last of them the divider wrote: the last before the divider's stop, or
  // (a file made after the run) the last of all.
  std::size_t stop = table.size();
  for (std::size_t i = 0; i < table.size() && stop == table.size(); ++i) {
    const divider::SourceOutcome outcome =
        file_of[i] ? files[*file_of[i]].outcome
                   : divider::SourceOutcome::kMissing;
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
    const divider::ArchiveEntry& entry = table[i];
    EntrySource source;
    source.offset = entry.offset;
    source.size = divider::bytes_held(entry, archive_size);
    source.cut_short = divider::is_cut_short(entry, archive_size);
    Opened* o = file_of[i] ? &files[*file_of[i]] : nullptr;
    if (o && o->owner == i) {
      const std::string shown = divider::report_text(*paths[i], console);
      auto fail = [&](Fault::Kind kind) {
        result.fault =
            Fault{kind, divider::shown_entry_name(entry.name, console)};
        result.fault->path = shown;
      };
      switch (o->outcome) {
        case divider::SourceOutcome::kMissing:
        case divider::SourceOutcome::kNoDirectory:
        case divider::SourceOutcome::kIsArchive:
          break;
        case divider::SourceOutcome::kNotRegular:
          fail(Fault::Kind::kSourceNotRegular);
          return result;
        case divider::SourceOutcome::kIsReport:
          fail(Fault::Kind::kSourceIsReport);
          return result;
        case divider::SourceOutcome::kUnreadable:
          fail(Fault::Kind::kCannotRead);
          return result;
        case divider::SourceOutcome::kOpened: {
          const std::optional<uint64_t> size = divider::measure_file(o->file);
          if (!size) {
            fail(Fault::Kind::kCannotRead);
            return result;
          }
          source.from_file = true;
          source.file = std::move(o->file);
          source.path = shown;
          source.size = *size;
          source.cut_short = false;
          break;
        }
      }
    }
    result.sources.push_back(std::move(source));
  }
  return result;
}

bool same_bytes(EntrySource& a, EntrySource& b, divider::File& archive) {
  if (a.size != b.size) return false;
  if (!a.from_file && !b.from_file && a.offset == b.offset) return true;
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const auto a_bytes = std::make_unique_for_overwrite<uint8_t[]>(kBlock);
  const auto b_bytes = std::make_unique_for_overwrite<uint8_t[]>(kBlock);
  // Both may read through the archive: each block is fetched in turn.
  auto fetch = [&archive](EntrySource& s, uint64_t at,
                          std::span<uint8_t> into) {
    divider::File& file = s.from_file ? s.file : archive;
    const uint64_t start = s.from_file ? at : s.offset + at;
    return divider::seek_to(file, start) &&
           divider::read_up_to(file, into) == into.size();
  };
  for (uint64_t done = 0; done < a.size;) {
    const auto want =
        static_cast<std::size_t>(std::min<uint64_t>(a.size - done, kBlock));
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
