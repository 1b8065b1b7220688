// Prints the entries of the archive named by its second argument as the
// format model (testing/format_model.h) reads it as the format named by the
// first, type1 or type2: "rejected" and the kind of the refusal (not_pack,
// not_type2, table_cut_short), or one line per entry with the name's
// stored bytes in hexadecimal ("-" for none), the offset and the size.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/format_model.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream in(argv[2], std::ios::binary);
  const testing_support::Bytes bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
  const std::string format = argv[1];
  const testing_support::ModelIndex index =
      testing_support::model_index(format, bytes);
  if (index.rejected) {
    std::printf("rejected not_pack\n");
    return 0;
  }
  if (index.end_before_start) {
    std::printf("rejected not_type2\n");
    return 0;
  }
  if (index.cut_table_size) {
    std::printf("rejected table_cut_short\n");
    return 0;
  }
  for (const common::ArchiveEntry& entry : index.entries) {
    std::string hex;
    for (const char c : entry.name) {
      char byte[3];
      std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(c));
      hex += byte;
    }
    std::printf("%s %lu %lu\n", hex.empty() ? "-" : hex.c_str(),
                static_cast<unsigned long>(entry.offset),
                static_cast<unsigned long>(entry.size));
  }
  return 0;
}
