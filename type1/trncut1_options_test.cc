// The divider's options end to end: the real TRNCUT1 on archives built
// here, checked by the whole report, the exit status and every file left.

#include <gtest/gtest.h>

#include <filesystem>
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
using testing_support::GoldenCase;
using testing_support::pattern_bytes;
using testing_support::slice;

// What separates the components of a stored name once it is a path.
#ifdef _WIN32
const std::string kIn = "\\";
#else
const std::string kIn = "/";
#endif

// An archive of BG\S\A.B (5 bytes at 40) and B.TXT (3 bytes at 45).
Bytes nested_archive() {
  return testing_support::make_type1_archive(
      {{"BG\\S\\A.B", pattern_bytes(5, 1)}, {"B.TXT", pattern_bytes(3, 2)}});
}
const std::string kNestedA = "0001 : BG\\S\\A.B     00000028-0000002D (5) ";
const std::string kNestedB = "0002 : B.TXT        0000002D-00000030 (3) ";

// An archive of A.BIN (4 bytes at 56), B.TXT (3 bytes at 60) and B.TXT
// again (2 bytes at 63).
Bytes twice_archive() {
  return testing_support::make_type1_archive({{"A.BIN", pattern_bytes(4, 1)},
                                              {"B.TXT", pattern_bytes(3, 2)},
                                              {"B.TXT", pattern_bytes(2, 3)}});
}

std::vector<GoldenCase> option_cases() {
  std::vector<GoldenCase> cases;
  const Bytes nested = nested_archive();
  const std::string nested_head = head("A.PAK", nested.size(), 2);

  // --make-dirs: each directory made is said before the entry that needs
  // it, below the destination, which itself must exist.
  cases.push_back({.label = "MakeDirsMakesEachLevelBelowTheDestination",
                   .archive = nested,
                   .args = {"--make-dirs", "A.PAK", "out/"},
                   .dirs = {"out"},
                   .report = nested_head + "subdirectory made: out/BG\n" +
                             "subdirectory made: out/BG" + kIn + "S\n" +
                             kNestedA + ".\n" + kNestedB + ".\n\ncomplete.\n",
                   .files = {{"out/BG/S/A.B", slice(nested, 40, 5)},
                             {"out/B.TXT", slice(nested, 45, 3)}}});
  cases.push_back({.label = "MakeDirsGluesAsTheDivisionDoes",
                   .archive = nested,
                   .args = {"--make-dirs", "A.PAK", "out/x"},
                   .dirs = {"out", "out/xBG"},
                   .report = nested_head + "subdirectory made: out/xBG" + kIn +
                             "S\n" + kNestedA + ".\n" + kNestedB +
                             ".\n\ncomplete.\n",
                   .files = {{"out/xBG/S/A.B", slice(nested, 40, 5)},
                             {"out/xB.TXT", slice(nested, 45, 3)}}});
  // The reason lines are the system's own words, which Windows gives in
  // its language.
#ifndef _WIN32
  cases.push_back({.label = "MakeDirsNeverMakesTheDestination",
                   .archive = nested,
                   .args = {"--make-dirs", "A.PAK", "none/"},
                   .report = nested_head + kNestedA +
                             "error: can't write BG\\S\\A.B\n"
                             "error: mkdir: No such file or directory\n",
                   .status = 2});
#endif
  cases.push_back({.label = "MakeDirsStopsAtAFileInTheWay",
                   .archive = nested,
                   .args = {"--make-dirs", "A.PAK", "out/"},
                   .dirs = {"out"},
                   .inputs = {{"out/BG", {'x'}}},
                   .report = nested_head + kNestedA +
                             "error: can't write BG\\S\\A.B\n"
                             "error: out/BG is not a directory\n",
                   .status = 2,
                   .files = {{"out/BG", {'x'}}}});
  {
    // The name rules stand: a name that climbs out is refused before any
    // directory is made for it.
    const Bytes a = testing_support::make_type1_archive(
        {{"X\\..\\A", pattern_bytes(2, 1)}});
    cases.push_back({.label = "MakeDirsKeepsEveryNameRule",
                     .archive = a,
                     .args = {"--make-dirs", "A.PAK", "out/"},
                     .dirs = {"out"},
                     .report = head("A.PAK", a.size(), 1) +
                               "0001 : X\\..\\A       00000018-0000001A (2) "
                               "error: can't write X\\..\\A\n",
                     .status = 2});
  }

  // --keep: an entry whose file is there is left as it is and said so; the
  // status says that not everything was written.
  const Bytes twice = twice_archive();
  const std::string twice_head = head("A.PAK", twice.size(), 3);
  const std::string twice_a = "0001 : A.BIN        00000038-0000003C (4) ";
  const std::string twice_b1 = "0002 : B.TXT        0000003C-0000003F (3) ";
  const std::string twice_b2 = "0003 : B.TXT        0000003F-00000041 (2) ";
  const Bytes edit = {'e', 'd', 'i', 't'};
  cases.push_back(
      {.label = "KeepLeavesAnEditedFile",
       .archive = twice,
       .args = {"--keep", "A.PAK", "out/"},
       .dirs = {"out"},
       .inputs = {{"out/B.TXT", edit}},
       .report = twice_head + twice_a + ".\n" + twice_b1 +
                 "kept: its file exists\n" + twice_b2 +
                 "kept: its file exists\n\ncomplete.\n",
       .status = 1,
       .files = {{"out/A.BIN", slice(twice, 56, 4)}, {"out/B.TXT", edit}}});
  // Without a file there, the first entry of a shared name is written and
  // the later one finds it: nothing this run wrote is replaced either.
  cases.push_back({.label = "KeepNeverReplacesAnEarlierEntry",
                   .archive = twice,
                   .args = {"--keep", "A.PAK", "out/"},
                   .dirs = {"out"},
                   .report = twice_head + twice_a + ".\n" + twice_b1 + ".\n" +
                             twice_b2 + "kept: its file exists\n\ncomplete.\n",
                   .status = 1,
                   .files = {{"out/A.BIN", slice(twice, 56, 4)},
                             {"out/B.TXT", slice(twice, 60, 3)}}});
  cases.push_back(
      {.label = "KeepAndMakeDirsTogether",
       .archive = nested,
       .args = {"--keep", "--make-dirs", "A.PAK", "out/"},
       .dirs = {"out/BG/S"},
       .inputs = {{"out/BG/S/A.B", edit}},
       .report = nested_head + kNestedA + "kept: its file exists\n" + kNestedB +
                 ".\n\ncomplete.\n",
       .status = 1,
       .files = {{"out/BG/S/A.B", edit}, {"out/B.TXT", slice(nested, 45, 3)}}});

  // An option is a word that names no file: an archive of that name, and a
  // destination after the archive, are what they always were.
  cases.push_back({.label = "ArchiveNamedLikeAnOptionIsDivided",
                   .archive = twice,
                   .archive_name = "--keep",
                   .args = {"--keep", "out/"},
                   .dirs = {"out"},
                   .inputs = {{"out/B.TXT", edit}},
                   .report = head("--keep", twice.size(), 3) + twice_a + ".\n" +
                             twice_b1 + ".\n" + twice_b2 +
                             "replaces the file of 0002 .\n\ncomplete.\n",
                   .files = {{"out/A.BIN", slice(twice, 56, 4)},
                             {"out/B.TXT", slice(twice, 63, 2)}}});
#ifndef _WIN32
  cases.push_back({.label = "DestinationNamedLikeAnOptionIsGlued",
                   .archive = nested,
                   .args = {"A.PAK", "--make-dirs"},
                   .report = nested_head + kNestedA +
                             "error: can't write BG\\S\\A.B\n"
                             "error: open: No such file or directory\n",
                   .status = 2});
#endif

  // --into: each archive in turn into a folder of its own, made with the
  // subdirectories its entries need; then how each ended, and the worst
  // status. An archive that cannot be read stops alone.
  const Bytes one =
      testing_support::make_type1_archive({{"C.TXT", pattern_bytes(3, 4)}});
  const std::string one_line = "0001 : C.TXT        00000018-0000001B (3) ";
  Bytes cut = one;
  cut.resize(25);
  cases.push_back(
      {.label = "IntoDividesEachArchiveIntoAFolderOfItsOwn",
       .archive = nested,
       .args = {"--into", "out", "A.PAK", "NONE.PAK", "B.PAK", "C.PAK"},
       .inputs = {{"B.PAK", one}, {"C.PAK", cut}},
       .report =
           kBanner + "subdirectory made: out\n" +
           "filename: A.PAK\nfile_size: 48 bytes\nfile_count: 2\n" +
           "subdirectory made: out" + kIn + "A\n\n" + "subdirectory made: out" +
           kIn + "A" + kIn + "BG\n" + "subdirectory made: out" + kIn + "A" +
           kIn + "BG" + kIn + "S\n" + kNestedA + ".\n" + kNestedB +
           ".\n\ncomplete.\n\n" + "error: can't open NONE.PAK\n\n" +
           "filename: B.PAK\nfile_size: 27 bytes\nfile_count: 1\n" +
           "subdirectory made: out" + kIn + "B\n\n" + one_line +
           ".\n\ncomplete.\n\n" +
           "filename: C.PAK\nfile_size: 25 bytes\nfile_count: 1\n" +
           "subdirectory made: out" + kIn + "C\n\n" + one_line +
           "error: C.TXT is cut short (1 of 3 bytes)\n\ncomplete.\n\n" +
           "status 0 (complete): A.PAK into out" + kIn + "A" + kIn + "\n" +
           "status 2 (stopped): NONE.PAK into out" + kIn + "NONE" + kIn + "\n" +
           "status 0 (complete): B.PAK into out" + kIn + "B" + kIn + "\n" +
           "status 1 (not all written whole): C.PAK into out" + kIn + "C" +
           kIn + "\n",
       .status = 2,
       .files = {{"B.PAK", one},
                 {"C.PAK", cut},
                 {"out/A/BG/S/A.B", slice(nested, 40, 5)},
                 {"out/A/B.TXT", slice(nested, 45, 3)},
                 {"out/B/C.TXT", slice(one, 24, 3)},
                 {"out/C/C.TXT", slice(one, 24, 1)}}});
  // Folders that two archives would share take the whole file name; an
  // existing folder is divided into again, here keeping its edit.
  cases.push_back(
      {.label = "IntoFoldersOfOneStemAndKept",
       .archive = one,
       .args = {"--keep", "--into", "out/", "A.PAK", "a.DAT"},
       .dirs = {"out/A.PAK"},
       .inputs = {{"a.DAT", one}, {"out/A.PAK/C.TXT", edit}},
       .report = kBanner + "filename: A.PAK\nfile_size: 27 bytes\n" +
                 "file_count: 1\n\n" + one_line + "kept: its file exists\n" +
                 "\ncomplete.\n\n" +
                 "filename: a.DAT\nfile_size: 27 bytes\nfile_count: 1\n" +
                 "subdirectory made: out" + kIn + "a.DAT\n\n" + one_line +
                 ".\n\ncomplete.\n\n" +
                 "status 1 (not all written whole): A.PAK into out" + kIn +
                 "A.PAK" + kIn + "\n" + "status 0 (complete): a.DAT into out" +
                 kIn + "a.DAT" + kIn + "\n",
       .status = 1,
       .files = {{"a.DAT", one},
                 {"out/A.PAK/C.TXT", edit},
                 {"out/a.DAT/C.TXT", slice(one, 24, 3)}}});
  cases.push_back(
      {.label = "IntoAFolderThatIsAFile",
       .archive = one,
       .args = {"--into", "out", "A.PAK"},
       .dirs = {"out"},
       .inputs = {{"out/A", edit}},
       .report = kBanner + "filename: A.PAK\nfile_size: 27 bytes\n" +
                 "file_count: 1\n" + "error: the destination out" + kIn +
                 "A is a file, not a directory\n\n" +
                 "status 2 (stopped): A.PAK into out" + kIn + "A" + kIn + "\n",
       .status = 2,
       .files = {{"out/A", edit}}});

  // --list --json: JSON Lines for scripts, with the text listing's notes,
  // its subdirectories and its status; no banner.
  {
    Bytes a = testing_support::make_type1_archive(
        {{"BG\\S\\A.B", pattern_bytes(5, 1)},
         {"A.BIN", pattern_bytes(2, 2)},
         {"A.BIN", pattern_bytes(3, 3)},
         {"..\\X", pattern_bytes(1, 4)}});
    a.resize(81);
    cases.push_back(
        {.label = "ListAsJsonLines",
         .archive = a,
         .args = {"--list", "--json", "A.PAK"},
         .report =
             "{\"archive\": \"A.PAK\", \"format\": \"type1\", \"size\": 81, "
             "\"count\": 4, \"subdirectories\": [\"BG" +
             (kIn == "/" ? std::string("/") : std::string("\\\\")) +
             "S\"], \"unfinished_files\": [], \"cut_short\": true}\n"
             "{\"index\": 0, \"ordinal\": 1, \"raw_name\": "
             "\"42475c535c412e42\", \"name\": \"BG\\\\S\\\\A.B\", \"offset\": "
             "72, "
             "\"size\": 5, \"held\": 5, \"cut_short\": false, \"path\": \"BG" +
             (kIn == "/" ? std::string("/S/") : std::string("\\\\S\\\\")) +
             "A.B\", \"notes\": []}\n"
             "{\"index\": 1, \"ordinal\": 2, \"raw_name\": \"412e42494e\", "
             "\"name\": \"A.BIN\", \"offset\": 77, \"size\": 2, \"held\": 2, "
             "\"cut_short\": false, \"path\": \"A.BIN\", \"notes\": []}\n"
             "{\"index\": 2, \"ordinal\": 3, \"raw_name\": \"412e42494e\", "
             "\"name\": \"A.BIN\", \"offset\": 79, \"size\": 3, \"held\": 2, "
             "\"cut_short\": true, \"path\": \"A.BIN\", \"notes\": [\"would "
             "replace the file of 0002\", \"would end with error: A.BIN is cut "
             "short (2 of 3 bytes)\"]}\n"
             "{\"index\": 3, \"ordinal\": 4, \"raw_name\": \"2e2e5c58\", "
             "\"name\": \"..\\\\X\", \"offset\": 82, \"size\": 1, \"held\": 0, "
             "\"cut_short\": true, \"path\": null, \"notes\": [\"would stop "
             "with error: can't write ..\\\\X\"]}\n",
         .status = 1});
#ifndef _WIN32
    // A name holding a line end (which POSIX lets a file have) moves no
    // note to another entry: the notes are the listing's own, not its lines.
    const Bytes nl = testing_support::make_type1_archive(
        {{"A\nB", pattern_bytes(2, 1)}, {"A\nB", pattern_bytes(3, 2)}});
    cases.push_back(
        {.label = "ListAsJsonLinesOfANameWithALineEnd",
         .archive = nl,
         .args = {"--list", "--json", "A.PAK"},
         .report =
             "{\"archive\": \"A.PAK\", \"format\": \"type1\", \"size\": 45, "
             "\"count\": 2, \"subdirectories\": [], \"unfinished_files\": [], "
             "\"cut_short\": false}\n"
             "{\"index\": 0, \"ordinal\": 1, \"raw_name\": \"410a42\", "
             "\"name\": \"A\\u000aB\", \"offset\": 40, \"size\": 2, \"held\": "
             "2, "
             "\"cut_short\": false, \"path\": \"A\\u000aB\", \"notes\": []}\n"
             "{\"index\": 1, \"ordinal\": 2, \"raw_name\": \"410a42\", "
             "\"name\": \"A\\u000aB\", \"offset\": 42, \"size\": 3, \"held\": "
             "3, "
             "\"cut_short\": false, \"path\": \"A\\u000aB\", \"notes\": "
             "[\"would replace the file of 0001\"]}\n"});
#endif
    cases.push_back({.label = "ListAsJsonLinesOfNoArchive",
                     .archive = a,
                     .args = {"--list", "--json", "NONE.PAK"},
                     .report = "{\"error\": \"error: can't open NONE.PAK\"}\n",
                     .status = 2});
  }

  // Options that make no run.
  const std::string listed_options = " (TRNCUT1 --help lists the options)\n";
  cases.push_back(
      {.label = "IntoWithoutItsDirectory",
       .archive = twice,
       .args = {"--into"},
       .report = kBanner +
                 "error: --into takes a directory: --into DIR ARCHIVE..." +
                 listed_options,
       .status = 2});
  cases.push_back(
      {.label = "IntoWithoutArchives",
       .archive = twice,
       .args = {"--into", "out"},
       .report = kBanner +
                 "error: --into DIR takes one archive or more after it" +
                 listed_options,
       .status = 2});
  cases.push_back(
      {.label = "OptionsWithList",
       .archive = twice,
       .args = {"--keep", "--list", "A.PAK"},
       .report = kBanner +
                 "error: --list writes nothing: give it without other options" +
                 listed_options,
       .status = 2});
  return cases;
}

class Trncut1OptionGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Trncut1OptionGolden, Report) {
  testing_support::check_golden(TRNCUT1_PATH, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, Trncut1OptionGolden,
                         ::testing::ValuesIn(option_cases()),
                         [](const auto& test) { return test.param.label; });

}  // namespace
}  // namespace type1
