/*
 * Checks the Type1 index decoding at two levels. Two tests hand raw bytes to the record decoder;
 * the parameterized one writes each archive from reader_cases to a scratch file, opens it and
 * compares what read_type1_index returns. Expected entries are written as name, offset, size,
 * while type1_record takes name, size, offset, so the numbers swap places between a case's archive
 * and its table.
 */
#include "type1/type1_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/printers.h"
#include "testing/scratch.h"

namespace type1 {
namespace {

using common::ArchiveEntry;
using common::EntryTable;
using testing_support::Bytes;
using testing_support::concat;
using testing_support::type1_header;
using testing_support::type1_record;

TEST(Type1IndexEntry, DecodesHighWordFirst) {
  // Exact-size heap buffer, so a sanitizer sees any read past the record.
  const Bytes record = {0x4D, 0x41, 0x50, 0x2E, 0x44, 0x41, 0x54, 0x00,
                        0x01, 0x00, 0x34, 0x12, 0x02, 0x00, 0x10, 0x00};
  const Type1IndexEntry decoded = decode_type1_index_entry(record);
  EXPECT_EQ(decoded.name, "MAP.DAT");
  // Size words 0x0001 and 0x1234 make 0x11234; offset words 0x0002 and 0x0010 make 0x20010.
  EXPECT_EQ(to_archive_entry(decoded),
            (ArchiveEntry{"MAP.DAT", 0x20010, 0x11234}));
}

TEST(Type1IndexEntry, MissingBytesReadAsZero) {
  // Eleven bytes: the cut falls inside the low size word, whose present byte 0x09 still counts,
  // giving 0x0009 under a high word of 0x0007. The offset is missing whole.
  const Bytes cut = {'A', 'B', 0, 0, 0, 0, 0, 0, 0x07, 0x00, 0x09};
  EXPECT_EQ(to_archive_entry(decode_type1_index_entry(cut)),
            (ArchiveEntry{"AB", 0, 0x00070009}));
  EXPECT_EQ(to_archive_entry(decode_type1_index_entry(Bytes())),
            (ArchiveEntry{"", 0, 0}));
}

// For a rejected case the table stays empty; otherwise its length is also the expected file_count.
struct ReaderCase {
  std::string label;
  Bytes archive;
  bool rejected;
  EntryTable table;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.label; }

class ReadType1Index : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReadType1Index, Decodes) {
  const ReaderCase& c = GetParam();
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "A.PAK", c.archive);
  std::optional<common::File> archive =
      common::open_archive((scratch / "A.PAK").string());
  ASSERT_TRUE(archive);
  common::seek_to(*archive, 3);  // the reader positions the archive itself
  const common::IndexResult result =
      read_type1_index(*archive, static_cast<uint32_t>(c.archive.size()));
  if (c.rejected) {
    ASSERT_TRUE(result.fault);
    EXPECT_EQ(result.fault->kind, common::Fault::Kind::kFormat);
    EXPECT_EQ(result.fault->format_kind, &NOT_PACK);
    EXPECT_FALSE(result.file_count);
    EXPECT_TRUE(result.table.empty());
    return;
  }
  EXPECT_FALSE(result.fault);
  EXPECT_EQ(result.file_count, c.table.size());
  EXPECT_EQ(result.table, c.table);
}

// A view made from a literal ends at its first 0 byte, so this suits only contents without one.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::vector<ReaderCase> reader_cases() {
  std::vector<ReaderCase> cases;
  cases.push_back(
      {"ThreeRecordsAnyLeadBytes",
       concat(concat(concat(Bytes{0xFF, 0x00, 0x7A, 'P', 'A', 'C', 'K', 3},
                            type1_record("ONE", 1, 100)),
                     type1_record("TWO", 2, 200)),
              type1_record("ONE", 3, 300)),
       false,
       {{"ONE", 100, 1}, {"TWO", 200, 2}, {"ONE", 300, 3}}});
  cases.push_back({"LowerCaseMagic", bytes_of("VNTpack\x01"), true, {}});
  // The magic starts at byte 2, so bytes 3-6 hold "ACK" and 0x01.
  cases.push_back({"ShiftedMagic", bytes_of("VNPACK\x01\x01"), true, {}});
  cases.push_back({"Empty", {}, true, {}});
  cases.push_back({"SixBytes", bytes_of("VNTPAC"), true, {}});
  // The magic is whole and the absent count reads as 0, so this is an empty archive, not a fault.
  cases.push_back({"SevenBytesEndingInMagic", bytes_of("VNTPACK"), false, {}});
  cases.push_back({"CountZeroReadsNoIndex",
                   concat(type1_header(0), type1_record("X", 1, 1)),
                   false,
                   {}});
  cases.push_back(
      {"EightBytesCountTwo", type1_header(2), false, {{"", 0, 0}, {"", 0, 0}}});
  cases.push_back({"EightLetterName",
                   concat(type1_header(1), type1_record("ABCDEFGH", 0x4142, 7)),
                   false,
                   {{"ABCDEFGH", 7, 0x4142}}});
  {
    Bytes record = type1_record("AB", 5, 6);
    record[3] = 'Z';  // after the terminator: ignored
    cases.push_back({"NameEndsAtFirstZero",
                     concat(type1_header(1), record),
                     false,
                     {{"AB", 6, 5}}});
  }
  cases.push_back({"AllZeroName",
                   concat(type1_header(1), type1_record("", 9, 9)),
                   false,
                   {{"", 9, 9}}});
  cases.push_back({"HighBytesKept",
                   concat(type1_header(1), type1_record("\x82\xA0\xFF", 1, 2)),
                   false,
                   {{"\x82\xA0\xFF", 2, 1}}});
  {
    Bytes archive = concat(type1_header(1), type1_record("W", 0, 0));
    const Bytes size_bytes = {0x01, 0x00, 0x34, 0x12};
    // Position 16 is the size field of the first record: 8 header bytes plus 8 name bytes.
    // Spelling the bytes out keeps this case independent of the word order type1_record writes.
    std::copy(size_bytes.begin(), size_bytes.end(), archive.begin() + 16);
    cases.push_back({"SizeWordsHighFirst", archive, false, {{"W", 0, 70196}}});
  }
  // 0xFFFFF000 + 0x2000 passes 32 bits; the reader adds nothing up and returns both numbers as
  // stored.
  cases.push_back(
      {"EndMayWrap",
       concat(type1_header(1), type1_record("W", 0x2000, 0xFFFFF000u)),
       false,
       {{"W", 0xFFFFF000u, 0x2000}}});
  {
    // Second record cut after its name and first size word.
    Bytes archive = concat(concat(type1_header(3), type1_record("A", 1, 2)),
                           type1_record("B", 0x00050006, 7));
    // Leaves 34 bytes: the second record starts at 24 and keeps 10 of its 16, so its low size word
    // and offset read as 0. The third has no bytes at all, yet still gets an entry.
    archive.resize(archive.size() - 6);
    cases.push_back({"IndexCutShort",
                     archive,
                     false,
                     {{"A", 2, 1}, {"B", 0, 0x00050000}, {"", 0, 0}}});
  }
  {
    Bytes archive = type1_header(255);
    EntryTable table;
    for (uint32_t i = 0; i < 255; ++i) {
      const std::string name = "N" + std::to_string(i);
      // Multiplying by 65537 puts i into both offset words: entry 2 lies at 0x00020002.
      archive = concat(archive, type1_record(name, i * 3, i * 65537));
      table.push_back({name, i * 65537, i * 3});
    }
    cases.push_back({"FullIndex", archive, false, table});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Archives, ReadType1Index,
                         ::testing::ValuesIn(reader_cases()),
                         [](const auto& test) { return test.param.label; });

}  // namespace
}  // namespace type1
