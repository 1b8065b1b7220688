#include "packer/source.h"

#include <algorithm>
#include <map>
#include <memory>

#include "divider/extract.h"
#include "divider/output_path.h"

namespace packer {

using divider::Fault;

SourcesResult find_sources(const divider::EntryTable& table,
                           uint64_t archive_size,
                           const std::string& source_dir) {
  SourcesResult result;
  std::vector<std::optional<std::string>> paths;
  std::map<std::string, std::size_t> last_for_path;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // An empty name leaves `source_dir` alone as the path: the divider
    // cannot have written a file there.
    paths.push_back(table[i].name.empty() ? std::nullopt
                                          : divider::compose_output_path(
                                                source_dir, table[i].name));
    if (paths.back()) last_for_path[*paths.back()] = i;
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    const divider::ArchiveEntry& entry = table[i];
    EntrySource source;
    source.offset = entry.offset;
    source.size = divider::bytes_held(entry, archive_size);
    source.cut_short = divider::is_cut_short(entry, archive_size);
    source.original_size = entry.size;
    if (paths[i] && last_for_path[*paths[i]] == i) {
      const std::string shown = divider::report_text(*paths[i]);
      switch (divider::open_source(*paths[i], &source.file)) {
        case divider::SourceOutcome::kMissing:
          break;
        case divider::SourceOutcome::kNotRegular:
          result.fault = Fault{Fault::Kind::kSourceNotRegular,
                               divider::shown_entry_name(entry.name)};
          result.fault->path = shown;
          return result;
        case divider::SourceOutcome::kUnreadable:
          result.fault = Fault{Fault::Kind::kCannotRead,
                               divider::shown_entry_name(entry.name)};
          result.fault->path = shown;
          return result;
        case divider::SourceOutcome::kOpened: {
          const std::optional<uint64_t> size =
              divider::measure_file(source.file);
          if (!size) {
            result.fault = Fault{Fault::Kind::kCannotRead,
                                 divider::shown_entry_name(entry.name)};
            result.fault->path = shown;
            return result;
          }
          source.from_file = true;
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
