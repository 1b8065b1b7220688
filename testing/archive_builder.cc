/*
 * Lays out test archives as byte vectors and makes patterned data to fill them. Both archive
 * makers write an index worked out from the entry sizes alone, then append the data in the same
 * order, so the two loops must stay in step. Type1 offsets count from the start of the archive,
 * Type2 offsets from the end of the offset table.
 */
#include "testing/archive_builder.h"

#include <stdexcept>

namespace testing_support {
namespace {

void put_u16_le(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

Bytes pattern_bytes(std::size_t n, uint32_t seed) {
  Bytes out(n);
  // The + 1 turns seed 0 into state 1; from state 0 the xorshift steps yield only zeros.
  uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(x);
  }
  return out;
}

Bytes type1_header(uint8_t entry_count) {
  return {'V', 'N', 'T', 'P', 'A', 'C', 'K', entry_count};
}

Bytes type1_record(std::string_view name, uint32_t size, uint32_t offset) {
  Bytes out(8, 0);
  for (std::size_t i = 0; i < name.size() && i < 8; ++i) {
    out[i] = static_cast<uint8_t>(name[i]);
  }
  // High word first, each word little-endian: size 0x00012345 becomes 01 00 45 23.
  put_u16_le(out, static_cast<uint16_t>(size >> 16));
  put_u16_le(out, static_cast<uint16_t>(size));
  put_u16_le(out, static_cast<uint16_t>(offset >> 16));
  put_u16_le(out, static_cast<uint16_t>(offset));
  return out;
}

Bytes make_type1_archive(const std::vector<NamedEntry>& entries) {
  if (entries.size() > 255) throw std::invalid_argument("too many entries");
  Bytes out = type1_header(static_cast<uint8_t>(entries.size()));
  // With two entries the first data starts at 8 + 16 * 2 = 40.
  uint64_t offset = 8 + 16 * entries.size();
  for (const NamedEntry& e : entries) {
    out = concat(std::move(out),
                 type1_record(e.name, static_cast<uint32_t>(e.data.size()),
                              static_cast<uint32_t>(offset)));
    offset += e.data.size();
  }
  for (const NamedEntry& e : entries) out = concat(std::move(out), e.data);
  return out;
}

Bytes make_type2_archive(const std::vector<Bytes>& entries) {
  if (entries.size() > 255) throw std::invalid_argument("too many entries");
  Bytes out = {static_cast<uint8_t>(entries.size())};
  uint32_t offset = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Tested before this entry's size is added, so the last entry's size is not limited; sizes 3
    // and 5 give offsets 0 and 3.
    if (offset > 0xFFFF) throw std::invalid_argument("offset past 64 KiB");
    put_u16_le(out, static_cast<uint16_t>(offset));
    offset += static_cast<uint32_t>(entries[i].size());
  }
  for (const Bytes& e : entries) out = concat(std::move(out), e);
  return out;
}

Bytes concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace testing_support
