// Round trips through TRNCUT2's and TRNPACK2's runs, in process: what a
// rebuild gives back and divides into, and where 16-bit offsets end.

#include "type2/type2_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/console.h"
#include "common/string_printf.h"
#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/round_trip.h"
#include "type2/trncut2_profile.h"
#include "type2/trnpack2_profile.h"

namespace type2 {
namespace {

using testing_support::Bytes;
using testing_support::pattern_bytes;
using testing_support::RoundTrip;

// A well-formed archive: entries back to back to the end, from the table's
// end or, for every third seed, after bytes that no entry holds (all of
// the archive after the count when there are no entries).
Bytes well_formed_archive(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> entries(rng() % 12);
  for (uint32_t i = 0; i < entries.size(); ++i) {
    entries[i] = pattern_bytes(rng() % 3 == 0 ? 0 : rng() % 3000, seed + i);
  }
  Bytes archive = testing_support::make_type2_archive(entries);
  if (seed % 3 != 0) return archive;
  Bytes lead = pattern_bytes(1 + rng() % 2000, ~seed);
  if (rng() % 2 == 0) lead.resize(lead.size() + rng() % 100, 0);
  const std::size_t base = 1 + 2 * entries.size();
  archive.insert(archive.begin() + static_cast<std::ptrdiff_t>(base),
                 lead.begin(), lead.end());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t old_offset =
        std::size_t{archive[1 + 2 * i]} | std::size_t{archive[2 + 2 * i]} << 8;
    const auto offset = static_cast<uint16_t>(old_offset + lead.size());
    archive[1 + 2 * i] = static_cast<uint8_t>(offset & 0xFF);
    archive[2 + 2 * i] = static_cast<uint8_t>(offset >> 8);
  }
  return archive;
}

// Any bytes at all: offsets that decrease, point past the end, or a table
// cut short. For every other seed the offsets are put in ascending order,
// so that the archive is read, whatever they point at.
Bytes any_archive(uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes archive = pattern_bytes(1 + rng() % 700, seed);
  archive[0] = static_cast<uint8_t>(rng() % 40);
  const std::size_t table_end = 1 + 2 * std::size_t{archive[0]};
  if (seed % 2 == 1 && archive.size() >= table_end) {
    std::vector<uint16_t> offsets;
    for (std::size_t at = 1; at < table_end; at += 2) {
      offsets.push_back(
          static_cast<uint16_t>(archive[at] | archive[at + 1] << 8));
    }
    std::sort(offsets.begin(), offsets.end());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      archive[1 + 2 * i] = static_cast<uint8_t>(offsets[i] & 0xFF);
      archive[2 + 2 * i] = static_cast<uint8_t>(offsets[i] >> 8);
    }
  }
  return archive;
}

RoundTrip pack_type2(const Bytes& archive,
                     const std::map<std::string, std::optional<Bytes>>& edits) {
  return testing_support::divide_edit_pack(TRNCUT2_PROFILE, TRNPACK2_PROFILE,
                                           archive, {}, edits);
}

// The offset the last entry gets when the files are packed in table order.
std::size_t last_offset(const testing_support::FileMap& files) {
  std::size_t offset = 0;
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (std::next(it) != files.end()) offset += it->second.size();
  }
  return offset;
}

TEST(Type2Writer, UntouchedRebuildOfWellFormedArchiveIsIdentical) {
  for (uint32_t seed = 0; seed < 200; ++seed) {
    const Bytes archive = well_formed_archive(seed);
    const RoundTrip trip = pack_type2(archive, {});
    ASSERT_EQ(trip.status, 0) << "seed " << seed << "\n" << trip.report;
    ASSERT_EQ(trip.rebuilt, archive) << "seed " << seed;
  }
}

TEST(Type2Writer, RebuildOfAnyArchiveDividesIntoTheSameFiles) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    const Bytes archive = any_archive(seed);
    const RoundTrip trip = pack_type2(archive, {});
#ifndef _WIN32
    ASSERT_NO_FATAL_FAILURE(testing_support::expect_as_modelled(
        testing_support::PackFormat::kType2, TRNPACK2_PROFILE, archive, trip))
        << "seed " << seed;
#endif
    if (testing_support::refuses_archive(
            testing_support::model_type2_index(archive))) {
      // A table no archive holds: the packer reads the index as the
      // divider does, and refuses it too.
      EXPECT_EQ(trip.status, 2) << "seed " << seed;
      ASSERT_FALSE(trip.rebuilt);
      continue;
    }
    if (last_offset(trip.original.files) > TYPE2_MAX_OFFSET) {
      // Entries that reach past the end hold the rest of the archive each;
      // together they may not fit.
      EXPECT_EQ(trip.status, 2) << "seed " << seed;
      EXPECT_NE(trip.report.find("does not fit the 16-bit offsets"),
                std::string::npos)
          << trip.report;
      ASSERT_FALSE(trip.rebuilt);
      continue;
    }
    ASSERT_EQ(trip.status, 0) << "seed " << seed << "\n" << trip.report;
    ASSERT_TRUE(trip.rebuilt);
    // Whole entries come back at their places, with the bytes before them.
    const common::EntryTable& table =
        testing_support::model_type2_index(archive).entries;
    if (std::all_of(table.begin(), table.end(), [&](const auto& e) {
          return uint64_t{e.offset} + e.size <= archive.size();
        })) {
      EXPECT_EQ(*trip.rebuilt, archive) << "seed " << seed;
    }
    const auto again =
        testing_support::divide_bytes(TRNCUT2_PROFILE, *trip.rebuilt, {});
    EXPECT_EQ(again.status, 0) << "seed " << seed;
    ASSERT_EQ(again.files, trip.original.files) << "seed " << seed;
  }
}

TEST(Type2Writer, EditedFilesComeBackFromTheRebuild) {
  for (uint32_t seed = 0; seed < 200; ++seed) {
    ASSERT_NO_FATAL_FAILURE(testing_support::expect_edits_come_back(
        TRNCUT2_PROFILE, TRNPACK2_PROFILE, testing_support::PackFormat::kType2,
        well_formed_archive(seed), {}, seed));
  }
}

struct OverflowCase {
  std::string label;
  std::vector<std::size_t> sizes;  // of the replacements, in table order
  std::string error;               // the line that stops the run, or ""
};

void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.label; }

class Type2Overflow : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(Type2Overflow, StopsBeforeWritingAtTheFirstEntryPastTheOffsets) {
  const OverflowCase& c = GetParam();
  std::map<std::string, std::optional<Bytes>> edits;
  for (uint32_t i = 0; i < c.sizes.size(); ++i) {
    edits[common::string_printf("SE%02u", static_cast<unsigned>(i))] =
        pattern_bytes(c.sizes[i], i);
  }
  const Bytes archive = testing_support::make_type2_archive(
      std::vector<Bytes>(c.sizes.size(), Bytes{1, 2, 3}));
  const RoundTrip trip = pack_type2(archive, edits);
  if (c.error.empty()) {
    EXPECT_EQ(trip.status, 0) << trip.report;
    ASSERT_TRUE(trip.rebuilt);
    std::size_t total = 1 + 2 * c.sizes.size();
    for (const std::size_t size : c.sizes) total += size;
    EXPECT_EQ(trip.rebuilt->size(), total);
    return;
  }
  EXPECT_EQ(trip.status, 2);
  const std::string tail =
      "file_count: " + std::to_string(c.sizes.size()) + "\n" + c.error + "\n";
  ASSERT_GE(trip.report.size(), tail.size());
  EXPECT_EQ(trip.report.substr(trip.report.size() - tail.size()), tail);
  EXPECT_FALSE(trip.rebuilt);
  // Nothing but the archive and the divided files: no temporary file.
  for (const std::string& name : trip.left) {
    EXPECT_TRUE(name == "A.PAK" || name.starts_with("out/")) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Type2Overflow,
    ::testing::Values(
        OverflowCase{"LastEntryMayRunPastTheOffsets", {65535, 200000}, ""},
        OverflowCase{"LastOffsetIsTheLargest", {65000, 535, 9}, ""},
        OverflowCase{"LastOffsetOneByteTooFar",
                     {65000, 536, 9},
                     "error: SE02 does not fit the 16-bit offsets by 1 bytes"},
        OverflowCase{"FirstEntryPushesAllOut",
                     {70000, 1, 1},
                     "error: SE01 does not fit the 16-bit offsets by 4465 "
                     "bytes"}),
    [](const auto& test) { return test.param.label; });

}  // namespace
}  // namespace type2
