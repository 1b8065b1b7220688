// Round trips through TRNCUT1's and TRNPACK1's runs, in process, over
// archives generated from a seed: what a rebuild gives back, and what it
// divides into.

#include "type1/type1_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "testing/archive_builder.h"
#include "testing/round_trip.h"
#include "type1/trncut1_profile.h"
#include "type1/trnpack1_profile.h"

namespace type1 {
namespace {

using testing_support::Bytes;
using testing_support::pattern_bytes;
using testing_support::RoundTrip;

// Names repeat, so that several entries lead to one file, some lie in the
// subdirectory BG, and some are Japanese, in code page 932 as stored: the
// packer finds their files wherever the divider put them.
const std::vector<std::string> kNames = {
    "A.BIN",
    "B.TXT",
    "BG\\C.BMP",
    "BG\\D",
    "E",
    "F.DAT",
    "\x83\x65\x83\x4C\x83\x58\x83\x67",  // katakana "tekisuto"
    "BG\\\x89\xE6\x91\x9C",              // BG, then kanji "gazou"
#ifndef _WIN32
    // Kanji "hyou", whose second byte is the backslash's; Windows reads
    // names in its ANSI code page, in which, unless it is 932, that byte is
    // a separator.
    "\x95\x5C.BIN",
#endif
};
const std::vector<std::string> kDirs = {"BG"};

uint64_t align_up(uint64_t position, uint64_t alignment) {
  return (position + alignment - 1) / alignment * alignment;
}

// An archive laid out as the packer lays one out: entries back to back in a
// random order, each start aligned to a power of two from 1 to 2048 (an
// empty entry now and then not), the end padded or not, and now and then a
// record that shares another's bytes.
Bytes laid_out_archive(uint32_t seed) {
  std::mt19937 rng(seed);
  const std::size_t count = rng() % 10;
  const uint64_t alignment = uint64_t{1} << (rng() % 12);
  struct Record {
    std::string name;
    std::size_t size = 0;
    std::size_t shares = SIZE_MAX;  // the record whose bytes it shares
    uint64_t offset = 0;
  };
  std::vector<Record> records(count);
  for (std::size_t i = 0; i < count; ++i) {
    records[i].name = kNames[rng() % kNames.size()];
    if (i > 0 && rng() % 5 == 0) {
      records[i].shares = rng() % i;
      while (records[records[i].shares].shares != SIZE_MAX) {
        records[i].shares = records[records[i].shares].shares;
      }
    } else {
      records[i].size = rng() % 3 == 0 ? 0 : rng() % 3000;
    }
  }
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::shuffle(order.begin(), order.end(), rng);
  uint64_t cursor = 8 + 16 * count;
  for (const std::size_t i : order) {
    Record& r = records[i];
    if (r.shares != SIZE_MAX) continue;
    const bool aligned = r.size > 0 || rng() % 2 == 0;
    r.offset = aligned ? align_up(cursor, alignment) : cursor;
    cursor = r.offset + r.size;
  }
  const uint64_t end = rng() % 2 == 0 ? align_up(cursor, alignment) : cursor;

  Bytes archive(end, 0);
  const Bytes head = testing_support::type1_header(static_cast<uint8_t>(count));
  std::copy(head.begin(), head.end(), archive.begin());
  for (uint32_t i = 0; i < count; ++i) {
    Record& r = records[i];
    if (r.shares != SIZE_MAX) {
      r.size = records[r.shares].size;
      r.offset = records[r.shares].offset;
    } else {
      const Bytes data = pattern_bytes(r.size, seed * 16 + i);
      std::copy(data.begin(), data.end(), archive.data() + r.offset);
    }
    const Bytes record = testing_support::type1_record(
        r.name, static_cast<uint32_t>(r.size), static_cast<uint32_t>(r.offset));
    std::copy(record.begin(), record.end(), archive.data() + 8 + 16 * i);
  }
  return archive;
}

// Any archive at all: records of random sizes and offsets, which may leave
// gaps, overlap, reach into the index or past the end; bytes 0-2 and the
// name bytes after the first 0 byte random too.
Bytes any_archive(uint32_t seed) {
  std::mt19937 rng(seed);
  const std::size_t count = rng() % 8;
  const std::size_t length = 8 + 16 * count + rng() % 6000;
  Bytes archive = pattern_bytes(length, seed);
  const Bytes head = testing_support::type1_header(static_cast<uint8_t>(count));
  std::copy(head.begin() + 3, head.end(), archive.begin() + 3);
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t offset = static_cast<uint32_t>(rng() % (length + 200));
    const uint32_t size = static_cast<uint32_t>(rng() % 3000);
    Bytes record = testing_support::type1_record(kNames[rng() % kNames.size()],
                                                 size, offset);
    if (record[7] == 0) record[7] = static_cast<uint8_t>('a' + i);
    std::copy(record.begin(), record.end(), archive.data() + 8 + 16 * i);
  }
  return archive;
}

void append(Bytes& bytes, const Bytes& tail) {
  bytes.insert(bytes.end(), tail.begin(), tail.end());
}

// An archive as games keep them: entries whole and apart (or sharing one
// place whole), in a random order, each start a multiple of a power of two
// or anywhere; between them, before the first and after the last, bytes no
// entry holds (zero padding, a signature, a footer, a checksum, padding
// after them or not); header bytes 0-2 and the name bytes after the first 0
// byte random; now and then no entry at all and bytes after the index.
Bytes whole_archive(uint32_t seed) {
  std::mt19937 rng(seed);
  const std::size_t count = rng() % 9;
  const uint64_t alignment = uint64_t{1} << (rng() % 12);
  const auto stretch = [&](uint64_t at) {
    Bytes bytes;
    switch (rng() % 4) {
      case 0:
        break;
      case 1:
        bytes.assign(rng() % 3000, 0);
        break;
      case 2:
        bytes = pattern_bytes(1 + rng() % 40, seed + static_cast<uint32_t>(at));
        break;
      default:
        bytes = pattern_bytes(1 + rng() % 40, seed + static_cast<uint32_t>(at));
        bytes.resize(bytes.size() + rng() % 3000, 0);
    }
    return bytes;
  };
  Bytes archive = pattern_bytes(8 + 16 * count, seed);
  const Bytes head = testing_support::type1_header(static_cast<uint8_t>(count));
  std::copy(head.begin() + 3, head.end(), archive.begin() + 3);
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<std::pair<uint32_t, uint32_t>> placed;  // offset, size
  std::vector<std::pair<uint32_t, uint32_t>> records(count);
  for (const std::size_t i : order) {
    if (!placed.empty() && rng() % 6 == 0) {
      records[i] = placed[rng() % placed.size()];
      continue;
    }
    if (rng() % 8 == 0) {
      records[i] = {0, 0};  // an unused slot
      continue;
    }
    append(archive, stretch(archive.size()));
    const std::size_t size = rng() % 3 == 0 ? 0 : 1 + rng() % 3000;
    if (size > 0 || rng() % 2 == 0) {
      archive.resize(align_up(archive.size(), alignment), 0);
    }
    records[i] = {static_cast<uint32_t>(archive.size()),
                  static_cast<uint32_t>(size)};
    append(archive, pattern_bytes(size, seed * 16 + static_cast<uint32_t>(i)));
    placed.push_back(records[i]);
  }
  append(archive, stretch(archive.size()));
  if (rng() % 2 == 0) archive.resize(align_up(archive.size(), alignment), 0);
  for (std::size_t i = 0; i < count; ++i) {
    Bytes record = testing_support::type1_record(
        kNames[rng() % kNames.size()], records[i].second, records[i].first);
    // Bytes after the name's end, which the rebuild keeps.
    if (std::find(record.begin(), record.begin() + 7, 0) !=
        record.begin() + 7) {
      record[7] = static_cast<uint8_t>(rng());
    }
    std::copy(record.begin(), record.end(), archive.data() + 8 + 16 * i);
  }
  return archive;
}

RoundTrip pack_type1(const Bytes& archive,
                     const std::map<std::string, std::optional<Bytes>>& edits) {
  return testing_support::divide_edit_pack(TRNCUT1_PROFILE, TRNPACK1_PROFILE,
                                           archive, kDirs, edits);
}

// Rebuilds each of 300 archives `make` gives from its untouched files and
// checks that it comes back byte for byte.
void expect_untouched_rebuilds_identical(Bytes (*make)(uint32_t)) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    const Bytes archive = make(seed);
    const RoundTrip trip = pack_type1(archive, {});
    ASSERT_EQ(trip.status, 0) << "seed " << seed << "\n" << trip.report;
    ASSERT_EQ(trip.rebuilt, archive) << "seed " << seed << "\n" << trip.report;
#ifndef _WIN32
    ASSERT_NO_FATAL_FAILURE(testing_support::expect_as_modelled(
        testing_support::PackFormat::kType1, TRNPACK1_PROFILE, archive, trip))
        << "seed " << seed;
#endif
  }
}

TEST(Type1Writer, UntouchedRebuildOfLaidOutArchiveIsIdentical) {
  expect_untouched_rebuilds_identical(laid_out_archive);
}

// Every byte no entry holds stays in its place, so that an archive whose
// entries are whole and apart comes back byte for byte, as the model says.
TEST(Type1Writer, UntouchedRebuildOfWholeArchiveIsIdentical) {
  expect_untouched_rebuilds_identical(whole_archive);
}

TEST(Type1Writer, RebuildOfAnyArchiveDividesIntoTheSameFiles) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    const Bytes archive = any_archive(seed);
    const RoundTrip trip = pack_type1(archive, {});
    ASSERT_EQ(trip.status, 0) << "seed " << seed << "\n" << trip.report;
    ASSERT_TRUE(trip.rebuilt);
#ifndef _WIN32
    ASSERT_NO_FATAL_FAILURE(testing_support::expect_as_modelled(
        testing_support::PackFormat::kType1, TRNPACK1_PROFILE, archive, trip))
        << "seed " << seed;
#endif
    const auto again =
        testing_support::divide_bytes(TRNCUT1_PROFILE, *trip.rebuilt, kDirs);
    // Entries cut short in the original are whole in the rebuild.
    EXPECT_EQ(again.status, 0) << "seed " << seed;
    ASSERT_EQ(again.files, trip.original.files) << "seed " << seed;
  }
}

TEST(Type1Writer, EditedFilesComeBackFromTheRebuild) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    ASSERT_NO_FATAL_FAILURE(testing_support::expect_edits_come_back(
        TRNCUT1_PROFILE, TRNPACK1_PROFILE, testing_support::PackFormat::kType1,
        seed % 3 == 0   ? laid_out_archive(seed)
        : seed % 3 == 1 ? whole_archive(seed)
                        : any_archive(seed),
        kDirs, seed));
  }
}

TEST(Type1Writer, AlignmentIsTheLargestPowerOfTwoOfNonEmptyStarts) {
  EXPECT_EQ(type1_alignment({}, 0), 2048u);
  EXPECT_EQ(type1_alignment({{"A", 4096, 10}, {"B", 8192, 0}}, 8192), 2048u);
  EXPECT_EQ(
      type1_alignment({{"A", 2048, 10}, {"B", 3072, 10}, {"C", 7, 0}}, 4096),
      1024u);
  EXPECT_EQ(type1_alignment({{"A", 40, 1}, {"B", 41, 1}}, 42), 1u);
  // A start past the original's end counts as that end.
  EXPECT_EQ(type1_alignment({{"A", 2048, 10}, {"D", 0xF0000000, 4}}, 2058), 2u);
}

}  // namespace
}  // namespace type1
