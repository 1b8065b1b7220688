/*
 * Turns the start of an archive into a table of names, offsets and sizes. read_type1_index checks
 * the header, reads the index as one block, then cuts it into 16-byte records and passes each
 * through decode_type1_index_entry and to_archive_entry. The decoders see only bytes. The index
 * read does not seek, so it must directly follow the header read.
 */
#include "type1/type1_reader.h"

#include <algorithm>

#include "common/fault.h"
#include "common/little_endian.h"

namespace type1 {

using common::load_u16_le;
using common::load_u8;

const common::FormatFaultKind NOT_PACK = {
    "not_pack",
    "Opened as Type1, the file lacks the PACK magic.",
    [](const common::Fault&) -> std::string { return "not PACK format.\n"; },
    common::EXIT_STOPPED,
};

Type1Header decode_type1_header(std::span<const uint8_t> bytes) {
  Type1Header header;
  for (std::size_t i = 0; i < header.magic.size(); ++i) {
    header.magic[i] = load_u8(bytes, 3 + i);
  }
  header.entry_count = load_u8(bytes, 7);
  return header;
}

Type1IndexEntry decode_type1_index_entry(std::span<const uint8_t> bytes) {
  Type1IndexEntry record;
  for (std::size_t i = 0; i < 8; ++i) {
    const uint8_t c = load_u8(bytes, i);
    if (c == 0) break;
    record.name.push_back(static_cast<char>(c));
  }
  record.size_high = load_u16_le(bytes, 8);
  record.size_low = load_u16_le(bytes, 10);
  record.offset_high = load_u16_le(bytes, 12);
  record.offset_low = load_u16_le(bytes, 14);
  return record;
}

common::ArchiveEntry to_archive_entry(const Type1IndexEntry& record) {
  common::ArchiveEntry entry;
  entry.name = record.name;
  // Words 0x0001 and 0x1234 give 0x00011234, or 70196.
  entry.size = (uint32_t{record.size_high} << 16) | record.size_low;
  entry.offset = (uint32_t{record.offset_high} << 16) | record.offset_low;
  return entry;
}

common::IndexResult read_type1_index(common::File& archive,
                                     uint32_t /*archive_size*/) {
  common::IndexResult result;
  // Zeroed first, so a 7-byte file that ends in the magic passes with a count of 0.
  std::array<uint8_t, TYPE1_HEADER_SIZE> header_bytes = {};
  common::seek_to(archive, 0);
  common::read_up_to(archive, header_bytes);
  const Type1Header header = decode_type1_header(header_bytes);
  if (header.magic != TYPE1_MAGIC) {
    common::Fault fault{common::Fault::Kind::kFormat, {}};
    fault.format_kind = &NOT_PACK;
    result.fault = fault;
    return result;
  }
  result.file_count = header.entry_count;
  if (header.entry_count == 0) return result;

  // Read straight on from position 8, as one block.
  std::array<uint8_t, TYPE1_INDEX_ENTRY_SIZE* common::MAX_ENTRY_COUNT> index =
      {};
  // Only the counted records are read: a count of 2 takes 32 bytes, not the data behind them. The
  // buffer must have room for 255 records, the most a one-byte count can ask for.
  const std::span<uint8_t> block(index.data(),
                                 TYPE1_INDEX_ENTRY_SIZE * header.entry_count);
  common::read_up_to(archive, block);
  result.table.reserve(header.entry_count);
  for (std::size_t i = 0; i < header.entry_count; ++i) {
    result.table.push_back(to_archive_entry(decode_type1_index_entry(
        block.subspan(i * TYPE1_INDEX_ENTRY_SIZE, TYPE1_INDEX_ENTRY_SIZE))));
  }
  return result;
}

}  // namespace type1
