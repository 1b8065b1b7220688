#include "testing/format_model.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace testing_support {
namespace {

using divider::ArchiveEntry;

// Read here rather than through the product's little-endian helpers, so that
// a fault there shows as a disagreement.
uint32_t byte_at(ByteView a, std::size_t pos) {
  return pos < a.size() ? a[pos] : 0;
}
uint32_t word_at(ByteView a, std::size_t pos) {
  return byte_at(a, pos) | byte_at(a, pos + 1) << 8;
}

}  // namespace

ModelIndex model_type1_index(ByteView a) {
  ModelIndex m;
  if (byte_at(a, 3) != 'P' || byte_at(a, 4) != 'A' || byte_at(a, 5) != 'C' ||
      byte_at(a, 6) != 'K') {
    m.rejected = true;
    return m;
  }
  const std::size_t count = byte_at(a, 7);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t rec = 8 + 16 * i;
    ArchiveEntry e;
    for (std::size_t j = 0; j < 8 && byte_at(a, rec + j) != 0; ++j) {
      e.name.push_back(static_cast<char>(byte_at(a, rec + j)));
    }
    // Each field is two little-endian words, the high word first.
    e.size = word_at(a, rec + 8) << 16 | word_at(a, rec + 10);
    e.offset = word_at(a, rec + 12) << 16 | word_at(a, rec + 14);
    m.entries.push_back(e);
  }
  return m;
}

ModelIndex model_type2_index(ByteView a) {
  ModelIndex m;
  const std::size_t count = byte_at(a, 0);
  if (count == 0) return m;
  // The base follows the table, or the archive's end when the table is cut.
  const auto base = static_cast<uint32_t>(std::min(a.size(), 1 + 2 * count));
  const auto size = static_cast<uint32_t>(a.size());
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t start = base + word_at(a, 1 + 2 * i);
    const uint32_t end =
        i + 1 < count ? base + word_at(a, 1 + 2 * (i + 1)) : size;
    char name[16];
    std::snprintf(name, sizeof name, "SE%02u", static_cast<unsigned>(i));
    m.entries.push_back({name, start, end - start});
  }
  return m;
}

namespace {

std::string archive_lines(std::string_view banner, const std::string& filename,
                          std::size_t size) {
  return std::string(banner) + "filename: " + filename +
         "\nfile_size: " + std::to_string(size) + " bytes\n";
}

}  // namespace

std::string report_head(std::string_view banner, const std::string& filename,
                        std::size_t size, std::size_t count) {
  return archive_lines(banner, filename, size) +
         "file_count: " + std::to_string(count) + "\n\n";
}

std::string listing(const ArchiveEntry& e, int ordinal) {
  std::vector<char> line(e.name.size() + 64);
  std::snprintf(line.data(), line.size(), "%04d : %-12s %08lX-%08lX (%lu) ",
                ordinal, e.name.c_str(), static_cast<unsigned long>(e.offset),
                static_cast<unsigned long>(uint32_t(e.offset + e.size)),
                static_cast<unsigned long>(e.size));
  return line.data();
}

namespace {

// `text` cut at each of `separators`; n separators give n + 1 parts.
std::vector<std::string> split(const std::string& text,
                               const std::string& separators) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (separators.find(c) != std::string::npos) {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

// An entry name that is never written, wherever the run writes.
bool is_refused(const std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
  if (name.find(':') != std::string::npos) return true;
  const std::vector<std::string> parts = split(name, "/\\");
  return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

// The file, relative to the scene, that creating `path` there makes or
// truncates, given the directories that exist; nullopt when the create must
// fail: a parent that is missing or not a directory (also before an empty or
// "." component), a path that names a directory, the archive.
std::optional<std::string> created_file(const std::string& path,
                                        const RunScene& scene) {
  const std::vector<std::string> parts = split(path, "/");
  std::string rel;  // "" is the scene's directory itself
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part == "..")
      throw std::invalid_argument("the model met .. in " + path);
    if (!rel.empty() && !scene.dirs.count(rel)) return std::nullopt;
    const bool last = i + 1 == parts.size();
    if (part.empty() || part == ".") {
      if (last) return std::nullopt;  // names a directory
      continue;
    }
    rel += (rel.empty() ? "" : "/") + part;
  }
  if (scene.dirs.count(rel) || rel == scene.archive) return std::nullopt;
  return rel;
}

}  // namespace

ModelRun model_run(std::string_view banner, ByteView archive,
                   const ModelIndex& index, const RunScene& scene) {
  ModelRun x;
  x.files[scene.archive] = Bytes(archive.begin(), archive.end());
  if (index.rejected) {
    x.report = archive_lines(banner, scene.archive, archive.size()) +
               "not PACK format.\n";
    x.status = 2;
    return x;
  }
  x.report =
      report_head(banner, scene.archive, archive.size(), index.entries.size());
  int ordinal = 0;
  for (const ArchiveEntry& e : index.entries) {
    x.report += listing(e, ++ordinal);
    std::string path = scene.prefix.value_or("") + e.name;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::optional<std::string> file =
        is_refused(e.name) || path.size() > 255 ? std::nullopt
                                                : created_file(path, scene);
    if (!file) {
      x.report += "error: can't write " + e.name + "\n";
      x.status = 2;
      return x;
    }
    const uint64_t start = std::min<uint64_t>(e.offset, archive.size());
    const uint64_t end =
        std::min<uint64_t>(uint64_t{e.offset} + e.size, archive.size());
    const Bytes held(archive.begin() + static_cast<std::ptrdiff_t>(start),
                     archive.begin() + static_cast<std::ptrdiff_t>(end));
    // One mark for each block after which more bytes follow.
    const std::size_t marks =
        held.empty() ? 0 : (held.size() - 1) / divider::COPY_CHUNK_SIZE;
    x.report += std::string(marks, '.');
    // An entry whose record points past the end is cut short even when it
    // is empty.
    if (uint64_t{e.offset} + e.size > archive.size()) {
      x.report += "error: " + e.name + " is cut short (" +
                  std::to_string(held.size()) + " of " +
                  std::to_string(e.size) + " bytes)\n";
      x.status = 1;
    } else {
      x.report += ".\n";
    }
    x.files[*file] = held;
  }
  x.report += "\ncomplete.\n";
  return x;
}

}  // namespace testing_support
