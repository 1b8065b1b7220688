// Runs the real TRNCUT2 on archives built here and checks the whole report,
// the exit status and every file written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/golden.h"
#include "testing/scratch.h"

namespace type2 {
namespace {

using testing_support::Bytes;
using testing_support::GoldenCase;
using testing_support::pattern_bytes;
using testing_support::slice;

// Written out again instead of taken from TRNCUT2_PROFILE, so that a change to the profile's
// banner shows up as a failure.
const std::string kBanner = "VANTORIA Type2 File Divider 070718 (c)Quessly\n";

// The report down to where the listing starts, for a case whose archive is named A.DAT. Refused
// tables use report_head_to_count instead, as their report breaks off after the count.
std::string head(std::size_t size, std::size_t count) {
  return testing_support::report_head(kBanner, "A.DAT", size, count);
}

// A whole listing line of an entry that was written out.
std::string done(int ordinal, const char* name, uint32_t start, uint32_t size,
                 const char* marks = ".") {
  return testing_support::listing({name, start, size}, ordinal) + marks + "\n";
}

// Each case sets up a folder (archive, other inputs, existing directories), gives the arguments,
// and states the report, status and files that must come out. The designated initializers have to
// follow the declaration order of GoldenCase.
std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  {
    Bytes a = pattern_bytes(768, 7);
    // Count 3, then the offsets 0, 0x120 and 0x205, counted from the table's end at 1 + 2 * 3 = 7.
    // The entries so start at 7, 295 and 524; each ends where the next starts, and the last at the
    // file's end, 768.
    const Bytes table = {0x03, 0x00, 0x00, 0x20, 0x01, 0x05, 0x02};
    std::copy(table.begin(), table.end(), a.begin());
    cases.push_back({.label = "WorkedExample",
                     .archive = a,
                     .archive_name = "A.DAT",
                     .args = {"A.DAT", "out/"},
                     .dirs = {"out"},
                     .report = head(768, 3) +
                               "0001 : SE00         00000007-00000127 (288) .\n"
                               "0002 : SE01         00000127-0000020C (229) .\n"
                               "0003 : SE02         0000020C-00000300 (244) .\n"
                               "\ncomplete.\n",
                     .files = {{"out/SE00", slice(a, 7, 288)},
                               {"out/SE01", slice(a, 295, 229)},
                               {"out/SE02", slice(a, 524, 244)}}});
  }
  cases.push_back({.label = "NoArguments",
                   .archive = {},
                   .archive_name = "A.DAT",
                   .args = {},
                   .report = kBanner + "usage: TRNCUT2 <filename> <dest_dir>\n",
                   .status = 2});
  // A file without even a count byte is an archive of no entries, and the run succeeds. No folder
  // "out" exists beforehand, and the report has no line about making one.
  cases.push_back({.label = "EmptyArchive",
                   .archive = {},
                   .archive_name = "A.DAT",
                   .args = {"A.DAT", "out/"},
                   .report = head(0, 0) + "\ncomplete.\n"});
  // A table that no archive holds is refused before anything is written,
  // in the division and in the listing alike: an entry that ends before it
  // starts (status 2), or a table longer than the file (status 1). The last
  // entry ends at the archive's end, and is only cut short.
  {
    Bytes falling = pattern_bytes(300, 5);
    // Offsets 0, 0x20 and 0x10 from the table's end at 7: SE01 would run from 0x27 back to 0x17.
    const Bytes table = {0x03, 0x00, 0x00, 0x20, 0x00, 0x10, 0x00};
    std::copy(table.begin(), table.end(), falling.begin());
    const std::string refused =
        "error: A.DAT is not a Type2 archive: the end of SE01 (00000017) "
        "lies before its start (00000027)\n";
    // A count of 5 needs 1 + 2 * 5 = 11 bytes of table, and the archive has 4.
    const std::string cut =
        "error: the offset table of A.DAT is cut short (4 of 11 bytes)\n";
    // Both refusals run once as a division and once as a listing, with the same report and status
    // expected. The "List" prefix keeps the test names distinct.
    for (const auto& [label, words] :
         {std::pair{"", std::vector<std::string>{"A.DAT", "out/"}},
          std::pair{"List", std::vector<std::string>{"--list", "A.DAT"}}}) {
      cases.push_back({.label = std::string(label) + "EndBeforeStartRefused",
                       .archive = falling,
                       .archive_name = "A.DAT",
                       .args = words,
                       .dirs = {"out"},
                       .report = testing_support::report_head_to_count(
                                     kBanner, "A.DAT", 300, 3) +
                                 refused,
                       .status = 2});
      cases.push_back({.label = std::string(label) + "TableCutShort",
                       .archive = {0x05, 0x10, 0x00, 0x07},
                       .archive_name = "A.DAT",
                       .args = words,
                       .dirs = {"out"},
                       .report = testing_support::report_head_to_count(
                                     kBanner, "A.DAT", 4, 5) +
                                 cut,
                       .status = 1});
    }
    // The table ends at 5 and three data bytes follow. SE00 claims 16 bytes from there, so 3 can
    // be written. SE01 starts at 21 in a file of 8, and its size 8 - 21 wraps in 32 bits to
    // 4294967283; it still leaves an empty file behind.
    Bytes past_end = {0x02, 0x00, 0x00, 0x10, 0x00};
    past_end.resize(8, 0xEE);
    cases.push_back(
        {.label = "LastStartsPastEndIsCutShort",
         .archive = past_end,
         .archive_name = "A.DAT",
         .args = {"A.DAT", "out/"},
         .dirs = {"out"},
         .report = head(8, 2) +
                   "0001 : SE00         00000005-00000015 (16) "
                   "error: SE00 is cut short (3 of 16 bytes)\n"
                   "0002 : SE01         00000015-00000008 (4294967283) "
                   "error: SE01 is cut short (0 of 4294967283 bytes)\n"
                   "\ncomplete.\n",
         .status = 1,
         .files = {{"out/SE00", slice(past_end, 5, 3)}, {"out/SE01", {}}}});
  }
  {
    // 255 entries of 2 bytes; names from SE100 have five characters.
    std::vector<Bytes> entries;
    for (uint32_t i = 0; i < 255; ++i) entries.push_back(pattern_bytes(2, i));
    const Bytes a = testing_support::make_type2_archive(entries);
    // Without a destination argument the entries land in the working folder, so the expected file
    // names carry no "out/".
    GoldenCase c{.label = "FullTable",
                 .archive = a,
                 .archive_name = "A.DAT",
                 .args = {"A.DAT"},
                 .report = head(a.size(), 255)};
    for (uint32_t i = 0; i < 255; ++i) {
      char name[8];
      // Two digits at least, so SE00 to SE99 and then SE100 to SE254; the longest takes 6 of the 8
      // bytes with its terminator.
      std::snprintf(name, sizeof name, "SE%02u", i);
      // The table ends at 1 + 2 * 255 = 511. Ordinals count from 1 while names count from 0: the
      // line numbered 0255 is SE254, at 511 + 508 = 1019.
      c.report += done(static_cast<int>(i + 1), name, 511 + 2 * i, 2);
      c.files[name] = slice(a, 511 + 2 * i, 2);
    }
    c.report += "\ncomplete.\n";
    cases.push_back(c);
  }
  {
    // A gap of 5 bytes before the first entry, an empty entry, and a last
    // entry larger than 64 KiB.
    Bytes a = {0x03, 0x05, 0x00, 0x0A, 0x00, 0x0A, 0x00};
    // Offsets 5, 10 and 10 from the table's end at 7 give the starts 12, 17 and 17. Bytes 7-11
    // belong to no entry and must appear in no file. The last entry takes the remaining 70000
    // bytes and shows three marks; the empty one still shows one.
    a = testing_support::concat(a, pattern_bytes(10 + 70000, 3));
    cases.push_back({.label = "GapEmptyAndLargeLast",
                     .archive = a,
                     .archive_name = "A.DAT",
                     .args = {"A.DAT", "out/"},
                     .dirs = {"out"},
                     .report = head(a.size(), 3) + done(1, "SE00", 12, 5) +
                               done(2, "SE01", 17, 0) +
                               done(3, "SE02", 17, 70000, "...") +
                               "\ncomplete.\n",
                     .files = {{"out/SE00", slice(a, 12, 5)},
                               {"out/SE01", {}},
                               {"out/SE02", slice(a, 17, 70000)}}});
  }
  {
    // Many archives at once, each into a folder of its own, and --keep.
    Bytes a = pattern_bytes(768, 7);
    const Bytes table = {0x03, 0x00, 0x00, 0x20, 0x01, 0x05, 0x02};
    std::copy(table.begin(), table.end(), a.begin());
#ifdef _WIN32
    // The program reports paths with the platform's own separator.
    const std::string in = "\\";
#else
    const std::string in = "/";
#endif
    const Bytes edit = {'e', 'd', 'i', 't'};
    // Stops before the third entry's mark, because the two archives differ there: A's entry is
    // written, while B's is kept.
    const std::string lines =
        "0001 : SE00         00000007-00000127 (288) .\n"
        "0002 : SE01         00000127-0000020C (229) .\n"
        "0003 : SE02         0000020C-00000300 (244) ";
    // Each archive gets a folder named after it without the extension. out/A is made and reported;
    // out/B exists already, so no such line appears. SE02 in out/B was there before the run, so
    // --keep leaves its text alone, and that one unwritten entry turns B's status, and the whole
    // run's, into 1. The inputs are listed again under files because they must survive unchanged.
    cases.push_back(
        {.label = "IntoFoldersOfTheirOwnKeepingAnEdit",
         .archive = a,
         .archive_name = "A.DAT",
         .args = {"--keep", "--into", "out", "A.DAT", "B.DAT"},
         .dirs = {"out/B"},
         .inputs = {{"B.DAT", a}, {"out/B/SE02", edit}},
         .report = kBanner + "filename: A.DAT\nfile_size: 768 bytes\n" +
                   "file_count: 3\nsubdirectory made: out" + in + "A\n\n" +
                   lines + ".\n\ncomplete.\n\n" +
                   "filename: B.DAT\nfile_size: 768 bytes\nfile_count: 3\n\n" +
                   lines + "kept: its file exists\n\ncomplete.\n\n" +
                   "status 0 (complete): A.DAT into out" + in + "A" + in +
                   "\n" + "status 1 (not all written whole): B.DAT into out" +
                   in + "B" + in + "\n",
         .status = 1,
         .files = {{"B.DAT", a},
                   {"out/A/SE00", slice(a, 7, 288)},
                   {"out/A/SE01", slice(a, 295, 229)},
                   {"out/A/SE02", slice(a, 524, 244)},
                   {"out/B/SE00", slice(a, 7, 288)},
                   {"out/B/SE01", slice(a, 295, 229)},
                   {"out/B/SE02", edit}}});
  }
  return cases;
}

class Trncut2Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Trncut2Golden, Report) {
  testing_support::check_golden(TRNCUT2_PATH, GetParam());
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Trncut2Golden,
                         ::testing::ValuesIn(golden_cases()),
                         [](const auto& test) { return test.param.label; });

// The version alone, as TRNCUT1's tests check it, for both programs.
TEST(Type2Version, BothProgramsPrintIt) {
  for (const auto& [program, name] : {std::pair{TRNCUT2_PATH, "TRNCUT2"},
                                      std::pair{TRNPACK2_PATH, "TRNPACK2"}}) {
    // The version line stands alone, without the banner. DIVIDER_VERSION has to be a string
    // literal, since it is joined to its neighbours at compile time.
    testing_support::check_golden(
        program, {.label = name,
                  .archive = {},
                  .archive_name = "A.DAT",
                  .args = {"--version"},
                  .report = std::string(name) +
                            " (file-divider) " DIVIDER_VERSION "\n"});
  }
}

// The help is TRNCUT1's (its tests check it whole) but names this program.
TEST(Trncut2Help, NamesThisProgram) {
  testing_support::ScratchDir scratch;
  const auto r =
      testing_support::run_program(TRNCUT2_PATH, {"-h"}, scratch.path());
  // Only the two ends of the help are compared: the banner with the usage line, and the pointer to
  // the manual, whose wording depends on the platform.
  const std::string first = testing_support::native_report(
      kBanner + "usage: TRNCUT2 <filename> <dest_dir>\n\n");
#ifdef _WIN32
  const std::string last = testing_support::native_report(
      "The manual: TRNCUT2.txt, beside the program.\n");
#else
  const std::string last = testing_support::native_report(
      "The manual: man TRNCUT2; on Windows TRNCUT2.txt, beside the program.\n");
#endif
  EXPECT_EQ(r.out.substr(0, first.size()), first);
  // Must stop the test here: with shorter output the unsigned subtraction below would wrap, and
  // substr would throw.
  ASSERT_GE(r.out.size(), last.size());
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
  EXPECT_EQ(r.status, 0);
  // Asking for help leaves the working folder empty.
  EXPECT_TRUE(testing_support::list_files(scratch.path()).empty());
}

}  // namespace
}  // namespace type2
