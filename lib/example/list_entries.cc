// Lists the entries of an archive of either format, reading each one.
#include <file_divider/file_divider.h>

#include <cstdio>
#include <vector>

// Returns 2 for a wrong argument count, an archive that does not open or an entry that cannot be
// read, and 0 otherwise; a cut short entry is marked but ends nothing.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list_entries ARCHIVE\n");
    return 2;
  }
  file_divider::Opened opened = file_divider::open(argv[1]);
  if (opened.error) {
    std::printf("%s\n", opened.error->message.c_str());
    return 2;
  }
  file_divider::Archive& archive = *opened.archive;
  std::printf("%s, %zu entries\n", archive.format().c_str(),
              archive.entries().size());
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    const file_divider::Entry& entry = archive.entries()[i];
    std::vector<uint8_t> bytes;
    if (const auto error = archive.read(i, bytes)) {
      std::printf("%s\n", error->message.c_str());
      return 2;
    }
    // The count is of the bytes read: an entry of 10 bytes with 4 missing shows 6.
    std::printf("%s %u bytes%s\n", entry.name.c_str(),
                static_cast<unsigned>(bytes.size()),
                entry.cut_short ? " (cut short)" : "");
  }
  return 0;
}
