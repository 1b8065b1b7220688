#include "type2/type2_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/fault.h"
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

// Reads the index of `bytes`, written to a file, from a position other
// than the start: the reader positions the archive itself.
common::IndexResult read_index_of(const Bytes& bytes) {
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "A.DAT", bytes);
  std::optional<common::File> archive =
      common::open_archive((scratch / "A.DAT").string());
  if (!archive) throw std::runtime_error("cannot open the archive");
  common::seek_to(*archive, 2);
  return read_type2_index(*archive, static_cast<uint32_t>(bytes.size()));
}

TEST_P(ReadType2Index, Derives) {
  const ReaderCase& c = GetParam();
  const common::IndexResult result = read_index_of(c.archive);
  EXPECT_FALSE(result.fault);
  EXPECT_EQ(result.file_count, c.table.size());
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
  cases.push_back({"EqualOffsetsGiveEmptyEntry",
                   with_size({0x02, 0x03, 0x00, 0x03, 0x00}, 10),
                   {{"SE00", 8, 0}, {"SE01", 8, 2}}});
  cases.push_back({"TableOnlyAllZero",
                   {0x02, 0, 0, 0, 0},
                   {{"SE00", 5, 0}, {"SE01", 5, 0}}});
  // The last entry ends at the archive's end, before its start: it is cut
  // short, not refused; so is an entry that reaches past the end.
  cases.push_back({"LastStartsPastEnd",
                   with_size({0x01, 0x10, 0x00}, 8),
                   {{"SE00", 19, 0xFFFFFFF5u}}});
  cases.push_back({"LastOfSeveralStartsPastEnd",
                   with_size({0x02, 0x00, 0x00, 0x10, 0x00}, 8),
                   {{"SE00", 5, 16}, {"SE01", 21, 0xFFFFFFF3u}}});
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

struct RefusedCase {
  std::string label;
  Bytes archive;
  common::Fault fault;  // as the reader gives it, without the archive's name
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class ReadType2IndexRefuses : public ::testing::TestWithParam<RefusedCase> {};

// A table that no archive holds is refused after the count line, with no
// entries: an end before a start would make an entry of nearly 4 GiB, and a
// table longer than the file holds no entry's bytes.
TEST_P(ReadType2IndexRefuses, TableNoArchiveHolds) {
  const RefusedCase& c = GetParam();
  const common::IndexResult result = read_index_of(c.archive);
  EXPECT_EQ(result.file_count, c.archive[0]);
  EXPECT_TRUE(result.table.empty());
  ASSERT_TRUE(result.fault);
  EXPECT_EQ(result.fault->format_kind, c.fault.format_kind);
  EXPECT_EQ(describe(*result.fault), describe(c.fault));
}

common::Fault end_before_start(const char* name, uint32_t start, uint32_t end) {
  common::Fault fault{common::Fault::Kind::kFormat, name};
  fault.format_kind = &NOT_TYPE2;
  fault.start = start;
  fault.end = end;
  return fault;
}

common::Fault table_cut_short(uint32_t held, uint32_t size) {
  common::Fault fault{common::Fault::Kind::kFormat, ""};
  fault.format_kind = &TABLE_CUT_SHORT;
  fault.written = held;
  fault.size = size;
  return fault;
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ReadType2IndexRefuses,
    ::testing::Values(
        // The first offset is 1, the second 0.
        RefusedCase{"FirstEndsBeforeStart",
                    with_size({0x02, 0x01, 0x00, 0x00, 0x00}, 20),
                    end_before_start("SE00", 6, 5)},
        // Equal offsets are an empty entry; the first decrease is named.
        RefusedCase{
            "LaterEndsBeforeStart",
            with_size({0x04, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x07, 0x00},
                      40),
            end_before_start("SE02", 17, 16)},
        // A file whose first byte is FF and whose bytes then fall.
        RefusedCase{"AnyFile", with_size({0xFF, 0xFF, 0xFF, 0x00, 0x10}, 8192),
                    end_before_start("SE00", 511 + 0xFFFF, 511 + 0x1000)},
        RefusedCase{"CountOnly", {0xB4}, table_cut_short(1, 361)},
        // Cut inside the second offset: the first alone is no table.
        RefusedCase{"CutInsideTable",
                    {0x05, 0x10, 0x00, 0x07},
                    table_cut_short(4, 11)}),
    [](const auto& test) { return test.param.label; });

INSTANTIATE_TEST_SUITE_P(Archives, ReadType2Index,
                         ::testing::ValuesIn(reader_cases()),
                         [](const auto& test) { return test.param.label; });

}  // namespace
}  // namespace type2
