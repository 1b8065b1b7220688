// The model of the rebuild on layouts worked out by hand, so that the
// model, which the packers' tests and fuzzers trust, is itself held to the
// rule and not only to the packers' agreement with it.

#include "testing/pack_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "testing/archive_builder.h"

namespace testing_support {
namespace {

struct Entry {
  std::string name;
  uint32_t offset;
  uint32_t size;
};

struct LayoutCase {
  std::string label;
  std::vector<Entry> entries;  // of a Type1 archive
  std::size_t archive_size;
  std::map<std::string, std::size_t> edits;  // file and its new size
  std::vector<uint64_t> offsets;             // in the new archive
  std::vector<bool> shared;
  uint64_t size;
};

class PackModelType1Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PackModelType1Layout, PlacesEveryEntryAsWorkedOut) {
  const LayoutCase& c = GetParam();
  Bytes archive = type1_header(static_cast<uint8_t>(c.entries.size()));
  for (const Entry& e : c.entries) {
    archive = concat(archive, type1_record(e.name, e.size, e.offset));
  }
  // Zeros between the entries, as the packer leaves them.
  archive.resize(c.archive_size, 0);
  // Each entry's bytes, where the archive holds them; one that lies past
  // the end is cut short, and its record changes in the rebuild.
  bool whole = true;
  for (const Entry& e : c.entries) {
    if (std::size_t{e.offset} + e.size > archive.size()) {
      whole = false;
      continue;
    }
    const Bytes data = pattern_bytes(e.size, e.offset);
    std::copy(data.begin(), data.end(), archive.begin() + e.offset);
  }
  PackScene scene;
  // The divider's files: each entry's bytes under its name.
  for (const Entry& e : c.entries) {
    const std::size_t from = std::min<std::size_t>(e.offset, archive.size());
    const std::size_t to =
        std::min<std::size_t>(std::size_t{e.offset} + e.size, archive.size());
    scene.files[e.name] = Bytes(archive.data() + from, archive.data() + to);
  }
  for (const auto& [name, size] : c.edits) {
    scene.files[name] = pattern_bytes(size, 9);
  }
  const ModelPack x = model_pack(PackFormat::kType1, "B\n", archive, scene);
  ASSERT_EQ(x.status, 0) << x.report;
  ASSERT_EQ(x.placements.size(), c.offsets.size());
  for (std::size_t i = 0; i < c.offsets.size(); ++i) {
    EXPECT_EQ(x.placements[i].offset, c.offsets[i]) << "entry " << i;
    EXPECT_EQ(x.placements[i].shared, c.shared[i]) << "entry " << i;
  }
  EXPECT_EQ(x.size, c.size);
  if (c.edits.empty() && whole) {
    EXPECT_EQ(rebuilt_bytes(x), archive);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PackModelType1Layout,
    ::testing::Values(
        // Aligned to 16 as both starts are; B goes first, as it starts first.
        LayoutCase{"out_of_order_unedited",
                   {{"A", 64, 5}, {"B", 48, 3}},
                   80,
                   {},
                   {64, 48},
                   {false, false},
                   80},
        LayoutCase{"later_entry_grows",
                   {{"A", 64, 5}, {"B", 48, 3}},
                   80,
                   {{"A", 20}},
                   {64, 48},
                   {false, false},
                   96},
        LayoutCase{"earlier_entry_grows",
                   {{"A", 64, 5}, {"B", 48, 3}},
                   80,
                   {{"B", 20}},
                   {80, 48},
                   {false, false},
                   96},
        // A and B share their bytes until one of them is edited.
        LayoutCase{"shared_unedited",
                   {{"A", 64, 4}, {"B", 64, 4}, {"C", 68, 4}},
                   72,
                   {},
                   {64, 64, 68},
                   {false, true, false},
                   72},
        LayoutCase{"shared_one_edited",
                   {{"A", 64, 4}, {"B", 64, 4}, {"C", 68, 4}},
                   72,
                   {{"B", 4}},
                   {64, 68, 72},
                   {false, false, false},
                   76},
        // Of entries that start together the empty one goes first, so A's
        // growth moves B alone.
        LayoutCase{"empty_entry_first_at_a_tie",
                   {{"A", 1024, 8}, {"E", 1024, 0}, {"B", 1032, 8}},
                   1040,
                   {{"A", 9}},
                   {1024, 1024, 1040},
                   {false, false, false},
                   1048},
        // An empty record at offset 0 stays there and moves nothing.
        LayoutCase{"empty_record_at_zero_stays",
                   {{"E", 0, 0}, {"A", 64, 8}},
                   72,
                   {},
                   {0, 64},
                   {false, false},
                   72},
        // A start past the original's end counts as that end: it neither
        // places nor aligns anything there.
        LayoutCase{"start_past_the_end_counts_as_the_end",
                   {{"A", 64, 8}, {"G", 1000, 4}},
                   72,
                   {},
                   {64, 72},
                   {false, false},
                   72}),
    [](const auto& test) { return test.param.label; });

TEST(PackModelType2Layout, RefusesTheFirstEntryPastSixteenBits) {
  const Bytes archive = make_type2_archive(
      {pattern_bytes(10, 1), pattern_bytes(10, 2), pattern_bytes(10, 3)});
  PackScene scene;
  scene.files["SE00"] = pattern_bytes(40000, 4);
  scene.files["SE01"] = pattern_bytes(25536, 5);
  const ModelPack x = model_pack(PackFormat::kType2, "B\n", archive, scene);
  EXPECT_EQ(x.status, 2);
  EXPECT_EQ(x.report,
            "B\nfilename: A.PAK\nfile_size: 37 bytes\nfile_count: 3\n"
            "error: SE02 does not fit the 16-bit offsets by 1 bytes\n");
  scene.files["SE01"] = pattern_bytes(25535, 5);
  EXPECT_EQ(model_pack(PackFormat::kType2, "B\n", archive, scene).status, 0);
}

Bytes text(std::string_view t) { return Bytes(t.begin(), t.end()); }

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Bytes that no entry holds, in archives worked out by hand: each stays
// where it was relative to the entries around it, and only the zero bytes
// that end a stretch, as far as fewer than the rounding after it, are
// padding that the rounding makes again.
struct KeptCase {
  std::string label;
  PackFormat format;
  Bytes archive;
  std::map<std::string, Bytes> files;  // the source directory
  Bytes rebuilt;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.label; }

class KeptBytesTest : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptBytesTest, StayBetweenTheEntriesTheyLayBetween) {
  const KeptCase& c = GetParam();
  PackScene scene;
  scene.files = c.files;
  const ModelPack x = model_pack(c.format, "B\n", c.archive, scene);
  ASSERT_EQ(x.status, 0) << x.report;
  EXPECT_EQ(rebuilt_bytes(x), c.rebuilt);
}

const Bytes kA = pattern_bytes(5, 1);
const Bytes kA7 = pattern_bytes(7, 2);
const Bytes kB = pattern_bytes(8, 3);
const Bytes kFooter = text("FOOTER12345");

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeptBytesTest,
    ::testing::Values(
        // An 11-byte footer after the last entry.
        KeptCase{
            "type1_footer_unedited",
            PackFormat::kType1,
            joined({type1_header(1), type1_record("A", 5, 24), kA, kFooter}),
            {{"A", kA}},
            joined({type1_header(1), type1_record("A", 5, 24), kA, kFooter})},
        // A grows: the footer follows it, and the end is rounded to 8 as
        // the original's size (40) was.
        KeptCase{
            "type1_footer_after_grown_entry",
            PackFormat::kType1,
            joined({type1_header(1), type1_record("A", 5, 24), kA, kFooter}),
            {{"A", kA7}},
            joined({type1_header(1), type1_record("A", 7, 24), kA7, kFooter,
                    zeros(6)})},
        // A signature between entries aligned to 8: it follows A, and B
        // is rounded up after it.
        KeptCase{
            "type1_between_entries",
            PackFormat::kType1,
            joined({type1_header(2), type1_record("A", 5, 40),
                    type1_record("B", 8, 48), kA, text("SIG"), kB}),
            {{"A", kA7}},
            joined({type1_header(2), type1_record("A", 7, 40),
                    type1_record("B", 8, 56), kA7, text("SIG"), zeros(6), kB})},
        // No entry: everything after the index stays.
        KeptCase{"type1_count_zero",
                 PackFormat::kType1,
                 joined({type1_header(0), pattern_bytes(40, 4)}),
                 {},
                 joined({type1_header(0), pattern_bytes(40, 4)})},
        // Zero bytes that end a stretch are padding only as far as fewer
        // than the rounding (2048): of the 6044 after A, 3997 stay, so
        // that B, after A grown to 3000 bytes, starts at 10240.
        KeptCase{
            "type1_long_zero_run_after_grown_entry",
            PackFormat::kType1,
            joined({type1_header(2), type1_record("A", 100, 2048),
                    type1_record("B", 10, 8192), zeros(2008),
                    pattern_bytes(100, 5), zeros(6044), pattern_bytes(10, 6)}),
            {{"A", pattern_bytes(3000, 7)}},
            joined({type1_header(2), type1_record("A", 3000, 2048),
                    type1_record("B", 10, 10240), zeros(2008),
                    pattern_bytes(3000, 7), zeros(5192),
                    pattern_bytes(10, 6)})},
        // No entry: the 2000 bytes after the count stay.
        KeptCase{"type2_count_zero",
                 PackFormat::kType2,
                 joined({Bytes{0}, pattern_bytes(2000, 8)}),
                 {},
                 joined({Bytes{0}, pattern_bytes(2000, 8)})},
        // Bytes between the table and the first entry stay before it, and
        // the offsets count them.
        KeptCase{"type2_lead_before_first_entry",
                 PackFormat::kType2,
                 joined({Bytes{2, 4, 0, 9, 0}, text("LEAD"), kA, kB}),
                 {{"SE00", kA7}},
                 joined({Bytes{2, 4, 0, 11, 0}, text("LEAD"), kA7, kB})}),
    [](const auto& test) { return test.param.label; });

}  // namespace
}  // namespace testing_support
