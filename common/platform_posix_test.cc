// What the POSIX build does that the Windows build does not.

#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/output_path.h"
#include "common/platform.h"
#include "testing/archive_builder.h"
#include "testing/scratch.h"

namespace common {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::pattern_bytes;
using testing_support::read_file;

TEST(ComposeOutputPath, MakesBackslashesNative) {
  EXPECT_EQ(compose_output_path(std::string("out/"), "BG\\A.BMP"),
            "out/BG/A.BMP");
}

struct NameCase {
  const char* label;
  std::string stored;
  std::string text;
};

class PosixEntryNameText : public ::testing::TestWithParam<NameCase> {};

TEST_P(PosixEntryNameText, DecodesCodePage932ElseKeepsBytes) {
  EXPECT_EQ(decode_entry_name(GetParam().stored), GetParam().text);
  EXPECT_EQ(shown_entry_name(GetParam().stored, StringConsole()),
            GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PosixEntryNameText,
    ::testing::Values(
        NameCase{"Ascii", "BG\\A.BMP", "BG\\A.BMP"},
        // 表.TXT in UTF-8 is 陦ｨ.TXT in code page 932, which
        // comes first, as on Windows.
        NameCase{"Utf8", "\xE8\xA1\xA8.TXT", "\xE9\x99\xA6\xEF\xBD\xA8.TXT"},
        NameCase{"Utf8AndCodePage932", "\xC3\xA9", "\xEF\xBE\x83\xEF\xBD\xA9"},
        // Not code page 932 (a lead byte without its trail),
        // though UTF-8: the bytes as stored.
        NameCase{"Utf8Only", "\xC3\xA9\x83", "\xC3\xA9\x83"},
        NameCase{"CodePage932", "\x95\x5C\x5C\x83\x5C.B",
                 "\xE8\xA1\xA8\\\xE3\x82\xBD.B"},
        NameCase{"Neither", "\xE9.BIN", "\xE9.BIN"}),
    [](const auto& test) { return std::string(test.param.label); });

struct PathCase {
  const char* label;
  std::string name;
  std::optional<std::string> path;
};

class PosixDecodedPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(PosixDecodedPath, SplitsAndRefusesOnCharacters) {
  EXPECT_EQ(compose_output_path(std::string("out/"), GetParam().name),
            GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PosixDecodedPath,
    ::testing::Values(
        // 表\ソ.B: only the lone 0x5C separates.
        PathCase{"InnerSeparator", "\x95\x5C\x5C\x83\x5C.B",
                 "out/\xE8\xA1\xA8/\xE3\x82\xBD.B"},
        // ソ.. holds no ".." component once its trail byte is no separator.
        PathCase{"DotsAfterTrailBackslash", "\x83\x5C..", "out/\xE3\x82\xBD.."},
        PathCase{"ParentBeforeCharacter", "..\\\x83\x5C", std::nullopt},
        PathCase{"ParentAfterCharacter", "\x83\x5C\\..\\A", std::nullopt},
        PathCase{"LeadingBackslash", "\\\x83\x5C", std::nullopt},
        PathCase{"Colon", "\x83\x5C:A", std::nullopt},
        // Not code page 932 text (80 is no character there): each byte
        // counts alone, and 0x5C separates.
        PathCase{"RawBytesSplit", "\x80\\..", std::nullopt}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(ComposeOutputPath, GluedParentJudgedOnCharacters) {
  // "out/." glued to ".\ソ" makes "out/../ソ".
  EXPECT_EQ(compose_output_path(std::string("out/."), ".\\\x83\x5C"),
            std::nullopt);
}

// The limit is where the system's own calls begin to refuse a path for its
// length, in bytes.
TEST(PathLimit, IsWhereTheSystemRefuses) {
  constexpr std::size_t kMax = PATH_MAX;
  for (const std::size_t length : {kMax - 1, kMax}) {
    std::string path;  // components short enough for any file system
    while (path.size() < length) path += "/" + std::string(200, 'p');
    path.resize(length);
    struct stat st;
    errno = 0;
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(exceeds_path_limit(path), errno == ENAMETOOLONG) << length;
  }
}

// An existing regular file is removed and made anew rather than truncated:
// the name gets a new file with the default permissions, and another hard
// link to the old one keeps its bytes.
TEST(CreateOutput, ReplacesRegularFileWithNewOne) {
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "ARC.PAK", pattern_bytes(10, 1));
  const std::optional<File> archive =
      open_archive((scratch / "ARC.PAK").string());
  ASSERT_TRUE(archive);
  const Bytes old = pattern_bytes(5000, 2);
  testing_support::write_file(scratch / "OLD", old);
  fs::permissions(scratch / "OLD",
                  fs::perms::owner_read | fs::perms::owner_write);
  fs::create_hard_link(scratch / "OLD", scratch / "LINK");
  struct stat before;
  ASSERT_EQ(::lstat((scratch / "OLD").c_str(), &before), 0);

  Output out;
  ASSERT_EQ(create_output((scratch / "OLD").string(), *archive, &out),
            CreateOutcome::kCreated);
  const Bytes fresh = {7, 8, 9};
  ASSERT_TRUE(write_all(out.file, fresh));
  // Until the output is finished the earlier file is as it was.
  EXPECT_EQ(read_file(scratch / "OLD"), old);
  ASSERT_TRUE(finish_output(out));

  EXPECT_EQ(read_file(scratch / "OLD"), fresh);
  EXPECT_FALSE(fs::exists(out.temporary));
  EXPECT_EQ(read_file(scratch / "LINK"), old);
  struct stat after;
  ASSERT_EQ(::lstat((scratch / "OLD").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(after.st_mode & 07777, 0666 & ~mask);
}

// A file named on the command line is known by what it is: through a hard
// link, another spelling of its path or a linked directory, but not a file
// that merely looks like it, nor a directory.
TEST(IsNamedFile, KnowsTheFileByIdentityNotSpelling) {
  testing_support::ScratchDir scratch;
  fs::create_directory(scratch / "d");
  testing_support::write_file(scratch / "d/SE.PAK", pattern_bytes(10, 1));
  testing_support::write_file(scratch / "d/OTHER", pattern_bytes(10, 1));
  fs::create_hard_link(scratch / "d/SE.PAK", scratch / "LINK");
  fs::create_directory_symlink(scratch / "d", scratch / "via");
  const std::optional<NamedFile> named =
      find_named_file((scratch / "via/SE.PAK").string());
  ASSERT_TRUE(named);
  const std::vector<NamedFile> kept = {*named};
  EXPECT_TRUE(is_named_file((scratch / "d/SE.PAK").string(), kept));
  EXPECT_TRUE(is_named_file((scratch / "d/./SE.PAK").string(), kept));
  EXPECT_TRUE(is_named_file((scratch / "LINK").string(), kept));
  EXPECT_FALSE(is_named_file((scratch / "d/OTHER").string(), kept));
  EXPECT_FALSE(is_named_file((scratch / "d/NONE").string(), kept));
  EXPECT_FALSE(find_named_file((scratch / "d").string()));
  EXPECT_FALSE(find_named_file((scratch / "d/NONE").string()));
}

// Dots that Windows would drop make ordinary names here, a backslash in the
// prefix is part of a name, and an empty name adds nothing to the prefix:
// none of these paths leaves it.
struct GluedCase {
  const char* label;
  const char* prefix;
  const char* name;
  const char* path;
};

class GluedDots : public ::testing::TestWithParam<GluedCase> {};

TEST_P(GluedDots, MakeNoParent) {
  const GluedCase& c = GetParam();
  EXPECT_EQ(compose_output_path(std::string(c.prefix), c.name), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Names, GluedDots,
    ::testing::Values(
        GluedCase{"NameDotThenDotBackslash", "x.", ".\\X", "x../X"},
        GluedCase{"NameDotThenDot", "x.", ".", "x.."},
        GluedCase{"ParentThenDotSlash", "..", "./X", ".../X"},
        GluedCase{"ParentThenDot", "..", ".", "..."},
        GluedCase{"ParentDirThenDotBackslash", "../", ".\\X", ".././X"},
        GluedCase{"BackslashInPrefix", "sub\\.", ".\\X", "sub\\../X"}),
    [](const auto& test) { return std::string(test.param.label); });

// Copies cut into calls at 2 MiB boundaries of the destination: the calls
// must join into exactly the bytes asked for, wherever the copy starts.
struct CopyCase {
  const char* label;
  uint64_t from_offset;
  uint64_t to_offset;
  uint64_t count;
  uint64_t copied;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.label; }

class CopyBytes : public ::testing::TestWithParam<CopyCase> {};

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kSourceSize = 5 * kMiB + 123;

TEST_P(CopyBytes, CopiesExactlyTheRangeAskedFor) {
  const CopyCase& c = GetParam();
  testing_support::ScratchDir scratch;
  const Bytes source = pattern_bytes(kSourceSize, 9);
  testing_support::write_file(scratch / "FROM", source);
  std::optional<File> from = open_archive((scratch / "FROM").string());
  ASSERT_TRUE(from);
  Output to;
  ASSERT_EQ(create_output((scratch / "TO").string(), *from, &to),
            CreateOutcome::kCreated);

  const CopyOutcome outcome =
      copy_bytes(*from, c.from_offset, to.file, c.to_offset, c.count);
  ASSERT_TRUE(finish_output(to));

  EXPECT_EQ(outcome.copied, c.copied);
  EXPECT_FALSE(outcome.write_failed);
  const Bytes written = read_file(scratch / "TO");
  ASSERT_EQ(written.size(), c.to_offset + c.copied);
  EXPECT_TRUE(std::equal(written.data() + c.to_offset,
                         written.data() + written.size(),
                         source.data() + c.from_offset));
  EXPECT_EQ(std::count(written.data(), written.data() + c.to_offset, 0),
            static_cast<std::ptrdiff_t>(c.to_offset));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, CopyBytes,
    ::testing::Values(
        CopyCase{"Whole", 0, 0, kSourceSize, kSourceSize},
        CopyCase{"SameOffBoundary", 26367, 26367, 4 * kMiB, 4 * kMiB},
        CopyCase{"ShiftedOffBoundary", 26367, 26623, 4 * kMiB, 4 * kMiB},
        CopyCase{"OneByteBeforeBoundary", 3, 2 * kMiB - 1, 3 * kMiB, 3 * kMiB},
        CopyCase{"FromBoundaryToOffIt", 2 * kMiB, 7, 2 * kMiB + 1,
                 2 * kMiB + 1},
        CopyCase{"PastTheSourcesEnd", 1001, 1001, kSourceSize,
                 kSourceSize - 1001},
        // Moved by other than whole pages, and by a whole page.
        CopyCase{"ShiftedByThreeAcrossBoundaries", 4088, 4091, 5 * kMiB - 4088,
                 5 * kMiB - 4088},
        CopyCase{"ShiftedBackByOne", 2 * kMiB + 1, 2 * kMiB, 3 * kMiB,
                 3 * kMiB},
        CopyCase{"ShiftedByAPageAndOne", 0, 4097, 4 * kMiB + 5, 4 * kMiB + 5},
        CopyCase{"ShiftedByAPage", 100, 4196, 4 * kMiB, 4 * kMiB},
        CopyCase{"ShiftedPastTheSourcesEnd", kMiB - 1, 7, kSourceSize,
                 kSourceSize - kMiB + 1}),
    [](const auto& test) { return std::string(test.param.label); });

// Files compared where they lie in memory, at offsets on and off pages: one
// byte apart anywhere is a difference, and a range that runs past a file's
// end is never the same bytes.
struct InMemoryCase {
  const char* label;
  uint64_t a_offset;
  uint64_t b_offset;
  uint64_t count;
  std::optional<uint64_t> changed;  // in B, relative to b_offset
  bool same;
};

void PrintTo(const InMemoryCase& c, std::ostream* os) { *os << c.label; }

class CompareInMemory : public ::testing::TestWithParam<InMemoryCase> {};

TEST_P(CompareInMemory, TellsTheSameBytesApart) {
  const InMemoryCase& c = GetParam();
  testing_support::ScratchDir scratch;
  const Bytes a = pattern_bytes(kSourceSize, 4);
  Bytes b(kSourceSize, 0);
  const uint64_t n =
      std::min(c.count, kSourceSize - std::max(c.a_offset, c.b_offset));
  std::copy_n(a.data() + c.a_offset, n, b.data() + c.b_offset);
  if (c.changed) b[c.b_offset + *c.changed] ^= 0x20;
  testing_support::write_file(scratch / "A", a);
  testing_support::write_file(scratch / "B", b);
  std::optional<File> a_file = open_archive((scratch / "A").string());
  std::optional<File> b_file = open_archive((scratch / "B").string());
  ASSERT_TRUE(a_file && b_file);
  EXPECT_EQ(
      compare_in_memory(*a_file, c.a_offset, *b_file, c.b_offset, c.count),
      std::optional<bool>(c.same));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, CompareInMemory,
    ::testing::Values(
        InMemoryCase{"Whole", 0, 0, kSourceSize, std::nullopt, true},
        InMemoryCase{"OffPagesApart", 4088, 7, 4 * kMiB, std::nullopt, true},
        InMemoryCase{"FirstByteDiffers", 4088, 7, 4 * kMiB, 0, false},
        InMemoryCase{"LastByteDiffers", 4088, 7, 4 * kMiB, 4 * kMiB - 1, false},
        InMemoryCase{"PastAFilesEnd", 4088, 7, kSourceSize, std::nullopt,
                     false},
        InMemoryCase{"Nothing", 5, 9, 0, std::nullopt, true}),
    [](const auto& test) { return std::string(test.param.label); });

// Threads comparing at once, one of them a file that another thread cuts
// short and grows again under it: the cut faults in that thread's compare
// alone, which then finds its bytes missing or different, while the others
// find theirs the same; the process's own action for the fault is its own
// again afterwards.
TEST(CompareInMemoryThreads, AFileCutShortFaultsItsOwnCompareAlone) {
  testing_support::ScratchDir scratch;
  const Bytes a = pattern_bytes(kMiB, 4);
  for (const char* name : {"A", "B", "CUT"}) {
    testing_support::write_file(scratch / name, a);
  }
  std::optional<File> a_file = open_archive((scratch / "A").string());
  std::optional<File> b_file = open_archive((scratch / "B").string());
  std::optional<File> cut_file = open_archive((scratch / "CUT").string());
  ASSERT_TRUE(a_file && b_file && cut_file);
  const std::string cut_path = (scratch / "CUT").string();
  struct sigaction before = {};
  ::sigaction(SIGBUS, nullptr, &before);

  std::atomic<bool> done = false;
  std::atomic<int> mismatched = 0;
  std::thread cutter([&] {
    while (!done) {
      ::truncate(cut_path.c_str(), 4096);
      ::truncate(cut_path.c_str(), static_cast<off_t>(a.size()));
    }
  });
  std::thread cut_reader([&] {
    while (!done) compare_in_memory(*a_file, 0, *cut_file, 0, a.size());
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        if (compare_in_memory(*a_file, 0, *b_file, 0, a.size()) != true) {
          ++mismatched;
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  done = true;
  cutter.join();
  cut_reader.join();
  EXPECT_EQ(mismatched, 0);
  struct sigaction after = {};
  ::sigaction(SIGBUS, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(after.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
}

}  // namespace
}  // namespace common
