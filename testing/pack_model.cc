#include "testing/pack_model.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

namespace testing_support {
namespace {

using common::ArchiveEntry;

// ---------------------------------------------------------------------------
// Which file stands for which entry.

// What opening a path in the source directory meets.
enum class Met { kFile, kMissing, kNoDirectory, kNotRegular };

struct Lookup {
  Met met = Met::kMissing;
  std::string file;  // kFile: its key in PackScene::files
};

std::vector<std::string> components(const std::string& relative) {
  std::vector<std::string> parts(1);
  for (const char c : relative) {
    if (c == '/') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

enum class Node { kDir, kFile, kNone };

// Walks `parts` from the source directory as the system resolves a path:
// "" and "." stay where they are, and anything after a file is no
// directory. `*rel` ends as the path reached, relative to the directory.
// Returns what is there, or nullopt when the walk met a file before its end.
std::optional<Node> walk(const std::vector<std::string>& parts,
                         const PackScene& scene, std::string* rel) {
  rel->clear();
  Node node = Node::kDir;
  for (const std::string& part : parts) {
    if (node == Node::kFile) return std::nullopt;
    if (node == Node::kNone) return Node::kNone;
    if (part.empty() || part == ".") continue;
    if (part == "..") throw std::invalid_argument("the model met ..");
    *rel += (rel->empty() ? "" : "/") + part;
    node = scene.dirs.count(*rel)    ? Node::kDir
           : scene.files.count(*rel) ? Node::kFile
                                     : Node::kNone;
  }
  return node;
}

// Opening `relative` (the part of the path after the prefix) for reading:
// a file past the walk's end or on the way is no directory; a name that is
// not there is missing when its parent is a directory, and has no directory
// otherwise.
Lookup look_up(const std::string& relative, const PackScene& scene) {
  std::vector<std::string> parts = components(relative);
  std::string rel;
  const std::optional<Node> node = walk(parts, scene, &rel);
  if (!node) return {Met::kNoDirectory, {}};
  if (*node == Node::kDir) return {Met::kNotRegular, {}};
  if (*node == Node::kFile) return {Met::kFile, rel};
  parts.back().clear();  // the parent, with a slash after it
  return walk(parts, scene, &rel) == Node::kDir ? Lookup{Met::kMissing, {}}
                                                : Lookup{Met::kNoDirectory, {}};
}

struct Source {
  bool from_file = false;
  Bytes bytes;  // the entry's bytes in the new archive
  // The archive lacks some of them, and the new archive takes as many as it
  // holds: kept, or from a file of that length.
  bool cut_short = false;
};

// Each entry's source, or the refusal's message.
struct Sources {
  std::vector<Source> sources;
  std::string refusal;
};

Sources find_sources(const common::EntryTable& table, ByteView archive,
                     const PackScene& scene) {
  std::vector<std::optional<std::string>> paths;
  std::vector<Lookup> lookups;
  for (const ArchiveEntry& e : table) {
    std::optional<std::string> path = model_output_path(scene.prefix, e.name);
    // A path that ends in a separator or in "." names a directory, where
    // the divider writes no file: no entry's file is there.
    if (path) {
      const std::string last = path->substr(path->rfind('/') + 1);
      if (last.empty() || last == ".") path.reset();
    }
    paths.push_back(path);
    if (paths.back() &&
        paths.back()->compare(0, scene.prefix.size(), scene.prefix) != 0) {
      throw std::invalid_argument("a path left the source directory");
    }
    lookups.push_back(
        paths.back() ? look_up(paths.back()->substr(scene.prefix.size()), scene)
                     : Lookup{});
  }
  // The divider, run into the source directory, stopped at the first entry
  // whose name it refuses (an empty one among them) or whose path names a
  // directory, or whose file's directory is missing.
  std::size_t stop = table.size();
  for (std::size_t i = 0; i < table.size() && stop == table.size(); ++i) {
    if (!paths[i] || lookups[i].met == Met::kNoDirectory) stop = i;
  }
  // Every path that leads to one file counts as that file; any other path
  // as itself. The file holds the bytes of the last entry before the stop
  // that leads to it, or, when none does, of the last of all.
  std::map<std::string, std::size_t> owner;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!paths[i]) continue;
    const std::string key = lookups[i].met == Met::kFile
                                ? "file " + lookups[i].file
                                : "path " + *paths[i];
    const auto [at, fresh] = owner.try_emplace(key, i);
    if (!fresh && (i < stop || at->second >= stop)) at->second = i;
  }
  std::vector<bool> owns(table.size());
  for (const auto& [key, i] : owner) owns[i] = true;

  Sources found;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ArchiveEntry& e = table[i];
    Source s;
    const uint64_t end = uint64_t{e.offset} + e.size;
    const uint64_t from = std::min<uint64_t>(e.offset, archive.size());
    const uint64_t to = std::min<uint64_t>(end, archive.size());
    s.bytes.assign(archive.begin() + static_cast<std::ptrdiff_t>(from),
                   archive.begin() + static_cast<std::ptrdiff_t>(to));
    s.cut_short = end > archive.size();
    if (owns[i] && model_path_too_long(*paths[i])) {
      // No call reaches whatever may be there.
      found.refusal =
          "error: can't read " + *paths[i] + " for " + name_text(e.name) + "\n";
      return found;
    }
    if (owns[i] && lookups[i].met == Met::kFile) {
      // A file as long as the bytes the archive held of an entry cut short
      // is the divider's, and is said to be.
      const Bytes& file = scene.files.at(lookups[i].file);
      s = {true, file, s.cut_short && file.size() == s.bytes.size()};
    } else if (owns[i] && lookups[i].met == Met::kNotRegular) {
      found.refusal = "error: " + *paths[i] + " for " + name_text(e.name) +
                      " is not a regular file\n";
      return found;
    }
    found.sources.push_back(std::move(s));
  }
  return found;
}

// ---------------------------------------------------------------------------
// Layouts.

struct Planned {
  std::vector<ModelPlacement> placements;
  uint64_t size = 0;
  Bytes head;
  // The original's bytes that no entry holds, where they go.
  std::vector<std::pair<uint64_t, Bytes>> kept;
  std::string refusal;
};

uint64_t align_up(uint64_t position, uint64_t alignment) {
  return (position + alignment - 1) / alignment * alignment;
}

// The largest power of two, at most `cap`, that divides `position`.
uint64_t alignment_of(uint64_t position, uint64_t cap) {
  uint64_t alignment = 1;
  while (alignment < cap && position % (alignment * 2) == 0) alignment *= 2;
  return alignment;
}

void put_u16(Bytes& bytes, std::size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8 & 0xFF);
}

// ===========================================================================
// THE TYPE1 LAYOUT RULE. Everything that decides where a Type1 entry goes
// is in this function. An entry's original start is its offset, or the
// original's size when the offset lies past it.
//
// 1. A record empty at offset 0 in the original that stays empty stays at
//    offset 0 and takes no part in what follows.
// 2. Order: the other entries by original start, ascending; of entries that
//    start together, the empty ones first, then table order.
// 3. Start: the lowest original start among them, but never before the
//    index's end.
// 4. Alignment: the largest power of two, at most 2048, that divides the
//    original start of every entry not empty in the original (2048 when
//    none is); each start is the end of the entry placed before, rounded up
//    with zero bytes to the largest power of two up to that which divides
//    its own original start. An empty entry takes no room, but its rounding
//    moves the next start.
// 5. End: rounded up in the same way as the original archive's size.
// 6. Shared records: records not empty in the original with one offset and
//    one size form a group; an entry of a group that holds the bytes the
//    archive holds for it (kept, or a file with exactly those bytes) lies
//    on the first such entry's place and takes no room.
// 7. Bytes no entry holds: walking the entries in the order of 2, a mark
//    stands at the index's end and moves to the end of each entry's bytes
//    in the original (as far as it holds them) when that lies further. An
//    entry that starts past the mark has a stretch of unheld bytes before
//    it, from the mark to its start; so has the archive's end. Such a
//    stretch goes into the new archive where the cursor stands, before the
//    rounding of 4 or 5 that follows it, less its last zero bytes: as many
//    of them as there are, but fewer than that rounding's power of two.
// ===========================================================================
void lay_out_type1(const common::EntryTable& table,
                   const std::vector<Source>& sources, ByteView archive,
                   uint64_t index_end, Planned* plan) {
  const uint64_t archive_size = archive.size();
  auto start = [&](std::size_t i) {
    return std::min<uint64_t>(table[i].offset, archive_size);
  };
  uint64_t alignment = 2048;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].size > 0) alignment = alignment_of(start(i), alignment);
  }
  plan->placements.resize(table.size());
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < table.size(); ++i) {
    plan->placements[i].size = sources[i].bytes.size();
    plan->placements[i].from_file = sources[i].from_file;
    const bool stays_at_zero =
        table[i].offset == 0 && table[i].size == 0 && sources[i].bytes.empty();
    if (!stays_at_zero) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     if (start(a) != start(b)) return start(a) < start(b);
                     return table[a].size == 0 && table[b].size > 0;
                   });
  uint64_t cursor = index_end;
  uint64_t mark = index_end;
  // The stretch from the mark to `until`, before a rounding to `power`.
  auto stretch = [&](uint64_t until, uint64_t power) {
    if (until <= mark) return;
    Bytes bytes(archive.begin() + static_cast<std::ptrdiff_t>(mark),
                archive.begin() + static_cast<std::ptrdiff_t>(until));
    for (uint64_t dropped = 0;
         dropped + 1 < power && !bytes.empty() && bytes.back() == 0;
         ++dropped) {
      bytes.pop_back();
    }
    const uint64_t length = bytes.size();
    if (length > 0) plan->kept.emplace_back(cursor, std::move(bytes));
    cursor += length;
    mark = until;
  };
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> group_at;
  for (const std::size_t i : order) {
    ModelPlacement& p = plan->placements[i];
    stretch(start(i), alignment_of(start(i), alignment));
    mark = std::max<uint64_t>(
        mark, std::min<uint64_t>(uint64_t{table[i].offset} + table[i].size,
                                 archive_size));
    const std::pair key(table[i].offset, table[i].size);
    bool holds_group_bytes = false;
    if (table[i].size > 0) {
      const uint64_t from = std::min<uint64_t>(table[i].offset, archive_size);
      const uint64_t to = std::min<uint64_t>(
          uint64_t{table[i].offset} + table[i].size, archive_size);
      holds_group_bytes =
          !sources[i].from_file ||
          std::equal(sources[i].bytes.begin(), sources[i].bytes.end(),
                     archive.begin() + static_cast<std::ptrdiff_t>(from),
                     archive.begin() + static_cast<std::ptrdiff_t>(to));
      const auto at = group_at.find(key);
      if (holds_group_bytes && at != group_at.end()) {
        p.offset = at->second;
        p.shared = true;
        continue;
      }
    }
    p.offset = align_up(cursor, alignment_of(start(i), alignment));
    cursor = p.offset + p.size;
    if (holds_group_bytes) group_at.emplace(key, p.offset);
  }
  stretch(archive_size, alignment_of(archive_size, alignment));
  plan->size = align_up(cursor, alignment_of(archive_size, alignment));
}

// The header and index as the original stores them, zeros where it lacks
// them, the magic and count in place, and each record's new size and
// offset: two little-endian 16-bit words each, the high word first.
void type1_head(ByteView archive, const common::EntryTable& table,
                Planned* plan) {
  plan->head.assign(8 + 16 * table.size(), 0);
  for (std::size_t i = 0; i < plan->head.size() && i < archive.size(); ++i) {
    plan->head[i] = archive[i];
  }
  const char magic[] = "PACK";
  std::copy(magic, magic + 4, plan->head.begin() + 3);
  plan->head[7] = static_cast<uint8_t>(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto size = static_cast<uint32_t>(plan->placements[i].size);
    const auto offset = static_cast<uint32_t>(plan->placements[i].offset);
    const std::size_t at = 8 + 16 * i;
    put_u16(plan->head, at + 8, size >> 16);
    put_u16(plan->head, at + 10, size & 0xFFFF);
    put_u16(plan->head, at + 12, offset >> 16);
    put_u16(plan->head, at + 14, offset & 0xFFFF);
  }
}

// ===========================================================================
// THE TYPE2 LAYOUT RULE: the count, a whole table, the original's bytes
// from the table's end to where its first entry starts (or, with no entry,
// to its end) as they are, and the entries in table order straight after
// them. Each offset, counted from the table's end, must fit 16 bits; the
// first entry whose start does not is refused, by how many bytes it is
// over. An empty original gives an empty archive.
// ===========================================================================
void lay_out_type2(const common::EntryTable& table,
                   const std::vector<Source>& sources, ByteView archive,
                   Planned* plan) {
  if (archive.empty()) return;
  const uint64_t base = 1 + 2 * table.size();
  plan->head.assign(base, 0);
  plan->head[0] = static_cast<uint8_t>(table.size());
  uint64_t first = archive.size();
  if (!table.empty()) {
    first = std::min<uint64_t>(first, table[0].offset);
  }
  uint64_t offset = 0;
  if (first > base) {
    plan->kept.emplace_back(
        base, Bytes(archive.begin() + static_cast<std::ptrdiff_t>(base),
                    archive.begin() + static_cast<std::ptrdiff_t>(first)));
    offset = first - base;
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (offset > 0xFFFF) {
      plan->refusal = "error: " + table[i].name +
                      " does not fit the 16-bit offsets by " +
                      std::to_string(offset - 0xFFFF) + " bytes\n";
      return;
    }
    put_u16(plan->head, 1 + 2 * i, static_cast<uint32_t>(offset));
    plan->placements.push_back(
        {base + offset, sources[i].bytes.size(), sources[i].from_file, false});
    offset += sources[i].bytes.size();
  }
  plan->size = base + offset;
}

}  // namespace

std::string_view model_name(PackFormat format) {
  switch (format) {
    case PackFormat::kType1:
      return "type1";
    case PackFormat::kType2:
      return "type2";
  }
  return "";  // no such format: model_index says so
}

ModelPack model_pack(PackFormat format, std::string_view banner,
                     ByteView archive, const PackScene& scene) {
  ModelPack x;
  x.status = 2;
  const ModelIndex index = model_index(model_name(format), archive);
  if (index.rejected) {
    x.report = report_head_to_size(banner, scene.archive, archive.size()) +
               "not PACK format.\n";
    return x;
  }
  if (refuses_archive(index)) {
    x.report = report_head_to_count(banner, scene.archive, archive.size(),
                                    archive.empty() ? 0 : archive[0]) +
               table_refusal(index, scene.archive, archive.size());
    return x;
  }
  const common::EntryTable& table = index.entries;
  const std::string head =
      report_head_to_count(banner, scene.archive, archive.size(), table.size());
  const Sources found = find_sources(table, archive, scene);
  if (!found.refusal.empty()) {
    x.report = head + found.refusal;
    return x;
  }
  // A forgotten separator or a mistyped prefix finds nothing.
  if (!table.empty() &&
      std::none_of(found.sources.begin(), found.sources.end(),
                   [](const Source& s) { return s.from_file; })) {
    x.report =
        head + "error: no file for any entry under " + scene.prefix + "\n";
    return x;
  }
  Planned plan;
  switch (format) {
    case PackFormat::kType1:
      lay_out_type1(table, found.sources, archive, 8 + 16 * table.size(),
                    &plan);
      type1_head(archive, table, &plan);
      break;
    case PackFormat::kType2:
      lay_out_type2(table, found.sources, archive, &plan);
      break;
  }
  if (!plan.refusal.empty()) {
    x.report = head + plan.refusal;
    return x;
  }
  if (plan.size > UINT32_MAX) {
    x.report = head + "error: " + scene.new_archive + " would be " +
               std::to_string(plan.size) + " bytes, 4 GiB or larger\n";
    return x;
  }

  x.status = 0;
  x.report = head + "\n";
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ModelPlacement& p = plan.placements[i];
    const Source& s = found.sources[i];
    x.report += listing({table[i].name, static_cast<uint32_t>(p.offset),
                         static_cast<uint32_t>(p.size)},
                        static_cast<int>(i) + 1);
    const std::string of =
        std::to_string(p.size) + " of " + std::to_string(table[i].size);
    x.report += s.from_file && s.cut_short
                    ? "+ the archive held only " + of + " bytes\n"
                : s.from_file ? "+\n"
                : s.cut_short ? ". cut short (" + of + " bytes)\n"
                              : ".\n";
  }
  x.report += "\nnew_filename: " + scene.new_archive +
              "\nnew_file_size: " + std::to_string(plan.size) +
              " bytes\n\ncomplete.\n";
  x.size = plan.size;
  if (!plan.head.empty()) x.pieces.emplace_back(0, plan.head);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!plan.placements[i].shared && plan.placements[i].size > 0) {
      x.pieces.emplace_back(plan.placements[i].offset, found.sources[i].bytes);
    }
  }
  for (auto& piece : plan.kept) x.pieces.push_back(std::move(piece));
  std::stable_sort(
      x.pieces.begin(), x.pieces.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  x.placements = std::move(plan.placements);
  return x;
}

Bytes rebuilt_bytes(const ModelPack& pack) {
  Bytes bytes(pack.size, 0);
  for (const auto& [at, piece] : pack.pieces) {
    std::copy(piece.begin(), piece.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return bytes;
}

}  // namespace testing_support
