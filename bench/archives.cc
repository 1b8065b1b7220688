#include "bench/archives.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <tuple>

#include "testing/archive_builder.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;

// Writes an archive as a stream: bytes as given, then pattern data. finish()
// closes it; a writer left without finish() closes its file quietly.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(const fs::path& path)
      : file_(std::fopen(path.c_str(), "wb")), path_(path) {
    if (file_ == nullptr) fail("cannot create " + path.string());
  }
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;
  ~ArchiveWriter() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // Ends the benchmark when the file cannot be written out.
  void finish() {
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) fail("cannot write " + path_.string());
  }
  void put(const Bytes& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      fail("cannot write " + path_.string());
    }
  }
  // `n` bytes of pattern; `seed` makes neighbouring entries differ.
  void put_pattern(uint64_t n, uint32_t seed) {
    static const std::vector<Bytes> blocks = [] {
      std::vector<Bytes> b;
      for (uint32_t s = 0; s < 7; ++s) {
        b.push_back(testing_support::pattern_bytes(kMiB, s + 1));
      }
      return b;
    }();
    const Bytes& block = blocks[seed % blocks.size()];
    while (n > 0) {
      const std::size_t k =
          static_cast<std::size_t>(std::min<uint64_t>(n, kMiB));
      if (std::fwrite(block.data(), 1, k, file_) != k) {
        fail("cannot write " + path_.string());
      }
      n -= k;
    }
  }

 private:
  std::FILE* file_;
  fs::path path_;
};

void write_list(Archive& a) {
  a.list = a.path.string() + ".list";
  std::ofstream out(a.list);
  for (const Entry& e : a.entries) {
    out << e.name << ' ' << e.offset << ' ' << e.size << '\n';
  }
  if (!out) fail("cannot write " + a.list.string());
}

std::string entry_name(const char* stem, std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%03zu", stem, i);
  return name;
}

// A Type1 archive of entries with the given sizes, laid out in order straight
// after the index, named `names` when given and E000, E001, ... otherwise.
Archive make_type1(const fs::path& path, const std::vector<uint64_t>& sizes,
                   const std::vector<std::string>& names = {}) {
  Archive a{path, 1, {}, 0, {}};
  uint64_t offset = 8 + 16 * sizes.size();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    a.entries.push_back(
        {names.empty() ? entry_name("E", i) : names[i], offset, sizes[i]});
    offset += sizes[i];
  }
  a.size = offset;
  ArchiveWriter out(path);
  out.put(testing_support::type1_header(static_cast<uint8_t>(sizes.size())));
  for (const Entry& e : a.entries) {
    out.put(testing_support::type1_record(e.name, static_cast<uint32_t>(e.size),
                                          static_cast<uint32_t>(e.offset)));
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    out.put_pattern(sizes[i], static_cast<uint32_t>(i));
  }
  out.finish();
  write_list(a);
  return a;
}

// A Type2 archive of `small_count` entries of `small_size` bytes, then a last
// entry that holds the rest up to `total` bytes.
Archive make_type2(const fs::path& path, std::size_t small_count,
                   uint64_t small_size, uint64_t total) {
  std::vector<Bytes> entries;
  for (uint32_t i = 0; i < small_count; ++i) {
    entries.push_back(testing_support::pattern_bytes(small_size, i + 1));
  }
  entries.push_back({});  // the last entry runs to the end of the archive
  const Bytes head = testing_support::make_type2_archive(entries);
  Archive a{path, 2, {}, total, {}};
  const uint64_t base = 1 + 2 * entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "SE%02zu", i);
    const uint64_t start = base + i * small_size;
    a.entries.push_back(
        {name, start, i + 1 < entries.size() ? small_size : total - start});
  }
  ArchiveWriter out(path);
  out.put(head);
  out.put_pattern(total - head.size(), 3);
  out.finish();
  write_list(a);
  return a;
}

// 255 different names of 8 bytes. Japanese ones are stored as the games
// store them, in code page 932: two katakana (ア to ヶ, among them ソ, whose
// second byte is 0x5C) and ".DAT"; the others are N000.DAT to N254.DAT.
std::vector<std::string> names_of_255(bool japanese) {
  std::vector<std::string> katakana;  // lead byte 83, trail bytes 40 to 96
  for (int trail = 0x40; trail <= 0x96; ++trail) {
    if (trail != 0x7F) katakana.push_back({'\x83', static_cast<char>(trail)});
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 255; ++i) {
    names.push_back(japanese ? katakana[i % katakana.size()] +
                                   katakana[i / katakana.size()] + ".DAT"
                             : entry_name("N", i) + ".DAT");
  }
  return names;
}

Archive make_small_type1(const fs::path& path, uint32_t seed) {
  std::vector<testing_support::NamedEntry> entries;
  Archive a{path, 1, {}, 0, {}};
  uint64_t offset = 8 + 16 * 20;
  for (uint32_t i = 0; i < 20; ++i) {
    entries.push_back({entry_name("S", i),
                       testing_support::pattern_bytes(2048, seed * 20 + i)});
    a.entries.push_back({entries.back().name, offset, 2048});
    offset += 2048;
  }
  a.size = offset;
  ArchiveWriter out(path);
  out.put(testing_support::make_type1_archive(entries));
  out.finish();
  write_list(a);
  return a;
}

}  // namespace

uint64_t entry_bytes(const Archive& a) {
  uint64_t total = 0;
  for (const Entry& e : a.entries) total += e.size;
  return total;
}

uint64_t type1_alignment(const Archive& a) {
  uint64_t alignment = 2048;
  for (const Entry& e : a.entries) {
    while (e.size > 0 && e.offset % alignment != 0) alignment /= 2;
  }
  return alignment;
}

void write_pattern_file(const fs::path& path, uint64_t n, uint32_t seed) {
  ArchiveWriter out(path);
  out.put_pattern(n, seed);
  out.finish();
}

Archives make_archives(const Options& o) {
  std::cerr << "bench: making archives of " << o.size_mib << " MiB in "
            << o.scratch << "\n";
  const uint64_t total = o.size_mib * kMiB;
  const fs::path dir = o.scratch / "archives";
  Archives a;
  a.w1 = make_type1(dir / "W1.PAK",
                    std::vector<uint64_t>(255, (total - 4088) / 255));
  a.w2 =
      make_type1(dir / "W2.PAK", std::vector<uint64_t>(8, (total - 136) / 8));
  std::vector<uint64_t> w3_sizes(254, 4096);
  w3_sizes.push_back(total - 4088 - 254 * 4096);
  a.w3 = make_type1(dir / "W3.PAK", w3_sizes);
  // Type2 offsets are 16 bits wide, so 254 entries before the last one can be
  // at most 258 bytes each; 256 is the largest round size that fits.
  a.w4 = make_type2(dir / "W4.DAT", 254, 256, total);
  fs::create_directories(dir / "W5");
  for (int i = 0; i < o.w5_archives; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "A%04d.PAK", i);
    a.w5.push_back(
        make_small_type1(dir / "W5" / name, static_cast<uint32_t>(i)));
  }
  // Names decoded from code page 932 beside ASCII ones, on archives that
  // are mostly names: 255 entries of 4 KiB each, in a fiftieth as many
  // archives as W5 divides.
  const int named_archives = std::max(1, o.w5_archives / 50);
  for (const auto& [id, japanese, archives] :
       {std::tuple{"W7", true, &a.w7}, std::tuple{"W8", false, &a.w8}}) {
    fs::create_directories(dir / id);
    for (int i = 0; i < named_archives; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "N%04d.PAK", i);
      archives->push_back(make_type1(dir / id / name,
                                     std::vector<uint64_t>(255, 4096),
                                     names_of_255(japanese)));
    }
  }
  return a;
}

Archive make_sharing(const fs::path& path, const fs::path& files,
                     uint64_t entry, bool shared) {
  constexpr std::size_t kRecords = 255;
  Archive a{path, 1, {}, 0, {}};
  const uint64_t head = 8 + 16 * kRecords;
  for (std::size_t i = 0; i < kRecords; ++i) {
    a.entries.push_back(
        {entry_name("E", i), shared ? head : head + i * entry, entry});
  }
  a.size = head + (shared ? 1 : kRecords) * entry;
  ArchiveWriter out(path);
  out.put(testing_support::type1_header(kRecords));
  for (const Entry& e : a.entries) {
    out.put(testing_support::type1_record(e.name, static_cast<uint32_t>(e.size),
                                          static_cast<uint32_t>(e.offset)));
  }
  for (std::size_t i = 0; i < (shared ? 1 : kRecords); ++i) {
    out.put_pattern(entry, 3);
  }
  out.finish();
  // The last byte as put_pattern(entry, 3) puts it; each file's differs.
  const uint8_t last =
      testing_support::pattern_bytes(kMiB, 4)[(entry - 1) % kMiB];
  fs::create_directories(files);
  for (std::size_t i = 0; i < kRecords; ++i) {
    ArchiveWriter file(files / a.entries[i].name);
    file.put_pattern(entry - 1, 3);
    file.put({static_cast<uint8_t>(last + 1 + i)});
    file.finish();
  }
  write_list(a);
  return a;
}

}  // namespace bench
