#ifndef BENCH_ARCHIVES_H_
#define BENCH_ARCHIVES_H_

// The archives the workloads divide and rebuild, made in the scratch
// directory with the project's archive builder and written as a stream, so
// that 2 GiB never sit in memory.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/options.h"

namespace bench {

struct Entry {
  std::string name;
  uint64_t offset;
  uint64_t size;
};

struct Archive {
  std::filesystem::path path;
  int type;  // 1 or 2: which program divides it
  std::vector<Entry> entries;
  uint64_t size = 0;
  std::filesystem::path list;  // "name offset size" per line, for the dd loop
};

// The bytes of all the archive's entries.
uint64_t entry_bytes(const Archive& a);

// Writes a file of `n` bytes of the pattern the archives hold; `seed` makes
// neighbouring entries differ. Ends the benchmark when it cannot be written.
void write_pattern_file(const std::filesystem::path& path, uint64_t n,
                        uint32_t seed);

// Every workload's archives, of --size MiB but for the many small ones.
struct Archives {
  Archive w1;               // Type1, 255 equal entries
  Archive w2;               // Type1, 8 entries
  Archive w3;               // Type1, 254 entries of 4 KiB and the rest
  Archive w4;               // Type2, 254 entries of 256 B and the rest
  std::vector<Archive> w5;  // --w5-archives Type1 of 20 entries of 2 KiB
  // A fiftieth as many Type1 archives of 255 entries of 4 KiB, with names in
  // code page 932 (w7) and ASCII names of the same length (w8).
  std::vector<Archive> w7;
  std::vector<Archive> w8;
};

// Makes every archive under the scratch directory's archives/.
Archives make_archives(const Options& o);

// P4's archive at `path`: 255 Type1 records of `entry` bytes that all share
// one entry (`shared`) or each have one of their own; and in `files` the 255
// files a divide gives, each edited in its last byte, no two alike.
Archive make_sharing(const std::filesystem::path& path,
                     const std::filesystem::path& files, uint64_t entry,
                     bool shared);

}  // namespace bench

#endif  // BENCH_ARCHIVES_H_
