/*
 * Turns the head of an archive into named byte ranges, or into a fault saying why its table cannot
 * be used. read_type2_index does the file access and checks the order of the offsets before
 * derive_type2_entries subtracts them, since that function checks nothing itself. A fault points
 * to one of the two kinds defined here, whose describe function prints fields that the reader must
 * have filled in.
 */
#include "type2/type2_reader.h"

#include <array>
#include <string>
#include <utility>

#include "common/console.h"
#include "common/little_endian.h"
#include "common/string_printf.h"

namespace type2 {
namespace {

// The name of the entry at 0-based position `i`.
std::string entry_name(std::size_t i) {
  return common::string_printf("SE%02u", static_cast<unsigned>(i));
}

// The casts make the arguments match %lX, whatever type the platform uses for 32-bit values.
std::string describe_not_type2(const common::Fault& fault) {
  return common::string_printf(
      "error: %s is not a Type2 archive: the end of %s (%08lX) lies "
      "before its start (%08lX)\n",
      fault.path.c_str(), fault.subject.c_str(),
      static_cast<unsigned long>(fault.end),
      static_cast<unsigned long>(fault.start));
}

std::string describe_table_cut_short(const common::Fault& fault) {
  return common::string_printf(
      "error: the offset table of %s is cut short (%lu of %lu bytes)\n",
      fault.path.c_str(), static_cast<unsigned long>(fault.written),
      static_cast<unsigned long>(fault.size));
}

// A fault of `kind` from the reader.
common::Fault format_fault(const common::FormatFaultKind& kind,
                           std::string subject) {
  common::Fault fault{common::Fault::Kind::kFormat, std::move(subject)};
  // Only the address is kept, so `kind` must outlive the fault; the namespace-level constants
  // below do.
  fault.format_kind = &kind;
  return fault;
}

}  // namespace

const common::FormatFaultKind NOT_TYPE2 = {
    "not_type2",
    "Opened as Type2, the file's table is one no archive holds: an entry "
    "ends before it starts.",
    describe_not_type2,
    common::EXIT_STOPPED,
};

const common::FormatFaultKind TABLE_CUT_SHORT = {
    "table_cut_short",
    "Opened as Type2, the file is shorter than its own offset table.",
    describe_table_cut_short,
    common::EXIT_CUT_SHORT,
};

Type2OffsetTable decode_type2_offset_table(uint8_t entry_count,
                                           std::span<const uint8_t> bytes) {
  Type2OffsetTable table;
  table.offsets.reserve(entry_count);
  for (std::size_t i = 0; i < entry_count; ++i) {
    table.offsets.push_back(common::load_u16_le(bytes, 2 * i));
  }
  return table;
}

common::EntryTable derive_type2_entries(const Type2OffsetTable& table,
                                        uint32_t base, uint32_t archive_size) {
  common::EntryTable entries;
  entries.reserve(table.offsets.size());
  for (std::size_t i = 0; i < table.offsets.size(); ++i) {
    // Cannot overflow: base is at most 511 and an offset at most 65535.
    const uint32_t start = base + table.offsets[i];
    const uint32_t end = i + 1 < table.offsets.size()
                             ? base + table.offsets[i + 1]
                             : archive_size;
    // With base 7, offsets 0, 288 and 517 and 768 bytes, SE01 starts at 295 and has 524 - 295 =
    // 229 bytes; SE02 has 768 - 524 = 244.
    entries.push_back({entry_name(i), start, end - start});
  }
  return entries;
}

common::IndexResult read_type2_index(common::File& archive,
                                     uint32_t archive_size) {
  common::IndexResult result;
  std::array<uint8_t, 1> count = {};
  common::seek_to(archive, 0);
  // The result is not needed: an empty archive leaves the count at its initial 0 and returns below
  // without a fault.
  common::read_up_to(archive, count);
  result.file_count = count[0];
  if (count[0] == 0) return result;

  std::array<uint8_t, 2 * common::MAX_ENTRY_COUNT> bytes = {};
  const std::span<uint8_t> block(bytes.data(), 2 * std::size_t{count[0]});
  const std::size_t delivered = common::read_up_to(archive, block);
  if (delivered < block.size()) {
    common::Fault fault = format_fault(TABLE_CUT_SHORT, "");
    // Both figures include the count byte: a 4-byte file with count 5 gives 4 of 11.
    fault.written = static_cast<uint32_t>(1 + delivered);
    fault.size = static_cast<uint32_t>(1 + block.size());
    result.fault = fault;
    return result;
  }
  const auto base = static_cast<uint32_t>(1 + block.size());
  const Type2OffsetTable table = decode_type2_offset_table(count[0], block);
  // Equal offsets pass as an empty entry. The last entry has no successor to compare, so its start
  // is not checked against archive_size.
  for (std::size_t i = 0; i + 1 < table.offsets.size(); ++i) {
    if (table.offsets[i + 1] < table.offsets[i]) {
      common::Fault fault = format_fault(NOT_TYPE2, entry_name(i));
      fault.start = base + table.offsets[i];
      fault.end = base + table.offsets[i + 1];
      result.fault = fault;
      return result;
    }
  }
  result.table = derive_type2_entries(table, base, archive_size);
  return result;
}

}  // namespace type2
