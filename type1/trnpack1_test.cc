// Runs the real TRNPACK1 on archives and replacement files made here and
// checks the whole report, the exit status and every file left behind.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <limits.h>
#include <sys/stat.h>
#endif

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/golden.h"
#include "testing/scratch.h"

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

const std::string kBanner = "VANTORIA Type1 File Packer\n";

// The report's head up to the count line: a packer that refuses the run
// says so right after it, before the blank line of the listing.
std::string head(const std::string& filename, std::size_t size, int count) {
  return testing_support::report_head_to_count(kBanner, filename, size,
                                               static_cast<std::size_t>(count));
}

std::string trailer(const std::string& name, std::size_t size) {
  return "\nnew_filename: " + name +
         "\nnew_file_size: " + std::to_string(size) + " bytes\n\ncomplete.\n";
}

const Bytes kA = pattern_bytes(69632, 1);
const Bytes kB = pattern_bytes(10, 2);
const Bytes kNewB = {'N', 'E', 'W', 'B'};
// A.BIN (69632 bytes at 40) and B.TXT (10 bytes at 69672).
const Bytes kArchive =
    testing_support::make_type1_archive({{"A.BIN", kA}, {"B.TXT", kB}});
const Bytes kRebuilt =
    testing_support::make_type1_archive({{"A.BIN", kA}, {"B.TXT", kNewB}});

std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  cases.push_back({.label = "OneEntryReplaced",
                   .archive = kArchive,
                   .archive_name = "data.pak",
                   .args = {"data.pak", "out/", "new.pak"},
                   .dirs = {"out"},
                   .inputs = {{"out/B.TXT", kNewB}},
                   .report = head("data.pak", 69682, 2) +
                             "\n"
                             "0001 : A.BIN        00000028-00011028 (69632) .\n"
                             "0002 : B.TXT        00011028-0001102C (4) +\n" +
                             trailer("new.pak", 69676),
                   .files = {{"out/B.TXT", kNewB}, {"new.pak", kRebuilt}}});
  cases.push_back({.label = "TwoWords",
                   .archive = kArchive,
                   .args = {"A.PAK", "out/"},
                   .report = kBanner + "usage: TRNPACK1 <archive> <source_dir> "
                                       "<new_archive>\n",
                   .status = 2});
  cases.push_back({.label = "FourWords",
                   .archive = kArchive,
                   .args = {"A.PAK", "out/", "N.PAK", "X"},
                   .report = kBanner + "usage: TRNPACK1 <archive> <source_dir> "
                                       "<new_archive>\n",
                   .status = 2});
  cases.push_back(
      {.label = "Help",
       .archive = kArchive,
       .args = {"--help"},
       .report =
           kBanner +
           "usage: TRNPACK1 <archive> <source_dir> <new_archive>\n"
           "\n"
           "Rebuilds <archive> as <new_archive>, which may be <archive> "
           "itself:\n"
           "each entry is taken from the file the divider writes for it,\n"
           "<source_dir> followed by the entry's name, when that file "
           "exists,\n"
           "and otherwise kept from <archive>. The new archive is written "
           "beside\n"
           "<new_archive> and renamed into place only once it is complete; "
           "on\n"
           "any failure nothing is changed.\n"
           "\n"
           "Exit status: 0 the new archive is in place; 2 nothing was "
           "written\n"
           "(the last line says why).\n"
           "\n"
           "TRNPACK1 --from DIR ARCHIVE... rebuilds each archive in place "
           "from\n"
           "its folder under DIR, as the divider's --into DIR wrote it "
           "(DIR/A/\n"
           "for A.PAK).\n"
           "TRNPACK1 --version prints the version.\n"
           "\n"
#ifdef _WIN32
           "The manual: TRNPACK1.txt, beside the program.\n"});
#else
           "The manual: man TRNPACK1; on Windows TRNPACK1.txt, beside the "
           "program.\n"});
#endif
  cases.push_back({.label = "MissingArchive",
                   .archive = kArchive,
                   .args = {"NONE.PAK", "out/", "N.PAK"},
                   .report = kBanner + "error: can't open NONE.PAK\n",
                   .status = 2});
  cases.push_back({.label = "NotPack",
                   .archive = {'V', 'N', 'T', 'p', 'a', 'c', 'k', 0},
                   .args = {"A.PAK", "out/", "N.PAK"},
                   .report = kBanner + "filename: A.PAK\nfile_size: 8 bytes\n"
                                       "not PACK format.\n",
                   .status = 2});
  cases.push_back({.label = "SourceIsDirectory",
                   .archive = kArchive,
                   .args = {"A.PAK", "out/", "N.PAK"},
                   .dirs = {"out/B.TXT"},
                   .inputs = {{"out/A.BIN", kB}},
                   .report = head("A.PAK", 69682, 2) +
                             "error: out/B.TXT for B.TXT is not a regular "
                             "file\n",
                   .status = 2,
                   .files = {{"out/A.BIN", kB}}});
  {
    // X and W share their bytes, and X's file holds them still; Y's name is
    // refused by the divider, so it has no file; Z reaches 10 bytes past the
    // end.
    const Bytes x = pattern_bytes(10, 3);
    const Bytes y = pattern_bytes(4, 4);
    const Bytes z = pattern_bytes(10, 5);
    const Bytes index =
        concat(concat(type1_record("X", 10, 72), type1_record("W", 10, 72)),
               concat(type1_record("..\\Y", 4, 82), type1_record("Z", 20, 86)));
    const Bytes a =
        concat(concat(concat(type1_header(4), index), x), concat(y, z));
    Bytes rebuilt = a;
    rebuilt[8 + 48 + 10] = 10;  // Z's size, low word: what the archive held
    cases.push_back(
        {.label = "SharedRefusedAndCutShortKept",
         .archive = a,
         .args = {"A.PAK", "out/", "N.PAK"},
         .dirs = {"out"},
         .inputs = {{"Y", {1}}, {"out/X", x}},
         .report = head("A.PAK", 96, 4) +
                   "\n"
                   "0001 : X            00000048-00000052 (10) +\n"
                   "0002 : W            00000048-00000052 (10) .\n"
                   "0003 : ..\\Y         00000052-00000056 (4) .\n"
                   "0004 : Z            00000056-00000060 (10) . cut short "
                   "(10 of 20 bytes)\n" +
                   trailer("N.PAK", 96),
         .files = {{"Y", {1}}, {"out/X", x}, {"N.PAK", rebuilt}}});
  }
  {
    // Z is recorded as 20 bytes and the archive holds 6. A file of those 6
    // is what the divider wrote, edited or not: its line says that the
    // archive held no more, so a damaged entry does not pass for a whole
    // one. A file of another length is an edit like any other.
    const Bytes a = concat(
        concat(type1_header(2),
               concat(type1_record("A", 4, 40), type1_record("Z", 20, 44))),
        pattern_bytes(10, 6));
    for (const auto& [label, z, mark, size] :
         {std::tuple{"FileOfCutShortEntrySaysSo", pattern_bytes(6, 7),
                     std::string("+ the archive held only 6 of 20 bytes"),
                     std::size_t{50}},
          std::tuple{"FileOfOtherLengthIsAnEdit", pattern_bytes(7, 7),
                     std::string("+"), std::size_t{52}}}) {
      Bytes rebuilt = testing_support::make_type1_archive(
          {{"A", slice(a, 40, 4)}, {"Z", z}});
      rebuilt.resize(static_cast<std::size_t>(size), 0);
      cases.push_back(
          {.label = label,
           .archive = a,
           .args = {"A.PAK", "out/", "N.PAK"},
           .dirs = {"out"},
           .inputs = {{"out/Z", z}},
           .report = head("A.PAK", 50, 2) +
                     "\n"
                     "0001 : A            00000028-0000002C (4) .\n"
                     "0002 : Z            0000002C-" +
                     (z.size() == 6 ? "00000032 (6) " : "00000033 (7) ") +
                     mark + "\n" + trailer("N.PAK", size),
           .files = {{"out/Z", z}, {"N.PAK", rebuilt}}});
    }
  }
  // The divider stops at the middle name (refused, or in a directory that
  // is not there), so out/A holds the first A's bytes: it stands for that
  // one, and the last A is kept.
  for (const auto& [label, middle, line] :
       {std::tuple{"SharedNameAcrossARefusal", "..\\X",
                   "0002 : ..\\X         00000040-00000048 (8) .\n"},
        std::tuple{"SharedNameAcrossAMissingDirectory", "SUB\\X",
                   "0002 : SUB\\X        00000040-00000048 (8) .\n"}}) {
    const Bytes a = concat(
        concat(type1_header(3), concat(concat(type1_record("A", 8, 56),
                                              type1_record(middle, 8, 64)),
                                       type1_record("A", 8, 72))),
        pattern_bytes(24, 7));
    cases.push_back(
        {.label = label,
         .archive = a,
         .args = {"A.PAK", "out/", "N.PAK"},
         .dirs = {"out"},
         .inputs = {{"out/A", {9, 9}}},
         .report = head("A.PAK", 80, 3) +
                   "\n"
                   "0001 : A            00000038-0000003A (2) +\n" +
                   line + "0003 : A            00000048-00000050 (8) .\n" +
                   trailer("N.PAK", 80),
         .files = {
             {"out/A", {9, 9}},
             {"N.PAK",
              concat(concat(concat(type1_header(3),
                                   concat(concat(type1_record("A", 2, 56),
                                                 type1_record(middle, 8, 64)),
                                          type1_record("A", 8, 72))),
                            Bytes{9, 9, 0, 0, 0, 0, 0, 0}),
                     slice(a, 64, 16))}}});
  }
  {
    // Two names that lead the divider to one file, which the second wrote
    // last: the first is kept from the archive.
#ifdef _WIN32
    // Windows names files without regard to case, and refuses ".\A": a
    // component that ends in a dot.
    const std::string second = "a";
#else
    const std::string second = ".\\A";
#endif
    const Bytes a = concat(
        concat(type1_header(2),
               concat(type1_record("A", 8, 40), type1_record(second, 8, 48))),
        pattern_bytes(16, 8));
    cases.push_back(
        {.label = "TwoSpellingsOfOneFile",
         .archive = a,
         .args = {"A.PAK", "out/", "N.PAK"},
         .dirs = {"out"},
         .inputs = {{"out/A", {9, 9}}},
         .report = head("A.PAK", 56, 2) +
                   "\n"
                   "0001 : A            00000028-00000030 (8) .\n"
                   "0002 : " +
                   second + std::string(12 - second.size(), ' ') +
                   " 00000030-00000032 (2) +\n" + trailer("N.PAK", 56),
         .files = {{"out/A", {9, 9}},
                   {"N.PAK", concat(concat(type1_header(2),
                                           concat(type1_record("A", 8, 40),
                                                  type1_record(second, 2, 48))),
                                    concat(slice(a, 40, 8),
                                           Bytes{9, 9, 0, 0, 0, 0, 0, 0}))}}});
  }
  {
    // An entry whose path is the archive: the divider never writes there,
    // so the archive is not read as that entry's file.
    const Bytes a = concat(
        concat(type1_header(2),
               concat(type1_record("B", 2, 40), type1_record("A.PAK", 2, 42))),
        pattern_bytes(4, 8));
    cases.push_back(
        {.label = "ArchiveInTheSourceDirIsNoEntrysFile",
         .archive = a,
         .args = {"A.PAK", "./", "N.PAK"},
         .inputs = {{"B", {5}}},
         .report = head("A.PAK", 44, 2) +
                   "\n"
                   "0001 : B            00000028-00000029 (1) +\n"
                   "0002 : A.PAK        0000002A-0000002C (2) . kept: "
                   "./A.PAK is the archive itself\n" +
                   trailer("N.PAK", 44),
         .files = {
             {"B", {5}},
             {"N.PAK", concat(concat(type1_header(2),
                                     concat(type1_record("B", 1, 40),
                                            type1_record("A.PAK", 2, 42))),
                              concat(Bytes{5, 0}, slice(a, 42, 2)))}}});
  }
  {
    // A record with an empty name: the divider has no file for it.
    const Bytes a = concat(
        concat(type1_header(2),
               concat(type1_record("", 3, 40), type1_record("A", 2, 43))),
        pattern_bytes(5, 6));
    cases.push_back(
        {.label = "EmptyNameKept",
         .archive = a,
         .args = {"A.PAK", "out/", "N.PAK"},
         .dirs = {"out"},
         .inputs = {{"out/A", {7}}},
         .report = head("A.PAK", 45, 2) +
                   "\n"
                   "0001 :              00000028-0000002B (3) .\n"
                   "0002 : A            0000002B-0000002C (1) +\n" +
                   trailer("N.PAK", 44),
         .files = {{"out/A", {7}},
                   {"N.PAK", concat(concat(type1_header(2),
                                           concat(type1_record("", 3, 40),
                                                  type1_record("A", 1, 43))),
                                    concat(slice(a, 40, 3), {7}))}}});
  }
  {
    // Names for which the divider can write no file: "." (the directory
    // itself) and one that ends in a separator. Neither has a file, whatever
    // is at its path, and both are kept; a directory where a file could be
    // is still refused (SourceIsDirectory).
    const Bytes a = concat(
        concat(type1_header(3), concat(concat(type1_record(".", 2, 56),
                                              type1_record("D\\", 2, 58)),
                                       type1_record("A", 2, 60))),
        pattern_bytes(6, 9));
    cases.push_back(
        {.label = "NamesWithoutAFileKept",
         .archive = a,
         .args = {"A.PAK", "out/", "N.PAK"},
         .dirs = {"out", "out/D"},
         .inputs = {{"out/A", {7, 7}}},
         .report = head("A.PAK", 62, 3) +
                   "\n"
                   "0001 : .            00000038-0000003A (2) .\n"
                   "0002 : D\\           0000003A-0000003C (2) .\n"
                   "0003 : A            0000003C-0000003E (2) +\n" +
                   trailer("N.PAK", 62),
         .files = {{"out/A", {7, 7}},
                   {"N.PAK", concat(slice(a, 0, 60), Bytes{7, 7})}}});
  }
  {
    // An empty record at offset 0 marks an unused slot: it stays at 0 and
    // does not move A, which started 4 bytes past the index.
    const Bytes a = concat(
        concat(type1_header(2),
               concat(type1_record("E", 0, 0), type1_record("A", 4, 44))),
        concat(Bytes(4, 0), pattern_bytes(4, 10)));
    cases.push_back({.label = "EmptyRecordAtZeroStaysThere",
                     .archive = a,
                     .args = {"A.PAK", "out/", "N.PAK"},
                     .dirs = {"out"},
                     .inputs = {{"out/A", slice(a, 44, 4)}},
                     .report = head("A.PAK", 48, 2) +
                               "\n"
                               "0001 : E            00000000-00000000 (0) .\n"
                               "0002 : A            0000002C-00000030 (4) +\n" +
                               trailer("N.PAK", 48),
                     .files = {{"out/A", slice(a, 44, 4)}, {"N.PAK", a}}});
  }
  for (const uint32_t far : {0xF0000000u, 0xFFFFFFF0u}) {
    // A damaged offset far past the end of a 42-byte archive counts as
    // that end: the rebuild stays as small as the original, neither 3.75
    // GiB nor refused as 4 GiB.
    const Bytes a = concat(
        concat(type1_header(2),
               concat(type1_record("A", 4, far), type1_record("B", 2, 40))),
        pattern_bytes(2, 11));
    cases.push_back(
        {.label = far == 0xF0000000u ? "FarOffsetPlacesNothingFar"
                                     : "FarOffsetIsNotRefusedAs4GiB",
         .archive = a,
         .args = {"A.PAK", "out/", "N.PAK"},
         .dirs = {"out"},
         .inputs = {{"out/B", {9, 9, 9}}},
         .report = head("A.PAK", 42, 2) +
                   "\n"
                   "0001 : A            0000002C-0000002C (0) . cut short "
                   "(0 of 4 bytes)\n"
                   "0002 : B            00000028-0000002B (3) +\n" +
                   trailer("N.PAK", 44),
         .files = {{"out/B", {9, 9, 9}},
                   {"N.PAK", concat(concat(type1_header(2),
                                           concat(type1_record("A", 0, 44),
                                                  type1_record("B", 3, 40))),
                                    Bytes{9, 9, 9, 0})}}});
  }
  // The divider stops at ..\X: out/A holds the bytes of the second A, the
  // last it wrote there, and out/B, which it never wrote, was made after the
  // run, for the last B.
  {
    // The index, with the sizes of the second A and the last B.
    const auto index = [](uint32_t second_a, uint32_t last_b) {
      return concat(type1_header(5),
                    concat(concat(concat(type1_record("A", 4, 88),
                                         type1_record("A", second_a, 92)),
                                  concat(type1_record("..\\X", 4, 96),
                                         type1_record("B", 4, 100))),
                           type1_record("B", last_b, 104)));
    };
    const Bytes a = concat(index(4, 4), pattern_bytes(20, 11));
    cases.push_back(
        {.label = "FilesAroundAStopGoToTheirEntries",
         .archive = a,
         .args = {"A.PAK", "out/", "N.PAK"},
         .dirs = {"out"},
         .inputs = {{"out/A", {1, 1}}, {"out/B", {2, 2, 2}}},
         .report = head("A.PAK", 108, 5) +
                   "\n"
                   "0001 : A            00000058-0000005C (4) .\n"
                   "0002 : A            0000005C-0000005E (2) +\n"
                   "0003 : ..\\X         00000060-00000064 (4) .\n"
                   "0004 : B            00000064-00000068 (4) .\n"
                   "0005 : B            00000068-0000006B (3) +\n" +
                   trailer("N.PAK", 108),
         .files = {
             {"out/A", {1, 1}},
             {"out/B", {2, 2, 2}},
             {"N.PAK",
              concat(index(2, 3),
                     concat(concat(slice(a, 88, 4), Bytes{1, 1, 0, 0}),
                            concat(slice(a, 96, 8), Bytes{2, 2, 2, 0})))}}});
  }
  // A run whose only file found is the archive itself, which is kept and
  // says so, is no mistyped prefix.
  {
    const Bytes self =
        testing_support::make_type1_archive({{"A.PAK", kB}, {"B.TXT", kB}});
    const std::string kept_self =
        "0001 : A.PAK        00000028-00000032 (10) . kept: ./A.PAK is the "
        "archive itself\n";
    cases.push_back(
        {.label = "OnlyTheArchiveFoundIsNoMistypedPrefix",
         .archive = self,
         .args = {"A.PAK", "./", "N.PAK"},
         .report = head("A.PAK", 60, 2) + "\n" + kept_self +
                   "0002 : B.TXT        00000032-0000003C (10) .\n" +
                   trailer("N.PAK", 60),
         .files = {{"N.PAK", self}}});
  }
  // No entry's file under the prefix: a forgotten separator or a mistyped
  // name takes nothing, and is refused rather than written as a copy.
#ifdef _WIN32
  const std::string with_separator = "out\\";
#else
  const std::string with_separator = "out/";
#endif
  for (const auto& [label, prefix, message] :
       {std::tuple{"ForgottenSeparator", "out",
                   "error: no file for any entry under out (" + with_separator +
                       " reads from the directory out)\n"},
        std::tuple{"MistypedPrefix", "otu/",
                   std::string("error: no file for any entry under otu/\n")}}) {
    cases.push_back({.label = label,
                     .archive = kArchive,
                     .args = {"A.PAK", prefix, "N.PAK"},
                     .dirs = {"out"},
                     .inputs = {{"out/B.TXT", kNewB}},
                     .report = head("A.PAK", 69682, 2) + message,
                     .status = 2,
                     .files = {{"out/B.TXT", kNewB}}});
  }
  {
    // Many archives rebuilt in place, each from the folder the divider's
    // --into gave it: A.PAK from the same bytes (so unchanged), B.PAK with
    // B.TXT edited; C.PAK has no folder and stops alone.
#ifdef _WIN32
    const std::string in = "\\";
#else
    const std::string in = "/";
#endif
    const std::string lines =
        "\n0001 : A.BIN        00000028-00011028 (69632) +\n";
    cases.push_back(
        {.label = "FromFoldersOfTheirOwn",
         .archive = kArchive,
         .args = {"--from", "out", "A.PAK", "B.PAK", "C.PAK"},
         .dirs = {"out/A", "out/B"},
         .inputs = {{"B.PAK", kArchive},
                    {"C.PAK", kArchive},
                    {"out/A/A.BIN", kA},
                    {"out/A/B.TXT", kB},
                    {"out/B/A.BIN", kA},
                    {"out/B/B.TXT", kNewB}},
         .report =
             head("A.PAK", 69682, 2) + lines +
             "0002 : B.TXT        00011028-00011032 (10) +\n" +
             trailer("A.PAK", 69682) + "\n" +
             testing_support::report_head_to_count("", "B.PAK", 69682, 2) +
             lines + "0002 : B.TXT        00011028-0001102C (4) +\n" +
             trailer("B.PAK", 69676) + "\n" +
             testing_support::report_head_to_count("", "C.PAK", 69682, 2) +
             "error: no file for any entry under out" + in + "C" + in + "\n\n" +
             "status 0 (complete): A.PAK from out" + in + "A" + in + "\n" +
             "status 0 (complete): B.PAK from out" + in + "B" + in + "\n" +
             "status 2 (stopped): C.PAK from out" + in + "C" + in + "\n",
         .status = 2,
         .files = {{"B.PAK", kRebuilt},
                   {"C.PAK", kArchive},
                   {"out/A/A.BIN", kA},
                   {"out/A/B.TXT", kB},
                   {"out/B/A.BIN", kA},
                   {"out/B/B.TXT", kNewB}}});
  }
  return cases;
}

class Trnpack1Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Trnpack1Golden, Report) {
  testing_support::check_golden(TRNPACK1_PATH, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, Trnpack1Golden,
                         ::testing::ValuesIn(golden_cases()),
                         [](const auto& test) { return test.param.label; });

#ifndef _WIN32
TEST(Trnpack1, JapaneseNamesAreShownAsTheDividerShowsThem) {
  // "\x83\x5C.BIN", katakana "so" and ".BIN": the divider makes its file
  // under the UTF-8 name, which the packer reads and the report shows. The
  // archive's size, 28, is a multiple of 4, so the rebuild is padded to 4.
  const std::string so = "\xE3\x82\xBD.BIN";
  const Bytes archive =
      testing_support::make_type1_archive({{"\x83\x5C.BIN", kNewB}});
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "A.PAK", archive);
  fs::create_directory(scratch / "out");
  testing_support::write_file(scratch / ("out/" + so), {1, 2});
  const auto r = testing_support::run_program(
      TRNPACK1_PATH, {"A.PAK", "out/", "A.PAK"}, scratch.path());
  EXPECT_EQ(r.out, head("A.PAK", 28, 1) + "\n0001 : " + so +
                       "       00000018-0000001A (2) +\n" +
                       trailer("A.PAK", 28));
  EXPECT_EQ(r.status, 0);

  fs::remove(scratch / ("out/" + so));
  fs::create_directory(scratch / ("out/" + so));
  const auto refused = testing_support::run_program(
      TRNPACK1_PATH, {"A.PAK", "out/", "A.PAK"}, scratch.path());
  EXPECT_EQ(refused.out, head("A.PAK", 28, 1) + "error: out/" + so + " for " +
                             so + " is not a regular file\n");
  EXPECT_EQ(refused.status, 2);
}
#endif

// A tool that merges identical files made out/C.TXT a hard link to
// out/B.TXT, then B.TXT was edited: both names hold the edit, and both
// entries take it. Two spellings of one path stay one name
// (TwoSpellingsOfOneFile).
TEST(Trnpack1, HardLinkedNamesEachTakeTheFile) {
  const Bytes archive = testing_support::make_type1_archive(
      {{"B.TXT", kB}, {"C.TXT", kB}, {"D.TXT", kB}});
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "A.PAK", archive);
  fs::create_directory(scratch / "out");
  testing_support::write_file(scratch / "out/B.TXT", kNewB);
  std::error_code linked;
  fs::create_hard_link(scratch / "out/B.TXT", scratch / "out/C.TXT", linked);
  if (linked) GTEST_SKIP() << "no hard link here: " << linked.message();
  const auto r = testing_support::run_program(
      TRNPACK1_PATH, {"A.PAK", "out/", "N.PAK"}, scratch.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, testing_support::native_report(
                       head("A.PAK", 86, 3) +
                       "\n"
                       "0001 : B.TXT        00000038-0000003C (4) +\n"
                       "0002 : C.TXT        0000003C-00000040 (4) +\n"
                       "0003 : D.TXT        00000040-0000004A (10) .\n" +
                       trailer("N.PAK", 74)));
  EXPECT_EQ(testing_support::read_file(scratch / "N.PAK"),
            testing_support::make_type1_archive(
                {{"B.TXT", kNewB}, {"C.TXT", kNewB}, {"D.TXT", kB}}));
}

// The report of kArchive rebuilt as `rebuilt` with B.TXT's file kNewB.
std::string b_replaced_report(const std::string& rebuilt) {
  return testing_support::native_report(
      head("A.PAK", 69682, 2) +
      "\n"
      "0001 : A.BIN        00000028-00011028 (69632) .\n"
      "0002 : B.TXT        00011028-0001102C (4) +\n" +
      trailer(rebuilt, 69676));
}

TEST(Trnpack1, RebuildsInPlace) {
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "A.PAK", kArchive);
  fs::create_directory(scratch / "out");
  testing_support::write_file(scratch / "out/B.TXT", kNewB);
  const auto r = testing_support::run_program(
      TRNPACK1_PATH, {"A.PAK", "out/", "A.PAK"}, scratch.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, b_replaced_report("A.PAK"));
  EXPECT_EQ(testing_support::read_file(scratch / "A.PAK"), kRebuilt);
  EXPECT_EQ(testing_support::list_files(scratch.path()),
            (std::vector<std::string>{"A.PAK", "out/B.TXT"}));
}

// Edited files and new archives as deep as the system lets a path be: 300
// characters, past the 260 of Windows's short form, and on POSIX 4000 and
// more, up to PATH_MAX. An edit is never passed over: past the limit, where
// no call can tell whether a file is there, the run stops and says which.
TEST(Trnpack1, LongPathsAreReadAndWritten) {
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "A.PAK", kArchive);
  std::string dir;
  // Room for the new archive's temporary file beside it.
  for (const std::size_t length :
       testing_support::long_path_lengths(scratch.path(), 32)) {
    SCOPED_TRACE(length);
    dir = testing_support::make_deep_directory(scratch.path(), length);
    testing_support::write_file(scratch / (dir + "/B.TXT"), kNewB);
    const std::string rebuilt = dir + "/N.PAK";
    const auto r = testing_support::run_program(
        TRNPACK1_PATH, {"A.PAK", dir + "/", rebuilt}, scratch.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, b_replaced_report(rebuilt));
    EXPECT_EQ(testing_support::read_file(scratch / rebuilt), kRebuilt);
  }
#ifndef _WIN32
  // The deepest directory again, spelled past PATH_MAX.
  std::string prefix = dir + "/";
  while (prefix.size() + sizeof "A.BIN" <= PATH_MAX) prefix += "./";
  const auto r = testing_support::run_program(
      TRNPACK1_PATH, {"A.PAK", prefix, "M.PAK"}, scratch.path());
  EXPECT_EQ(r.out, head("A.PAK", 69682, 2) + "error: can't read " + prefix +
                       "A.BIN for A.BIN\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(fs::exists(scratch / "M.PAK"));
#endif
}

#ifndef _WIN32
// The new archive takes the permissions of the archive it replaces, whatever
// the umask, but never a set-user-ID or set-group-ID bit: a program's bit
// would pass to bytes that are no longer the program.
struct ModeCase {
  std::string label;
  ::mode_t archive;
  ::mode_t umask;  // the packer's
  ::mode_t rebuilt;
};

class Trnpack1Mode : public ::testing::TestWithParam<ModeCase> {};

std::string octal(::mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

TEST_P(Trnpack1Mode, InPlaceRebuildKeepsPermissionsWithoutSetIdBits) {
  const ModeCase& c = GetParam();
  testing_support::ScratchDir scratch;
  const fs::path archive = scratch / "A.PAK";
  testing_support::write_file(archive, kArchive);
  ASSERT_EQ(::chmod(archive.c_str(), c.archive), 0);
  fs::create_directory(scratch / "out");
  testing_support::write_file(scratch / "out/B.TXT", kNewB);
  const ::mode_t umask = c.umask;
  const auto r =
      testing_support::run_program(TRNPACK1_PATH, {"A.PAK", "out/", "A.PAK"},
                                   scratch.path(), [umask] { ::umask(umask); });
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testing_support::read_file(archive), kRebuilt);
  struct ::stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  EXPECT_EQ(octal(st.st_mode & 07777), octal(c.rebuilt));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Trnpack1Mode,
    ::testing::Values(ModeCase{"Private", 0600, 022, 0600},
                      ModeCase{"SetUserId", 04755, 022, 0755},
                      ModeCase{"SetGroupId", 02750, 022, 0750},
                      ModeCase{"WiderThanTheUmask", 0664, 077, 0664}),
    [](const auto& test) { return test.param.label; });
#endif

// Kept entries that lie back to back are copied together, as one run; a
// replacement of another size moves the runs after it by that difference,
// odd or of whole pages, across the 1 and 2 MiB boundaries where the copy
// splits its calls. The rebuild must hold every byte where the layout puts
// it: with entries of odd sizes back to back the alignment is 1, so the
// rebuild is the archive of the new entries laid out back to back.
struct KeptRunCase {
  const char* label;
  std::vector<std::pair<uint32_t, int>> grown;  // entry, bytes it gains
};

void PrintTo(const KeptRunCase& c, std::ostream* os) { *os << c.label; }

class Trnpack1KeptRuns : public ::testing::TestWithParam<KeptRunCase> {};

TEST_P(Trnpack1KeptRuns, LandWhereTheLayoutPutsThem) {
  std::vector<testing_support::NamedEntry> entries;
  for (uint32_t i = 0; i < 8; ++i) {
    entries.push_back({"E" + std::to_string(i), pattern_bytes(700001, i)});
  }
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "A.PAK",
                              testing_support::make_type1_archive(entries));
  fs::create_directory(scratch / "out");
  for (const auto& [i, gain] : GetParam().grown) {
    // Every case keeps each entry's size positive.
    entries[i].data =
        pattern_bytes(static_cast<std::size_t>(700001 + gain), 50 + i);
    testing_support::write_file(scratch / ("out/" + entries[i].name),
                                entries[i].data);
  }
  const auto r = testing_support::run_program(
      TRNPACK1_PATH, {"A.PAK", "out/", "A.PAK"}, scratch.path());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(testing_support::read_file(scratch / "A.PAK") ==
              testing_support::make_type1_archive(entries));
}

INSTANTIATE_TEST_SUITE_P(
    Shifts, Trnpack1KeptRuns,
    ::testing::Values(KeptRunCase{"SameSize", {{3, 0}}},
                      KeptRunCase{"FirstGrowsByOne", {{0, 1}}},
                      KeptRunCase{"GrowsByThree", {{3, 3}}},
                      KeptRunCase{"ShrinksByOne", {{2, -1}}},
                      KeptRunCase{"GrowsByAPage", {{1, 4096}}},
                      KeptRunCase{"GrowsByAPageAndOne", {{1, 4097}}},
                      KeptRunCase{"TwoRunsShiftedApart", {{1, 3}, {5, -7}}}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(Trnpack1, ResultOf4GiBIsRefusedBeforeWriting) {
#ifdef _WIN32
  GTEST_SKIP() << "a sparse file of 4 GiB is not to be had under wine";
#endif
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "A.PAK", kArchive);
  fs::create_directory(scratch / "out");
  testing_support::write_file(scratch / "out/B.TXT", {});
  fs::resize_file(scratch / "out/B.TXT", uint64_t{1} << 32);
  const auto r = testing_support::run_program(
      TRNPACK1_PATH, {"A.PAK", "out/", "A.PAK"}, scratch.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, head("A.PAK", 69682, 2) +
                       "error: A.PAK would be 4295036968 bytes, 4 GiB or "
                       "larger\n");
  EXPECT_EQ(testing_support::read_file(scratch / "A.PAK"), kArchive);
  EXPECT_EQ(testing_support::list_files(scratch.path()),
            (std::vector<std::string>{"A.PAK", "out/B.TXT"}));
}

}  // namespace
}  // namespace type1
