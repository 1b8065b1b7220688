// What a user might write without the dividers: stdio with its default
// buffering, 32 KiB fread and fwrite per block.
//
//   bench_stdio TYPE ARCHIVE PREFIX

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/entry_table.h"
#include "divider/extract.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::optional<common::EntryTable> table;
  if (std::optional<common::File> archive = common::open_archive(argv[2])) {
    table = bench::read_entry_table(std::atoi(argv[1]), *archive);
  }
  // Empty both when the archive did not open and when its table could not be read.
  if (!table) return 2;

  std::FILE* in = std::fopen(argv[2], "rb");
  if (in == nullptr) return 2;
  const std::string prefix = argv[3];
  std::vector<char> buffer(divider::COPY_CHUNK_SIZE);
  for (const common::ArchiveEntry& entry : *table) {
    std::FILE* out = std::fopen((prefix + entry.name).c_str(), "wb");
    if (out == nullptr) return 2;
    // Each entry is found by its own offset, so the table's order need not be the order in the
    // archive.
    std::fseek(in, static_cast<long>(entry.offset), SEEK_SET);
    uint32_t remaining = entry.size;
    while (remaining > 0) {
      // With 32 KiB blocks, an entry of 70000 bytes goes as 32768, 32768 and 4464; one of 0 bytes
      // leaves an empty file.
      const std::size_t n =
          std::min<std::size_t>(remaining, divider::COPY_CHUNK_SIZE);
      if (std::fread(buffer.data(), 1, n, in) != n) return 1;
      if (std::fwrite(buffer.data(), 1, n, out) != n) return 1;
      remaining -= static_cast<uint32_t>(n);
    }
    // fclose writes out what stdio still buffers, so a failed write may show only here.
    if (std::fclose(out) != 0) return 1;
  }
  std::fclose(in);
  return 0;
}
