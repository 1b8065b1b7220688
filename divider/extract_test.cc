/*
 * Runs extract_entry against real files in a scratch directory and checks the three things it
 * yields: the returned fault, the console text and the bytes on disk. The fixture writes a
 * generated archive, opens it and keeps a copy in memory, so that expected contents come from that
 * copy and not from the code under test. Each test calls open before extract. The parameterized
 * suites cover block boundaries and entries running past the end; the single tests cover refused
 * paths, replaced files and failing writes.
 */
#include "divider/extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/listing.h"
#include "common/output_path.h"
#include "common/string_printf.h"
#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/printers.h"
#include "testing/scratch.h"

namespace divider {
namespace {

namespace fs = std::filesystem;
using common::ArchiveEntry;
using common::compose_output_path;
using common::describe;
using common::Fault;
using common::File;
using common::open_archive;
using common::string_printf;
using common::StringConsole;
using testing_support::Bytes;
using testing_support::pattern_bytes;
using testing_support::read_file;

// An archive file in a scratch directory, open as a run would hold it.
class ExtractTest : public ::testing::Test {
 protected:
  // The archive gets its bytes on disk and in bytes_, and must open, as the result is dereferenced
  // unchecked. Its size later reaches extract_entry from bytes_, so the two have to stay equal.
  void open(const Bytes& bytes) {
    bytes_ = bytes;
    archive_path_ = scratch_ / "ARC.PAK";
    testing_support::write_file(archive_path_, bytes);
    archive_ = *open_archive(archive_path_.string());
  }

  // Composes the path as divide_entries does, so a name that is refused arrives as nullopt. The
  // ordinal is 1, and the defaults leave no kept files, no replaced entry and keep_existing off.
  std::optional<Fault> extract(const ArchiveEntry& entry,
                               std::optional<std::string> prefix) {
    return extract_entry(archive_, static_cast<uint32_t>(bytes_.size()), entry,
                         1, compose_output_path(prefix, entry.name), console_);
  }
  std::optional<Fault> extract(const ArchiveEntry& entry) {
    return extract(entry, scratch_.path().string() + "/");
  }

  // Does no bounds check: offset + size must lie within bytes_.
  Bytes slice(uint32_t offset, uint32_t size) const {
    return Bytes(bytes_.begin() + offset, bytes_.begin() + offset + size);
  }

  // Declared before archive_, so it is destroyed after it: the archive is closed by the time the
  // directory object goes.
  testing_support::ScratchDir scratch_;
  fs::path archive_path_;
  Bytes bytes_;
  File archive_;
  StringConsole console_;
};

struct MarkCase {
  const char* label;
  uint32_t size;
  const char* marks;
};

class ExtractMarks : public ExtractTest,
                     public ::testing::WithParamInterface<MarkCase> {};

// The entry starts at 7, so a copy that ignored the offset would show in the bytes, and it ends
// exactly at the archive's end, so none of the sizes is cut short.
TEST_P(ExtractMarks, OneMarkPerFullBlockThatMoreBytesFollow) {
  const MarkCase& c = GetParam();
  open(pattern_bytes(c.size + 7, c.size));
  const ArchiveEntry entry{"E.BIN", 7, c.size};
  ASSERT_EQ(extract(entry), std::nullopt);
  EXPECT_EQ(console_.text(), testing_support::listing(entry, 1) + c.marks);
  EXPECT_EQ(read_file(scratch_ / "E.BIN"), slice(7, c.size));
}

// The last block gets no mark of its own, only the closing ".\n". With 32768 bytes nothing remains
// after the first block, which gives ".\n"; with 32769 one byte remains, so one mark comes before
// the closing one, "..\n".
INSTANTIATE_TEST_SUITE_P(
    Sizes, ExtractMarks,
    ::testing::Values(MarkCase{"Empty", 0, ".\n"}, MarkCase{"One", 1, ".\n"},
                      MarkCase{"Block", 32768, ".\n"},
                      MarkCase{"BlockAndOne", 32769, "..\n"},
                      MarkCase{"TwoBlocks", 65536, "..\n"},
                      MarkCase{"TwoAndOne", 65537, "...\n"}),
    [](const auto& test) { return std::string(test.param.label); });

struct CutCase {
  const char* label;
  uint32_t archive_size;
  uint32_t offset;
  uint32_t size;
  uint32_t held;  // bytes the archive holds from offset
  // Holds no closing ".\n", which only a whole entry gets; the caller's message continues the
  // line.
  const char* marks;
};

class ExtractCutShort : public ExtractTest,
                        public ::testing::WithParamInterface<CutCase> {};

// The fault carries both the bytes copied and the size the index claims, and the output exists
// even when no byte was held.
TEST_P(ExtractCutShort, WritesOnlyHeldBytes) {
  const CutCase& c = GetParam();
  open(pattern_bytes(c.archive_size, 9));
  const ArchiveEntry entry{"CUT", c.offset, c.size};
  const std::optional<Fault> fault = extract(entry);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, Fault::Kind::kCutShort);
  EXPECT_EQ(fault->written, c.held);
  EXPECT_EQ(fault->size, c.size);
  EXPECT_EQ(console_.text(), testing_support::listing(entry, 1) + c.marks);
  EXPECT_EQ(describe(*fault),
            string_printf("error: CUT is cut short (%u of %u bytes)\n", c.held,
                          c.size));
  // StartsPastEnd has offset 5000 in a 100-byte archive, where slice would form iterators outside
  // bytes_, so nothing held is spelled as empty Bytes.
  const Bytes expected = c.held ? slice(c.offset, c.held) : Bytes();
  EXPECT_EQ(read_file(scratch_ / "CUT"), expected);
}

// OneByteMissing ends at 10 + 91 = 101, one past 100, leaving 90 held. In WrappedSize, 20 +
// 0xFFFFFFF7 wraps to 11 in 32 bits and would look as if it fitted; the right answer is 100 - 20 =
// 80 bytes held.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ExtractCutShort,
    ::testing::Values(
        CutCase{"OneByteMissing", 100, 10, 91, 90, ""},
        CutCase{"StartsAtEnd", 100, 100, 5, 0, ""},
        CutCase{"StartsPastEnd", 100, 5000, 5, 0, ""},
        CutCase{"WrappedSize", 100, 20, 0xFFFFFFF7u, 80, ""},
        // Marks count the bytes copied: two full blocks held, so one mark.
        CutCase{"HeldTwoBlocks", 65536 + 8, 8, 100000, 65536, "."},
        CutCase{"HeldTwoBlocksAndOne", 65537 + 8, 8, 100000, 65537, ".."}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(ExtractTest, EntryReachingExactlyToEndIsWhole) {
  open(pattern_bytes(50, 1));
  ASSERT_EQ(extract({"END", 40, 10}), std::nullopt);
  EXPECT_EQ(read_file(scratch_ / "END"), slice(40, 10));
}

// Both entries copy 0 of 0 bytes, so comparing written with size cannot tell them apart; only the
// test of the offset against the archive's size does. The faulty one still gets its empty file.
TEST_F(ExtractTest, EmptyEntryAtEndIsWholeButPastEndIsCutShort) {
  open(pattern_bytes(50, 1));
  EXPECT_EQ(extract({"AT", 50, 0}), std::nullopt);
  const std::optional<Fault> fault = extract({"NIL", 900, 0});
  ASSERT_TRUE(fault);
  EXPECT_EQ(describe(*fault), "error: NIL is cut short (0 of 0 bytes)\n");
  EXPECT_EQ(read_file(scratch_ / "NIL"), Bytes());
}

// The old file is longer on purpose: written over in place without truncation, it would keep 4997
// of its bytes after the new three.
TEST_F(ExtractTest, LongerExistingFileIsReplacedByTheEntry) {
  open(pattern_bytes(50, 1));
  testing_support::write_file(scratch_ / "OLD", pattern_bytes(5000, 2));
  ASSERT_EQ(extract({"OLD", 0, 3}), std::nullopt);
  EXPECT_EQ(read_file(scratch_ / "OLD"), slice(0, 3));
}

// The directory is made here because extract_entry makes none itself; in a division that is done
// by make_entry_directories beforehand.
TEST_F(ExtractTest, BackslashNameGoesIntoExistingSubdirectory) {
  open(pattern_bytes(50, 1));
  fs::create_directory(scratch_ / "BG");
  ASSERT_EQ(extract({"BG\\A.BMP", 5, 10}), std::nullopt);
  EXPECT_EQ(read_file(scratch_ / "BG" / "A.BMP"), slice(5, 10));
}

TEST_F(ExtractTest, FailsWithoutCreatingAnything) {
  open(pattern_bytes(50, 1));
  const std::string long_name(300, 'L');
  for (const std::string name :
       {"NODIR\\A.BMP", "..\\X", "/X", "C:X", "", "ARC.PAK"}) {
    // A fresh console for each name, so that the text compared holds one listing line and shows
    // that no mark followed it.
    console_ = StringConsole();
    const ArchiveEntry entry{name, 0, 10};
    const std::optional<Fault> fault = extract(entry);
    ASSERT_TRUE(fault) << name;
    EXPECT_EQ(fault->kind, Fault::Kind::kCannotWrite) << name;
    EXPECT_EQ(fault->subject, name);
    EXPECT_EQ(console_.text(), testing_support::listing(entry, 1)) << name;
  }
  // Listing the whole directory also catches a part left under some other name, and the archive's
  // bytes are compared because one of the names is its own.
  EXPECT_EQ(testing_support::list_files(scratch_.path()),
            std::vector<std::string>{"ARC.PAK"});
  EXPECT_EQ(read_file(archive_path_), bytes_);
}

// A path past the system's limit is refused for its length, and nothing is
// tried; one under it is written however long (trncut1_test.cc).
TEST_F(ExtractTest, PathPastTheSystemsLimitSaysSo) {
  open(pattern_bytes(50, 1));
  std::string prefix = scratch_.path().string() + "/";
  std::string spelled_again;  // the same directory, spelled longer
  // Each "./" adds two characters without changing the directory, so every round lengthens the
  // prefix by 2000 and the path stays valid in all but its length.
  for (int i = 0; i < 1000; ++i) spelled_again += "./";
  while (!common::exceeds_path_limit(prefix + "N")) prefix += spelled_again;
  const std::optional<Fault> fault = extract({"N", 0, 1}, prefix);
  ASSERT_TRUE(fault);
  EXPECT_EQ(describe(*fault),
            "error: can't write N\n"
            "error: its path is longer than the system allows\n");
  EXPECT_FALSE(fs::exists(scratch_ / "N"));
}

// HARD and SOFT share no text with the archive's path, so the refusal has to rest on which file a
// path reaches and not on how it is spelled.
TEST_F(ExtractTest, NeverOverwritesTheArchiveHoweverSpelled) {
  open(pattern_bytes(5000, 3));
  fs::create_directory(scratch_ / "sub");
  fs::create_hard_link(archive_path_, scratch_ / "HARD");
  const std::string dir = scratch_.path().string();
  const std::string base = scratch_.path().filename().string();
  std::vector<std::pair<std::string, std::string>> spellings = {
      {dir + "/", "ARC.PAK"},        {dir + "/./", "ARC.PAK"},
      {dir + "/sub/../", "ARC.PAK"}, {dir + "/../" + base + "/", "ARC.PAK"},
      {dir + "/", "HARD"},
  };
  // The Windows build of the standard library makes no symbolic links.
  std::error_code no_symlinks;
  fs::create_symlink(archive_path_, scratch_ / "SOFT", no_symlinks);
  if (!no_symlinks) spellings.push_back({dir + "/", "SOFT"});
  for (const auto& [prefix, name] : spellings) {
    const std::optional<Fault> fault = extract({name, 0, 10}, prefix);
    ASSERT_TRUE(fault) << prefix << name;
    EXPECT_EQ(fault->kind, Fault::Kind::kCannotWrite);
  }
  EXPECT_EQ(read_file(archive_path_), bytes_);
}

TEST_F(ExtractTest, FailingWriteStopsTheEntry) {
  fs::create_directory(scratch_ / "dev");
  const std::string no_device =
      testing_support::make_full_device(scratch_ / "dev/full");
  if (!no_device.empty()) GTEST_SKIP() << no_device;
  open(pattern_bytes(70000, 4));
  // More than two blocks, so a first write that succeeded would print a mark; the bare listing
  // line expected below shows that the copy stopped at the first block. The kind stays
  // kCannotWrite, with no word of a removed part, because a device is left in place.
  const ArchiveEntry entry{"full", 0, 70000};
  const std::optional<Fault> fault =
      extract(entry, (scratch_ / "dev").string() + "/");
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, Fault::Kind::kCannotWrite);
  EXPECT_EQ(console_.text(), testing_support::listing(entry, 1));
  // Written to, never removed and made anew as a file (which root could do).
  EXPECT_TRUE(fs::is_character_file(scratch_ / "dev/full"));
}

}  // namespace
}  // namespace divider
