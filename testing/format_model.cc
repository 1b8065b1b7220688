#include "testing/format_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "common/code_page_932_table.h"
#include "divider/extract.h"

namespace testing_support {
namespace {

using common::ArchiveEntry;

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

ModelIndex model_index(std::string_view format, ByteView archive) {
  if (format == "type1") return model_type1_index(archive);
  if (format == "type2") return model_type2_index(archive);
  std::fprintf(stderr, "the format model has no format %.*s\n",
               static_cast<int>(format.size()), format.data());
  std::abort();
}

ModelIndex model_type2_index(ByteView a) {
  ModelIndex m;
  const std::size_t count = byte_at(a, 0);
  if (count == 0) return m;
  const std::size_t base = 1 + 2 * count;
  if (a.size() < base) {
    m.cut_table_size = base;
    return m;
  }
  const auto size = static_cast<uint32_t>(a.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto start = static_cast<uint32_t>(base + word_at(a, 1 + 2 * i));
    const uint32_t end =
        i + 1 < count ? static_cast<uint32_t>(base + word_at(a, 3 + 2 * i))
                      : size;
    char name[16];
    std::snprintf(name, sizeof name, "SE%02u", static_cast<unsigned>(i));
    // Only the last entry may end before it starts: its end is the
    // archive's, and it is merely cut short.
    if (i + 1 < count && end < start) {
      m.entries.clear();
      m.end_before_start = EndBeforeStart{name, start, end};
      return m;
    }
    m.entries.push_back({name, start, end - start});
  }
  return m;
}

bool refuses_archive(const ModelIndex& index) {
  return index.rejected || index.cut_table_size || index.end_before_start;
}

std::string table_refusal(const ModelIndex& index, const std::string& filename,
                          std::size_t size) {
  if (index.cut_table_size) {
    return "error: the offset table of " + filename + " is cut short (" +
           std::to_string(size) + " of " +
           std::to_string(*index.cut_table_size) + " bytes)\n";
  }
  const EndBeforeStart& e = index.end_before_start.value();
  char numbers[64];
  std::snprintf(
      numbers, sizeof numbers, " (%08lX) lies before its start (%08lX)",
      static_cast<unsigned long>(e.end), static_cast<unsigned long>(e.start));
  return "error: " + filename + " is not a Type2 archive: the end of " +
         e.name + numbers + "\n";
}

std::string report_head_to_size(std::string_view banner,
                                const std::string& filename, std::size_t size) {
  return std::string(banner) + "filename: " + filename +
         "\nfile_size: " + std::to_string(size) + " bytes\n";
}

std::string report_head_to_count(std::string_view banner,
                                 const std::string& filename, std::size_t size,
                                 std::size_t count) {
  return report_head_to_size(banner, filename, size) +
         "file_count: " + std::to_string(count) + "\n";
}

std::string report_head(std::string_view banner, const std::string& filename,
                        std::size_t size, std::size_t count) {
  return report_head_to_count(banner, filename, size, count) + "\n";
}

namespace {

// The UTF-8 bytes of the code point `c`, the shortest way.
std::string utf8_of(uint32_t c) {
  std::string out;
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  const std::size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  for (std::size_t k = n - 1; k > 0; --k) {
    out.insert(out.begin(), static_cast<char>(0x80 | (c & 0x3F)));
    c >>= 6;
  }
  const auto lead_bits = static_cast<uint8_t>(0xF00u >> n);  // C0, E0, F0
  out.insert(out.begin(), static_cast<char>(lead_bits | c));
  return out;
}

// `s` read as code page 932, or nullopt. The characters alone are computed
// here; the pairs come from the generated table, by lead and trail byte.
std::optional<std::string> code_page_932_text(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      out += utf8_of(0xFF61u + (b - 0xA1u));  // half-width katakana
    } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      if (i + 1 == s.size()) return std::nullopt;
      const auto t = static_cast<uint8_t>(s[++i]);
      if (t < 0x40 || t == 0x7F || t > 0xFC) return std::nullopt;
      const std::size_t row = b <= 0x9F ? b - 0x81u : b - 0xE0u + 31;
      const char16_t c = common::CP932_PAIR[row][t - 0x40u];
      if (c == common::CP932_NONE) return std::nullopt;
      out += utf8_of(c);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::string name_text(const std::string& stored) {
  return code_page_932_text(stored).value_or(stored);
}

std::string listing(const ArchiveEntry& e, int ordinal) {
  const std::size_t blanks = e.name.size() < 12 ? 12 - e.name.size() : 0;
  std::vector<char> numbers(64);
  std::snprintf(numbers.data(), numbers.size(), " %08lX-%08lX (%lu) ",
                static_cast<unsigned long>(e.offset),
                static_cast<unsigned long>(uint32_t(e.offset + e.size)),
                static_cast<unsigned long>(e.size));
  std::vector<char> head(16);
  std::snprintf(head.data(), head.size(), "%04d : ", ordinal);
  return head.data() + name_text(e.name) + std::string(blanks, ' ') +
         numbers.data();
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

// True when `path`, `prefix` with the name glued on, has ".." as a
// component that holds a character of the name: the prefix "." glued to
// "./X" makes "../X". A ".." wholly in the prefix is the user's.
bool adds_parent(const std::string& prefix, const std::string& path) {
  std::size_t start = 0;
  for (const std::string& part : split(path, "/")) {
    const std::size_t end = start + part.size();
    if (part == ".." && end > prefix.size()) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> model_output_path(const std::string& prefix,
                                             const std::string& stored) {
  const std::string text = name_text(stored);
  std::string separated = text;
  std::replace(separated.begin(), separated.end(), '\\', '/');
  const std::string path = prefix + separated;
  if (text.empty() || is_refused(text) || adds_parent(prefix, path)) {
    return std::nullopt;
  }
  return path;
}

bool model_path_too_long(const std::string& path) {
  return path.size() >= 4096;
}

namespace {

// The file, relative to the scene, that creating `path` there makes or
// replaces, given the directories that exist and the files (`files`, by
// their paths relative to the scene); nullopt when the create must fail: a
// parent that is missing or not a directory (also before an empty or "."
// component), a path that names a directory, the archive. `*why` is then
// the line that says why, without its "error: ", or "" where none is said.
std::optional<std::string> created_file(
    const std::string& path, const RunScene& scene,
    const std::map<std::string, Bytes>& files, std::string* why) {
  const std::vector<std::string> parts = split(path, "/");
  why->clear();
  // A path that ends in a directory's name is refused as it is spelled.
  if (parts.back().empty() || parts.back() == ".") return std::nullopt;
  std::string rel;  // "" is the scene's directory itself
  for (const std::string& part : parts) {
    if (part == "..")
      throw std::invalid_argument("the model met .. in " + path);
    if (!rel.empty() && !scene.dirs.count(rel)) {
      *why = files.count(rel) ? "open: Not a directory"
                              : "open: No such file or directory";
      return std::nullopt;
    }
    if (part.empty() || part == ".") continue;
    rel += (rel.empty() ? "" : "/") + part;
  }
  if (scene.dirs.count(rel)) {
    *why = "it is a directory";
    return std::nullopt;
  }
  if (rel == scene.archive) return std::nullopt;
  return rel;
}

}  // namespace

ModelRun model_run(std::string_view banner, ByteView archive,
                   const ModelIndex& index, const RunScene& scene) {
  ModelRun x;
  x.files[scene.archive] = Bytes(archive.begin(), archive.end());
  // Two words whose second names a file: refused before the archive is
  // read.
  if (scene.prefix && *scene.prefix == scene.archive) {
    x.report = std::string(banner) + "error: the destination " + *scene.prefix +
               " is a file, not a directory\n";
    x.status = 2;
    return x;
  }
  if (index.rejected) {
    x.report = report_head_to_size(banner, scene.archive, archive.size()) +
               "not PACK format.\n";
    x.status = 2;
    return x;
  }
  if (refuses_archive(index)) {
    // Nothing is written; a table cut short holds no entry's bytes, which
    // makes the archive damaged rather than foreign.
    x.report = report_head_to_count(banner, scene.archive, archive.size(),
                                    byte_at(archive, 0)) +
               table_refusal(index, scene.archive, archive.size());
    x.status = index.cut_table_size ? 1 : 2;
    return x;
  }
  x.report =
      report_head(banner, scene.archive, archive.size(), index.entries.size());
  int ordinal = 0;
  std::map<std::string, int> writer;  // file -> the entry that wrote it last
  for (const ArchiveEntry& e : index.entries) {
    x.report += listing(e, ++ordinal);
    // Everything past the index is decided on the name's characters.
    const std::string text = name_text(e.name);
    const std::optional<std::string> path =
        model_output_path(scene.prefix.value_or(""), e.name);
    if (path && model_path_too_long(*path)) {
      x.report += "error: can't write " + text +
                  "\nerror: its path is longer than the system allows\n";
      x.status = 2;
      return x;
    }
    std::string why;
    const std::optional<std::string> file =
        path ? created_file(*path, scene, x.files, &why) : std::nullopt;
    if (!file) {
      x.report += "error: can't write " + text + "\n";
      if (!why.empty()) x.report += "error: " + why + "\n";
      x.status = 2;
      return x;
    }
    // A file this run wrote before: it is replaced, and the line says whose.
    if (const auto earlier = writer.find(*file); earlier != writer.end()) {
      char note[48];
      std::snprintf(note, sizeof note, "replaces the file of %04d ",
                    earlier->second);
      x.report += note;
    }
    writer[*file] = ordinal;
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
      x.report += "error: " + text + " is cut short (" +
                  std::to_string(held.size()) + " of " +
                  std::to_string(e.size) + " bytes)\n";
      x.status = 1;
    } else {
      x.report += ".\n";
    }
    x.files[*file] = held;
    x.written.push_back(*file);
  }
  x.report += "\ncomplete.\n";
  return x;
}

}  // namespace testing_support
