#include "type2/type2_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/printers.h"
#include "testing/scratch.h"

namespace type2 {
namespace {

using common::EntryTable;
using testing_support::Bytes;

TEST(Type2OffsetTable, DecodesLittleEndianWordsAndZeroFillsMissing) {
  const Bytes bytes = {0x00, 0x00, 0x20, 0x01, 0x05};  // exact size
  const Type2OffsetTable table = decode_type2_offset_table(3, bytes);
  EXPECT_EQ(table.offsets, (std::vector<uint16_t>{0x0000, 0x0120, 0x0005}));
}

struct ReaderCase {
  std::string label;
  Bytes archive;
  EntryTable table;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.label; }

class ReadType2Index : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReadType2Index, Derives) {
  const ReaderCase& c = GetParam();
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "A.DAT", c.archive);
  std::optional<common::File> archive =
      common::open_archive((scratch / "A.DAT").string());
  ASSERT_TRUE(archive);
  common::seek_to(*archive, 2);  // the reader positions the archive itself
  common::StringConsole console;
  const common::IndexResult result = read_type2_index(
      *archive, static_cast<uint32_t>(c.archive.size()), console);
  EXPECT_FALSE(result.fault);
  EXPECT_EQ(console.text(),
            "file_count: " + std::to_string(c.table.size()) + "\n");
  EXPECT_EQ(result.table, c.table);
}

Bytes with_size(Bytes head, std::size_t size) {
  head.resize(size, 0xEE);
  return head;
}

std::vector<ReaderCase> reader_cases() {
  std::vector<ReaderCase> cases;
  cases.push_back({"WorkedExample",
                   with_size({0x03, 0x00, 0x00, 0x20, 0x01, 0x05, 0x02}, 768),
                   {{"SE00", 7, 288}, {"SE01", 295, 229}, {"SE02", 524, 244}}});
  cases.push_back({"Empty", {}, {}});
  cases.push_back({"CountZeroIgnoresRest", {0x00, 0x05, 0x00}, {}});
  cases.push_back(
      {"CountOne", with_size({0x01, 0x04, 0x00}, 20), {{"SE00", 7, 13}}});
  // Cut inside the table: the base is the archive size, 07 is a low byte.
  cases.push_back({"TableCutShort",
                   {0x05, 0x10, 0x00, 0x07},
                   {{"SE00", 20, 0xFFFFFFF7u},
                    {"SE01", 11, 0xFFFFFFF9u},
                    {"SE02", 4, 0},
                    {"SE03", 4, 0},
                    {"SE04", 4, 0}}});
  cases.push_back({"EqualOffsetsGiveEmptyEntry",
                   with_size({0x02, 0x03, 0x00, 0x03, 0x00}, 10),
                   {{"SE00", 8, 0}, {"SE01", 8, 2}}});
  cases.push_back({"TableOnlyAllZero",
                   {0x02, 0, 0, 0, 0},
                   {{"SE00", 5, 0}, {"SE01", 5, 0}}});
  cases.push_back({"LastStartsPastEnd",
                   with_size({0x01, 0x10, 0x00}, 8),
                   {{"SE00", 19, 0xFFFFFFF5u}}});
  {
    Bytes archive = {255};
    EntryTable table;
    for (uint32_t i = 0; i < 255; ++i) {
      archive.push_back(static_cast<uint8_t>(i));
      archive.push_back(0);
    }
    archive = with_size(archive, 511 + 300);
    for (uint32_t i = 0; i < 255; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "SE%02u", i);
      table.push_back({name, 511 + i, i < 254 ? 1u : 300 - 254});
    }
    cases.push_back({"FullTable", archive, table});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Archives, ReadType2Index,
                         ::testing::ValuesIn(reader_cases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace type2
