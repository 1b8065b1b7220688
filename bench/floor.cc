// The floor of the dividers' copy pattern: the same table, one create per
// entry, one seek per entry and the same 32 KiB reads and writes through one
// buffer, with no report and no checks. What a divider costs above this is
// the price of its report, its marks and its checks.
//
//   bench_floor TYPE ARCHIVE PREFIX [--marks]
//
// With --marks it also writes one "." per full block to standard output,
// each with its own write, as the dividers do: the difference shows what the
// marks cost.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/entry_table.h"
#include "divider/extract.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const bool marks = argc == 5 && std::string(argv[4]) == "--marks";
  std::optional<common::File> archive = common::open_archive(argv[2]);
  if (!archive) return 2;
  const std::optional<common::EntryTable> table =
      bench::read_entry_table(std::atoi(argv[1]), *archive);
  if (!table) return 2;

  const int in = static_cast<int>(archive->handle());
  const std::string prefix = argv[3];
  std::vector<char> buffer(divider::COPY_CHUNK_SIZE);
  for (const common::ArchiveEntry& entry : *table) {
    const int out = ::open((prefix + entry.name).c_str(),
                           O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ::lseek(in, entry.offset, SEEK_SET);
    uint32_t remaining = entry.size;
    while (remaining > 0) {
      const std::size_t n =
          std::min<std::size_t>(remaining, divider::COPY_CHUNK_SIZE);
      if (::read(in, buffer.data(), n) != static_cast<ssize_t>(n)) return 1;
      if (::write(out, buffer.data(), n) != static_cast<ssize_t>(n)) return 1;
      remaining -= static_cast<uint32_t>(n);
      if (marks && remaining > 0 && ::write(STDOUT_FILENO, ".", 1) != 1) {
        return 1;
      }
    }
    ::close(out);
  }
  return 0;
}
