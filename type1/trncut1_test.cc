// Runs the real TRNCUT1 on archives built here and checks the whole report,
// the exit status and every file written.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <limits.h>
#endif

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/golden.h"
#include "testing/scratch.h"
#include "type1/trncut1_test_report.h"

namespace type1 {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::concat;
using testing_support::GoldenCase;
using testing_support::pattern_bytes;
using testing_support::slice;
using testing_support::type1_header;
using testing_support::type1_record;

// The archive of the report's worked example: A.BIN (69632 bytes at 40) and
// B.TXT (10 bytes at 69672), 69682 bytes in all.
Bytes example_archive() {
  // Each index record takes 16 bytes after the 8-byte header, so two records put the first data at
  // 8 + 2 x 16 = 40 (0x28). 69632 bytes on is 0x11028, and 10 more is 0x11032.
  return testing_support::make_type1_archive(
      {{"A.BIN", pattern_bytes(69632, 1)}, {"B.TXT", pattern_bytes(10, 2)}});
}

// The help in the platform's terms: the separator that ends a directory,
// and where the manual is besides the program's .txt.
#ifdef _WIN32
const std::string kSeparator = "\\";
const std::string kManualPlace;
#else
const std::string kSeparator = "/";
// Ends in a space because the help joins TRNCUT1.txt straight on to it.
const std::string kManualPlace = "man TRNCUT1; on Windows ";
#endif

// Builds the table behind Trncut1Golden. A case without archive_name finds its archive as A.PAK,
// and each case that leaves out status ends in complete. An input that must survive the run is
// listed again in files, while the archive itself is not listed there.
std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  const Bytes ex = example_archive();
  // Shared by the cases that divide ex whole, because these lines show names and offsets but never
  // the destination. The dots grow with the entry: three for 69632 bytes, one for 10.
  const std::string ex_lines =
      "0001 : A.BIN        00000028-00011028 (69632) ...\n"
      "0002 : B.TXT        00011028-00011032 (10) .\n";

  cases.push_back({.label = "WorkedExample",
                   .archive = ex,
                   .archive_name = "data.pak",
                   .args = {"data.pak", "out/"},
                   .dirs = {"out"},
                   .report = kBanner +
                             "filename: data.pak\n"
                             "file_size: 69682 bytes\n"
                             "file_count: 2\n"
                             "\n" +
                             ex_lines + "\ncomplete.\n",
                   .status = 0,
                   .files = {{"out/A.BIN", slice(ex, 40, 69632)},
                             {"out/B.TXT", slice(ex, 69672, 10)}}});
  cases.push_back({.label = "NoArguments",
                   .archive = ex,
                   .args = {},
                   .report = kBanner + "usage: TRNCUT1 <filename> <dest_dir>\n",
                   .status = 2});
  // Help is given only for a word that names nothing; the archive is not
  // touched.
  const std::string help =
      kBanner +
      "usage: TRNCUT1 <filename> <dest_dir>\n"
      "\n"
      "Writes every entry of the archive <filename> out as a file of its\n"
      "own, named <dest_dir> followed by the entry's name: no separator is\n"
      "added, so out" +
      kSeparator +
      " writes into the directory out (which must exist) and\n"
      "out writes files whose names begin with out. Without <dest_dir> the\n"
      "files land in the current directory. An existing file of an entry's\n"
      "name is replaced.\n"
      "\n"
      "Options, before the other words:\n"
      "  --make-dirs  make the subdirectories the entries' names need\n"
      "  --keep       never replace an existing file: such entries are\n"
      "               kept as they are (status 1)\n"
      "  --into DIR   divide every archive named after it, each into a\n"
      "               folder of its own under DIR (made as needed)\n"
      "  --list --json <filename>  the listing as JSON Lines, for scripts\n"
      "\n"
      "Exit status: 0 every entry was written whole; 1 at least one entry\n"
      "was cut short; 2 the run stopped (the last line says why).\n"
      "\n"
      "TRNCUT1 --list <filename> lists the entries and the subdirectories\n"
      "their names need, and writes nothing. --version prints the version.\n"
      "\n"
      "The manual: " +
      kManualPlace + "TRNCUT1.txt, beside the program.\n";
  // Declaring word as std::string turns each literal into a string, so the comparison with "-h"
  // looks at characters, not at pointers. The labels become HelpLong and HelpShort.
  for (const std::string word : {"--help", "-h"}) {
    cases.push_back(
        {.label = "Help" + std::string(word == "-h" ? "Short" : "Long"),
         .archive = ex,
         .args = {word},
         .report = help,
         .status = 0});
  }
  cases.push_back({.label = "HelpWordWithDestinationIsArchiveName",
                   .archive = ex,
                   .args = {"--help", "out/"},
                   .report = kBanner + "error: can't open --help\n",
                   .status = 2});
  cases.push_back({.label = "ArchiveNamedLikeHelpIsDivided",
                   .archive = ex,
                   .archive_name = "-h",
                   .args = {"-h"},
                   .report = head("-h", 69682, 2) + ex_lines + "\ncomplete.\n",
                   .files = {{"A.BIN", slice(ex, 40, 69632)},
                             {"B.TXT", slice(ex, 69672, 10)}}});
  cases.push_back({.label = "MissingArchive",
                   .archive = ex,
                   .args = {"NONE.PAK", "out/"},
                   .report = kBanner + "error: can't open NONE.PAK\n",
                   .status = 2});
  cases.push_back({.label = "ArchiveIsDirectory",
                   .archive = ex,
                   .args = {"out", "x/"},
                   .dirs = {"out"},
                   .report = kBanner + "error: can't open out\n",
                   .status = 2});
  // Eight bytes are as long as a header with no entries, so it is the contents that are refused
  // here. The size is printed before the verdict on the format, and file_count is never reached.
  cases.push_back({.label = "NotPack",
                   .archive = {'V', 'N', 'T', 'p', 'a', 'c', 'k', 1},
                   .args = {"A.PAK", "out/"},
                   .report = kBanner + "filename: A.PAK\nfile_size: 8 bytes\n"
                                       "not PACK format.\n",
                   .status = 2});
  cases.push_back({.label = "EmptyArchive",
                   .archive = {},
                   .args = {"A.PAK"},
                   .report = kBanner + "filename: A.PAK\nfile_size: 0 bytes\n"
                                       "not PACK format.\n",
                   .status = 2});
  // No out directory is set up for this case, yet the run completes with status 0: with no entry
  // to write, nothing needs the destination.
  cases.push_back({.label = "NoEntries",
                   .archive = type1_header(0),
                   .args = {"A.PAK", "out/"},
                   .report = head("A.PAK", 8, 0) + "\ncomplete.\n",
                   .status = 0});
  cases.push_back(
      {.label = "OneWordWritesBareNames",
       .archive = ex,
       .args = {"A.PAK"},
       .report = head("A.PAK", 69682, 2) + ex_lines + "\ncomplete.\n",
       .files = {{"A.BIN", slice(ex, 40, 69632)},
                 {"B.TXT", slice(ex, 69672, 10)}}});
  // Neither extra word becomes a prefix. No out directory is set up, so using out/ would stop the
  // run as in MissingDestinationStopsAtFirst.
  cases.push_back(
      {.label = "ThreeWordsIgnoreSecond",
       .archive = ex,
       .args = {"A.PAK", "out/", "more"},
       .report = head("A.PAK", 69682, 2) + ex_lines + "\ncomplete.\n",
       .files = {{"A.BIN", slice(ex, 40, 69632)},
                 {"B.TXT", slice(ex, 69672, 10)}}});
  cases.push_back(
      {.label = "PrefixGluedWithoutSeparator",
       .archive = ex,
       .args = {"A.PAK", "out"},
       .report = head("A.PAK", 69682, 2) + ex_lines + "\ncomplete.\n",
       .files = {{"outA.BIN", slice(ex, 40, 69632)},
                 {"outB.TXT", slice(ex, 69672, 10)}}});
  // The entry's line is already begun when the write fails, so the error follows on that same line
  // and the system's reason takes the next. B.TXT is never reached.
  cases.push_back({.label = "MissingDestinationStopsAtFirst",
                   .archive = ex,
                   .args = {"A.PAK", "nowhere/"},
                   .report = head("A.PAK", 69682, 2) +
                             "0001 : A.BIN        00000028-00011028 (69632) "
                             "error: can't write A.BIN\nerror: " +
                             testing_support::missing_directory_reason() + "\n",
                   .status = 2});
  {
    // Three records end the index at 8 + 3 x 16 = 56 (0x38), where ONE's 5 bytes begin. The
    // refused second name ends the run: ONE stays on disk, while THREE, a plain name, is neither
    // reported nor written.
    const Bytes a =
        testing_support::make_type1_archive({{"ONE", pattern_bytes(5, 1)},
                                             {"..\\X", pattern_bytes(5, 2)},
                                             {"THREE", pattern_bytes(5, 3)}});
    cases.push_back({.label = "RefusedNameStopsRun",
                     .archive = a,
                     .args = {"A.PAK", "out/"},
                     .dirs = {"out"},
                     .report = head("A.PAK", a.size(), 3) +
                               "0001 : ONE          00000038-0000003D (5) .\n"
                               "0002 : ..\\X         0000003D-00000042 (5) "
                               "error: can't write ..\\X\n",
                     .status = 2,
                     .files = {{"out/ONE", slice(a, 56, 5)}}});
  }
  {
    // "TRNCUT1 *.PAK" over A.PAK and B.PAK makes B.PAK the prefix: refused
    // before anything is written. An empty name, from a record whose name
    // begins with a 0 byte or from an index cut short, never names the
    // file a prefix names either, whether it exists or not.
    const Bytes other = pattern_bytes(30, 9);
    // The length 2 keeps the X after the 0 byte; from the bare literal the string would be empty.
    // The index ends at 40, so the 6 data bytes split into 40 to 43 for ONE and 43 to 46 for the
    // second entry.
    const Bytes zero_byte =
        concat(concat(type1_header(2), type1_record("ONE", 3, 40)),
               concat(type1_record(std::string("\0X", 2), 3, 43),
                      pattern_bytes(6, 1)));
    cases.push_back(
        {.label = "DestinationThatIsAFileRefused",
         .archive = zero_byte,
         .args = {"A.PAK", "B.PAK"},
         .inputs = {{"B.PAK", other}},
         .report = kBanner +
                   "error: the destination B.PAK is a file, not a directory\n",
         .status = 2,
         .files = {{"B.PAK", other}}});
    // No B.PAK exists here, so the prefix is allowed and ONE becomes B.PAKONE. The empty second
    // name would glue to plain B.PAK and is refused, which stops the run.
    cases.push_back({.label = "EmptyNameNeverTheFileThePrefixNames",
                     .archive = zero_byte,
                     .args = {"A.PAK", "B.PAK"},
                     .report = head("A.PAK", zero_byte.size(), 2) +
                               "0001 : ONE          00000028-0000002B (3) .\n"
                               "0002 :              0000002B-0000002E (3) "
                               "error: can't write \n",
                     .status = 2,
                     .files = {{"B.PAKONE", slice(zero_byte, 40, 3)}}});
    // The header promises two records but the file ends after one, at 24 bytes. ONE's data at 40
    // lies past that end, so 0 of its 3 bytes are held, and the absent second record reads as an
    // empty name with zero offset and size.
    const Bytes cut = concat(type1_header(2), type1_record("ONE", 3, 40));
    // A cut entry still leaves its file, here an empty one, and lets the run go on; the refused
    // name then stops it, so the status is 2 rather than 1.
    cases.push_back({.label = "CutIndexNeverTheFileThePrefixNames",
                     .archive = cut,
                     .args = {"A.PAK", "B.PAK"},
                     .report = head("A.PAK", cut.size(), 2) +
                               "0001 : ONE          00000028-0000002B (3) "
                               "error: ONE is cut short (0 of 3 bytes)\n"
                               "0002 :              00000000-00000000 (0) "
                               "error: can't write \n",
                     .status = 2,
                     .files = {{"B.PAKONE", {}}}});
    // "TRNCUT1 *.PAK out/" over DATA.PAK and SE.PAK: three words, so the
    // outputs go into the current directory, where an entry SE.PAK would
    // replace the other archive; so would one through another spelling.
    const Bytes data = testing_support::make_type1_archive(
        {{"ONE", pattern_bytes(3, 1)}, {"SE.PAK", pattern_bytes(4, 2)}});
    const Bytes dotted = testing_support::make_type1_archive(
        {{"ONE", pattern_bytes(3, 1)}, {".\\SE.PAK", pattern_bytes(4, 2)}});
    // SE.PAK is protected though it serves as neither archive nor prefix in this run; ONE, earlier
    // in the index, is already written when the run stops.
    cases.push_back(
        {.label = "EntryNamedLikeAnotherArgumentRefused",
         .archive = data,
         .archive_name = "DATA.PAK",
         .args = {"DATA.PAK", "SE.PAK", "out/"},
         .dirs = {"out"},
         .inputs = {{"SE.PAK", other}},
         .report = head("DATA.PAK", data.size(), 2) +
                   "0001 : ONE          00000028-0000002B (3) .\n"
                   "0002 : SE.PAK       0000002B-0000002F (4) "
                   "error: can't write SE.PAK\n",
         .status = 2,
         .files = {{"SE.PAK", other}, {"ONE", slice(data, 40, 3)}}});
    // The third word x is no prefix either, so .\SE.PAK lands in the current directory, on the
    // very file that the second word names as ./SE.PAK.
    cases.push_back(
        {.label = "OtherSpellingOfAnArgumentRefused",
         .archive = dotted,
         .archive_name = "DATA.PAK",
         .args = {"DATA.PAK", "./SE.PAK", "x"},
         .inputs = {{"SE.PAK", other}},
         .report = head("DATA.PAK", dotted.size(), 2) +
                   "0001 : ONE          00000028-0000002B (3) .\n"
                   "0002 : .\\SE.PAK     0000002B-0000002F (4) "
                   "error: can't write .\\SE.PAK\n",
         .status = 2,
         .files = {{"SE.PAK", other}, {"ONE", slice(dotted, 40, 3)}}});
  }
  {
    // "sub/." glued to ".\EVIL" would be sub/../EVIL, beside sub.
    const Bytes a =
        testing_support::make_type1_archive({{".\\EVIL", pattern_bytes(5, 1)}});
    // Neither the prefix nor the name holds a .. of its own; it appears only where they join, so
    // the check has to cover the glued path.
    cases.push_back({.label = "GluedParentRefused",
                     .archive = a,
                     .args = {"A.PAK", "sub/."},
                     .dirs = {"sub"},
                     .report = head("A.PAK", a.size(), 1) +
                               "0001 : .\\EVIL       00000018-0000001D (5) "
                               "error: can't write .\\EVIL\n",
                     .status = 2});
  }
  {
    // The second entry runs 6 bytes past the end; the third is whole.
    Bytes a = concat(type1_header(3), type1_record("HEAD", 4, 0));
    // The index ends at 56 and 8 data bytes bring the archive to 64, so TAIL at 60 holds 4 of its
    // 10 bytes and shares them with MID, which spans 56 to 64. HEAD at 0 copies the start of the
    // header: offsets count from the start of the file.
    a = concat(a, type1_record("TAIL", 10, 60));
    a = concat(a, type1_record("MID", 8, 56));
    a = concat(a, pattern_bytes(8, 5));
    // A cut entry keeps the bytes it has and the run goes on to complete; status 1 still tells a
    // script about it.
    cases.push_back({.label = "CutShortEntryGoesOn",
                     .archive = a,
                     .args = {"A.PAK", "out/"},
                     .dirs = {"out"},
                     .report = head("A.PAK", 64, 3) +
                               "0001 : HEAD         00000000-00000004 (4) .\n"
                               "0002 : TAIL         0000003C-00000046 (10) "
                               "error: TAIL is cut short (4 of 10 bytes)\n"
                               "0003 : MID          00000038-00000040 (8) .\n"
                               "\ncomplete.\n",
                     .status = 1,
                     .files = {{"out/HEAD", slice(a, 0, 4)},
                               {"out/TAIL", slice(a, 60, 4)},
                               {"out/MID", slice(a, 56, 8)}}});
  }
  {
    const Bytes a = testing_support::make_type1_archive(
        {{"BG\\A.BMP", pattern_bytes(3, 1)}});
    // out/BG is set up beforehand because, without --make-dirs, the run makes no subdirectory.
    cases.push_back({.label = "BackslashIsSeparator",
                     .archive = a,
                     .args = {"A.PAK", "out/"},
                     .dirs = {"out/BG"},
                     .report = head("A.PAK", a.size(), 1) +
                               "0001 : BG\\A.BMP     00000018-0000001B (3) .\n"
                               "\ncomplete.\n",
                     .files = {{"out/BG/A.BMP", slice(a, 24, 3)}}});
  }
  {
    const Bytes a =
        testing_support::make_type1_archive({{"A.PAK", pattern_bytes(3, 1)}});
    // Gluing ./ to the entry's name gives ./A.PAK, the file the entry's bytes are read from;
    // writing it would destroy the source during the run.
    cases.push_back({.label = "OwnArchiveRefused",
                     .archive = a,
                     .args = {"A.PAK", "./"},
                     .report = head("A.PAK", a.size(), 1) +
                               "0001 : A.PAK        00000018-0000001B (3) "
                               "error: can't write A.PAK\n",
                     .status = 2});
  }
  {
    const Bytes a =
        testing_support::make_type1_archive({{"SAME", pattern_bytes(3, 1)},
                                             {"SAME", pattern_bytes(4, 2)},
                                             {"NIL", {}}});
    // Both entries go to one path, so out/SAME ends with the later 4 bytes, from 56 + 3 = 59, and
    // the second line gives the ordinal of the entry it replaced. NIL holds no bytes but still
    // makes an empty file and prints one dot.
    cases.push_back(
        {.label = "LaterSameNameWinsAndEmptyEntry",
         .archive = a,
         .args = {"A.PAK", "out/"},
         .dirs = {"out"},
         .report = head("A.PAK", a.size(), 3) +
                   "0001 : SAME         00000038-0000003B (3) .\n"
                   "0002 : SAME         0000003B-0000003F (4) "
                   "replaces the file of 0001 .\n"
                   "0003 : NIL          0000003F-0000003F (0) .\n"
                   "\ncomplete.\n",
         .files = {{"out/SAME", slice(a, 59, 4)}, {"out/NIL", {}}}});
  }
#ifndef _WIN32
  {
    // A quote is a character of a name here, where Windows's refusal of a
    // destination that holds one (trncut1_windows_test.cc) has no place.
    const Bytes a =
        testing_support::make_type1_archive({{"A.BIN", pattern_bytes(3, 1)}});
    cases.push_back({.label = "QuoteInDestinationIsAName",
                     .archive = a,
                     .args = {"A.PAK", "out\"/"},
                     .dirs = {"out\""},
                     .report = head("A.PAK", a.size(), 1) +
                               "0001 : A.BIN        00000018-0000001B (3) .\n"
                               "\ncomplete.\n",
                     .files = {{"out\"/A.BIN", slice(a, 24, 3)}}});
  }
#endif
  return cases;
}

class Trncut1Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Trncut1Golden, Report) {
  testing_support::check_golden(TRNCUT1_PATH, GetParam());
}

// The label becomes part of the test's name, so each must be unique and made of letters, digits or
// underscores, or GoogleTest rejects the suite at start-up.
INSTANTIATE_TEST_SUITE_P(Cases, Trncut1Golden,
                         ::testing::ValuesIn(golden_cases()),
                         [](const auto& test) { return test.param.label; });

// Faults that need a special destination.
class Trncut1Faults : public ::testing::Test {
 protected:
  // Writes A.PAK anew on every call and remembers it for TearDown. The program runs in the scratch
  // directory, so relative words such as out/ resolve there.
  testing_support::ProgramResult run(const Bytes& archive,
                                     std::vector<std::string> args) {
    testing_support::write_file(scratch_ / "A.PAK", archive);
    archive_ = archive;
    return testing_support::run_program(TRNCUT1_PATH, args, scratch_.path());
  }
  // Checks after the test that the last archive given to run is unchanged, so no test here has to
  // ask for it. A test that never calls run, such as ArchiveOf4GiBRefusedUnread, skips the check.
  void TearDown() override {
    if (archive_) {
      EXPECT_EQ(testing_support::read_file(scratch_ / "A.PAK"), *archive_);
    }
  }
  testing_support::ScratchDir scratch_;
  std::optional<Bytes> archive_;
};

// Outputs and archives as deep as the system lets a path be: 300 characters,
// past the 260 of Windows's short form, and on POSIX 4000 and more, up to
// PATH_MAX. Past the limit the run stops before writing, and says that the
// path's length is why.
TEST_F(Trncut1Faults, LongPathsAreWrittenAndOverlongOnesSaySo) {
  const Bytes a = testing_support::make_type1_archive({{"ABCDEFGH", {1}}});
  const std::string line = "0001 : ABCDEFGH     00000018-00000019 (1) ";
  // Declared outside the loop because the POSIX part below goes on with the last directory made.
  std::string dir;
  for (const std::size_t length :
       testing_support::long_path_lengths(scratch_.path(), 32)) {
    SCOPED_TRACE(length);
    dir = testing_support::make_deep_directory(scratch_.path(), length);
    // The second run replaces what the first wrote.
    for (int round = 0; round < 2; ++round) {
      const auto r = run(a, {"A.PAK", dir + "/"});
      EXPECT_EQ(r.out, testing_support::native_report(
                           head("A.PAK", a.size(), 1) + line +
                           ".\n"
                           "\ncomplete.\n"));
      EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(testing_support::read_file(scratch_ / (dir + "/ABCDEFGH")),
              Bytes{1});
    testing_support::write_file(scratch_ / (dir + "/A.PAK"), a);
    const std::string archive = dir + "/A.PAK";
    const auto listed = run(a, {"--list", archive});
    // A listing prints no progress dots, so the trailing space of line is dropped before the
    // comparison.
    EXPECT_EQ(listed.out,
              testing_support::native_report(
                  head(archive, a.size(), 1) + line.substr(0, line.size() - 1) +
                  "\n\nlisted; nothing was written.\n"));
    EXPECT_EQ(listed.status, 0);
  }
#ifndef _WIN32
  // The deepest directory again, spelled past PATH_MAX.
  fs::remove(scratch_ / (dir + "/ABCDEFGH"));
  // Each ./ adds two characters without changing the directory meant. sizeof counts the
  // terminating null, as PATH_MAX does: with a PATH_MAX of 4096 the loop stops once prefix has
  // 4088 or 4089 characters, since 4088 + 9 = 4097 is just over.
  std::string prefix = dir + "/";
  while (prefix.size() + sizeof "ABCDEFGH" <= PATH_MAX) prefix += "./";
  const auto r = run(a, {"A.PAK", prefix});
  EXPECT_EQ(r.out, head("A.PAK", a.size(), 1) + line +
                       "error: can't write ABCDEFGH\n"
                       "error: its path is longer than the system allows\n");
  EXPECT_EQ(r.status, 2);
  // The file of the earlier rounds was removed above, so its absence here shows that the refused
  // run wrote nothing.
  EXPECT_FALSE(fs::exists(scratch_ / (dir + "/ABCDEFGH")));
#endif
}

// Dividing again into the same place replaces every file exactly: a second
// run of the same archive leaves the same files, and an entry that shrank
// keeps no tail of the earlier run's bytes.
TEST_F(Trncut1Faults, DividingAgainReplacesEveryFile) {
  // One run of the sequence: the archive, its report lines, and the size of A.BIN, from which
  // B.TXT's place and size follow.
  struct Step {
    Bytes archive;
    std::string lines;
    std::size_t a_size;
  };
  const Bytes first = testing_support::make_type1_archive(
      {{"A.BIN", pattern_bytes(70000, 1)}, {"B.TXT", pattern_bytes(10, 2)}});
  const Bytes second = testing_support::make_type1_archive(
      {{"A.BIN", pattern_bytes(3, 3)}, {"B.TXT", pattern_bytes(40000, 4)}});
  const std::string first_lines =
      "0001 : A.BIN        00000028-00011198 (70000) ...\n"
      "0002 : B.TXT        00011198-000111A2 (10) .\n";
  // The same archive twice, then one in which A.BIN shrinks from 70000 bytes to 3 and B.TXT grows
  // from 10 to 40000, so replacement is tried at equal, smaller and larger sizes. The order
  // matters: each step starts from the files of the one before.
  const std::vector<Step> steps = {
      {first, first_lines, 70000},
      {first, first_lines, 70000},
      {second,
       "0001 : A.BIN        00000028-0000002B (3) .\n"
       "0002 : B.TXT        0000002B-00009C6B (40000) ..\n",
       3},
  };
  // Made once, ahead of the loop; a new directory per step would leave nothing to replace.
  fs::create_directory(scratch_ / "out");
  for (const Step& step : steps) {
    const auto r = run(step.archive, {"A.PAK", "out/"});
    EXPECT_EQ(r.out, testing_support::native_report(
                         head("A.PAK", step.archive.size(), 2) + step.lines +
                         "\ncomplete.\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testing_support::list_files(scratch_.path()),
              (std::vector<std::string>{"A.PAK", "out/A.BIN", "out/B.TXT"}));
    // What is left after the 40-byte index and A.BIN: 70050 - 40 - 70000 = 10 in the first step,
    // 40043 - 40 - 3 = 40000 in the last.
    const std::size_t b_size = step.archive.size() - 40 - step.a_size;
    EXPECT_EQ(testing_support::read_file(scratch_ / "out/A.BIN"),
              slice(step.archive, 40, step.a_size));
    EXPECT_EQ(testing_support::read_file(scratch_ / "out/B.TXT"),
              slice(step.archive, 40 + step.a_size, b_size));
    // TearDown sees only the archive of the last run, so the earlier steps are checked here.
    EXPECT_EQ(testing_support::read_file(scratch_ / "A.PAK"), step.archive);
  }
}

TEST_F(Trncut1Faults, ArchiveOf4GiBRefusedUnread) {
  // A valid archive of no entries, so its size is the only ground for refusing it.
  testing_support::write_file(scratch_ / "BIG.PAK", type1_header(0));
  // 2^32 = 4294967296 is the smallest size that the message's "4 GiB or larger" covers. The shift
  // needs a 64-bit operand, since shifting a 32-bit int by 32 is undefined.
  fs::resize_file(scratch_ / "BIG.PAK", uint64_t{1} << 32);  // sparse
  // Called directly because run would also write A.PAK, which the file list below would show.
  const auto r = testing_support::run_program(TRNCUT1_PATH, {"BIG.PAK", "out/"},
                                              scratch_.path());
  EXPECT_EQ(r.out,
            testing_support::native_report(
                kBanner + "filename: BIG.PAK\nfile_size: 4294967296 bytes\n"
                          "error: BIG.PAK is 4 GiB or larger\n"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(testing_support::list_files(scratch_.path()),
            std::vector<std::string>{"BIG.PAK"});
}

}  // namespace
}  // namespace type1
