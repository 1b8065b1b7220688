#ifndef TESTING_ARCHIVE_BUILDER_H_
#define TESTING_ARCHIVE_BUILDER_H_

// Builds Type1 and Type2 archives byte by byte, for tests, fuzz seeds and the
// sample archives. Nothing here reads an archive.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// `n` bytes of a repeatable pattern that differs with `seed`, so that a copy
// from the wrong offset shows.
Bytes pattern_bytes(std::size_t n, uint32_t seed);

// Type1 pieces, for archives laid out by hand.
Bytes type1_header(uint8_t entry_count);  // bytes 0-2 are "VNT"
// The 16-byte record; `name` is cut or 0-padded to 8 bytes.
Bytes type1_record(std::string_view name, uint32_t size, uint32_t offset);

struct NamedEntry {
  std::string name;
  Bytes data;
};

// A well-formed Type1 archive: header, index, then each entry's data in
// order, straight after the index.
Bytes make_type1_archive(const std::vector<NamedEntry>& entries);

// A well-formed Type2 archive: count, offsets, then each entry's data in
// order. Every entry but the last must be shorter than 64 KiB.
Bytes make_type2_archive(const std::vector<Bytes>& entries);

// Appends `tail` to `head`.
Bytes concat(Bytes head, const Bytes& tail);

}  // namespace testing_support

#endif  // TESTING_ARCHIVE_BUILDER_H_
