// TRNCUT1 --list and --version, and TRNPACK1 --version, run for real: the
// whole report, the status, and that nothing is written.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/golden.h"
#include "testing/scratch.h"
#include "testing/scratch_platform.h"
#include "type1/trncut1_test_report.h"

namespace type1 {
namespace {

using testing_support::Bytes;
using testing_support::concat;
using testing_support::GoldenCase;
using testing_support::pattern_bytes;
using testing_support::slice;
using testing_support::type1_header;
using testing_support::type1_record;

const std::string kListed = "\nlisted; nothing was written.\n";

// "BG\SUB\C" needs BG\SUB, shown with the platform's separators.
#ifdef _WIN32
const std::string kSubdirectory = "BG\\SUB";
const std::string kUnfinishedInBg = "BG\\.TRNCUT-78-3.tmp";
#else
const std::string kSubdirectory = "BG/SUB";
const std::string kUnfinishedInBg = "BG/.TRNCUT-78-3.tmp";
#endif

// "A\.\B" leads to A/B on POSIX, which needs A; Windows would drop the dot that
// ends a component, so there the name is refused.
#ifdef _WIN32
const std::string kInnerDot = " would stop with error: can't write A\\.\\B\n";
const std::string kInnerDotDirectory;
#else
const std::string kInnerDot = "\n";
const std::string kInnerDotDirectory = "subdirectory: A\n";
#endif

std::vector<GoldenCase> list_cases() {
  std::vector<GoldenCase> cases;
  {
    // Whole entries in and out of subdirectories, one that runs 6 bytes
    // past the end, and names the division refuses: one that leaves the
    // destination and the empty one, which names no file. The listing goes
    // on past them; the division would stop at the first.
    Bytes a = concat(type1_header(7), type1_record("A.BIN", 4, 120));
    a = concat(a, type1_record("BG\\B.BMP", 4, 124));
    a = concat(a, type1_record("BG\\SUB\\C", 4, 128));
    a = concat(a, type1_record("..\\EVIL", 4, 120));
    a = concat(a, type1_record("BG\\D.BMP", 4, 132));
    a = concat(a, type1_record("", 0, 120));
    a = concat(a, type1_record("TAIL", 10, 132));
    a = concat(a, pattern_bytes(16, 3));
    cases.push_back(
        {.label = "EveryKindOfLine",
         .archive = a,
         .args = {"--list", "A.PAK"},
         .report = head("A.PAK", 136, 7) +
                   "0001 : A.BIN        00000078-0000007C (4)\n"
                   "0002 : BG\\B.BMP     0000007C-00000080 (4)\n"
                   "0003 : BG\\SUB\\C     00000080-00000084 (4)\n"
                   "0004 : ..\\EVIL      00000078-0000007C (4) "
                   "would stop with error: can't write ..\\EVIL\n"
                   "0005 : BG\\D.BMP     00000084-00000088 (4)\n"
                   "0006 :              00000078-00000078 (0) "
                   "would stop with error: can't write \n"
                   "0007 : TAIL         00000084-0000008E (10) "
                   "would end with error: TAIL is cut short (4 of 10 bytes)\n"
                   "\n"
                   "subdirectory: BG\n"
                   "subdirectory: " +
                   kSubdirectory + "\n" + kListed,
         .status = 1});
  }
  {
    // Names the division stops on whatever the directories hold: those
    // that name a directory, a file that other entries need as their
    // subdirectory, the archive itself and a directory already there; and
    // entries that share a file, by name or where case is ignored.
    const std::vector<std::pair<std::string, uint32_t>> names = {
        {".", 1},       {"BG\\", 1},  {"BG\\.", 1}, {".\\", 1},  {"A\\\\", 1},
        {"BG", 1},      {"BG\\A", 1}, {"SAME", 1},  {"SAME", 1}, {"same", 1},
        {"A\\.\\B", 1}, {"A.PAK", 1}, {"out", 1},   {"TAIL", 4}, {"TAIL", 20}};
    Bytes a = type1_header(static_cast<uint8_t>(names.size()));
    uint32_t offset = 248;
    for (const auto& [name, size] : names) {
      a = concat(a, type1_record(name, size, offset));
      offset = size > 1 ? offset + 2 : offset;
    }
    a = concat(a, pattern_bytes(16, 3));
    const auto line = [](int ordinal, const std::string& name, uint32_t start,
                         uint32_t size) {
      char text[64];
      std::snprintf(text, sizeof text, "%04d : %-12s %08X-%08X (%u)", ordinal,
                    name.c_str(), start, start + size, size);
      return std::string(text);
    };
    const auto stop = [](const std::string& name) {
      return " would stop with error: can't write " + name + "\n";
    };
    cases.push_back(
        {.label = "NamesTheDivisionStopsOnAndSharedFiles",
         .archive = a,
         .args = {"--list", "A.PAK"},
         .dirs = {"out"},
         .report =
             head("A.PAK", 264, 15) + line(1, ".", 248, 1) + stop(".") +
             line(2, "BG\\", 248, 1) + stop("BG\\") + line(3, "BG\\.", 248, 1) +
             stop("BG\\.") + line(4, ".\\", 248, 1) + stop(".\\") +
             line(5, "A\\\\", 248, 1) + stop("A\\\\") + line(6, "BG", 248, 1) +
             " would stop with error: can't write BG (other entries need it "
             "as a subdirectory)\n" +
             line(7, "BG\\A", 248, 1) + "\n" + line(8, "SAME", 248, 1) + "\n" +
             line(9, "SAME", 248, 1) + " would replace the file of 0008\n" +
             line(10, "same", 248, 1) +
             " would replace the file of 0009 where case is ignored\n" +
             line(11, "A\\.\\B", 248, 1) + kInnerDot +
             line(12, "A.PAK", 248, 1) + stop("A.PAK") +
             line(13, "out", 248, 1) + stop("out") + line(14, "TAIL", 248, 4) +
             "\n" + line(15, "TAIL", 250, 20) +
             " would replace the file of 0014 and would end with error: TAIL "
             "is cut short (14 of 20 bytes)\n"
             "\n"
             "subdirectory: BG\n" +
             kInnerDotDirectory + kListed,
         .status = 1});
  }
  const Bytes ex = testing_support::make_type1_archive(
      {{"A.BIN", pattern_bytes(69632, 1)}, {"B.TXT", pattern_bytes(10, 2)}});
  const std::string ex_listed =
      head("data.pak", 69682, 2) +
      "0001 : A.BIN        00000028-00011028 (69632)\n"
      "0002 : B.TXT        00011028-00011032 (10)\n" +
      kListed;
  cases.push_back({.label = "WholeArchive",
                   .archive = ex,
                   .archive_name = "data.pak",
                   .args = {"--list", "data.pak"},
                   .report = ex_listed});
  // Nothing is made or replaced: an existing file of an entry's name keeps
  // its bytes.
  cases.push_back({.label = "ExistingFilesUntouched",
                   .archive = ex,
                   .archive_name = "data.pak",
                   .args = {"--list", "data.pak"},
                   .inputs = {{"A.BIN", {9, 9}}},
                   .report = ex_listed,
                   .files = {{"A.BIN", {9, 9}}}});
  cases.push_back({.label = "NotPack",
                   .archive = {'V', 'N', 'T', 'p', 'a', 'c', 'k', 1},
                   .args = {"--list", "A.PAK"},
                   .report = kBanner + "filename: A.PAK\nfile_size: 8 bytes\n"
                                       "not PACK format.\n",
                   .status = 2});
  cases.push_back({.label = "MissingArchive",
                   .archive = ex,
                   .args = {"--list", "NONE.PAK"},
                   .report = kBanner + "error: can't open NONE.PAK\n",
                   .status = 2});
  cases.push_back({.label = "NoEntries",
                   .archive = type1_header(0),
                   .args = {"--list", "A.PAK"},
                   .report = head("A.PAK", 8, 0) + kListed});
  // Files a division writes entries under until they are whole, where this
  // one would write (here and in BG), are named: another run is writing
  // them now, or a killed one left them. Elsewhere, and the packers', not.
  {
    const Bytes a = testing_support::make_type1_archive(
        {{"A.BIN", pattern_bytes(4, 1)}, {"BG\\B.BMP", pattern_bytes(4, 2)}});
    const Bytes part = pattern_bytes(3, 9);
    const std::map<std::string, Bytes> left = {{".TRNCUT-77-0.tmp", part},
                                               {"BG/.TRNCUT-78-3.tmp", part},
                                               {"other/.TRNCUT-79-0.tmp", part},
                                               {".TRNPACK-80-0.tmp", part}};
    cases.push_back({.label = "UnfinishedFilesNamed",
                     .archive = a,
                     .args = {"--list", "A.PAK"},
                     .dirs = {"BG", "other"},
                     .inputs = left,
                     .report = head("A.PAK", a.size(), 2) +
                               "0001 : A.BIN        00000028-0000002C (4)\n"
                               "0002 : BG\\B.BMP     0000002C-00000030 (4)\n"
                               "\n"
                               "subdirectory: BG\n"
                               "\n"
                               "unfinished file: .TRNCUT-77-0.tmp\n"
                               "unfinished file: " +
                               kUnfinishedInBg + "\n" + kListed,
                     .files = left});
  }
  // Only the two words list; "--list" alone or with more words (a glob
  // that matched several archives, or none) names no archive either.
  for (const auto& [label, args] :
       {std::pair{"ListAlone", std::vector<std::string>{"--list"}},
        std::pair{"ListThreeWords",
                  std::vector<std::string>{"--list", "A.PAK", "B.PAK"}}}) {
    cases.push_back({.label = label,
                     .archive = ex,
                     .args = args,
                     .report = kBanner +
                               "error: --list takes one archive: TRNCUT1 "
                               "--list <filename>\n",
                     .status = 2});
  }
  // An archive called --list is divided like any other.
  cases.push_back({.label = "ArchiveNamedListIsDivided",
                   .archive = ex,
                   .archive_name = "--list",
                   .args = {"--list", "out/"},
                   .dirs = {"out"},
                   .report = head("--list", 69682, 2) +
                             "0001 : A.BIN        00000028-00011028 (69632) "
                             "...\n"
                             "0002 : B.TXT        00011028-00011032 (10) .\n"
                             "\ncomplete.\n",
                   .files = {{"out/A.BIN", slice(ex, 40, 69632)},
                             {"out/B.TXT", slice(ex, 69672, 10)}}});
  return cases;
}

class Trncut1List : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Trncut1List, Report) {
  testing_support::check_golden(TRNCUT1_PATH, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, Trncut1List, ::testing::ValuesIn(list_cases()),
                         [](const auto& test) { return test.param.label; });

// The report sent into the file of an entry, as "TRNCUT1 --list A.PAK >
// LOG.TXT" sends it: the listing says that the division stops there, as the
// division would, rather than replace the report it is writing.
TEST(Trncut1ListReport, SentIntoAnEntrysFileSaysTheDivisionStopsThere) {
  testing_support::ScratchDir scratch;
  const Bytes a = testing_support::make_type1_archive(
      {{"A.BIN", pattern_bytes(4, 1)}, {"LOG.TXT", pattern_bytes(4, 2)}});
  testing_support::write_file(scratch / "A.PAK", a);
  const int status = testing_support::run_redirected(
      TRNCUT1_PATH, {"--list", "A.PAK"}, scratch.path(), scratch / "LOG.TXT",
      scratch / "err", {});
  EXPECT_EQ(status, 0);
  const Bytes log = testing_support::read_file(scratch / "LOG.TXT");
  const std::string report(log.begin(), log.end());
  const testing_support::ModelIndex index =
      testing_support::model_type1_index(a);
  EXPECT_NE(report.find(testing_support::listing(index.entries[1], 2) +
                        "would stop with error: can't write LOG.TXT"),
            std::string::npos)
      << report;
}

struct VersionCase {
  std::string label;
  std::string program;
  std::string name;
};

class Type1Version : public ::testing::TestWithParam<VersionCase> {};

// The version alone, as GNU tools print it, without the banner; only when
// no file is called --version, which is then the archive.
TEST_P(Type1Version, PrintsNameAndVersion) {
  const VersionCase& v = GetParam();
  testing_support::check_golden(
      v.program, {.label = v.label,
                  .archive = type1_header(0),
                  .args = {"--version"},
                  .report = v.name + " (file-divider) " DIVIDER_VERSION "\n"});
}

TEST_P(Type1Version, FileNamedVersionIsTheArchive) {
  const VersionCase& v = GetParam();
  GoldenCase c{.label = v.label,
               .archive = type1_header(0),
               .archive_name = "--version",
               .args = {"--version"}};
  if (v.name == "TRNCUT1") {
    c.report = head("--version", 8, 0) + "\ncomplete.\n";
  } else {
    c.report =
        "VANTORIA Type1 File Packer\n"
        "usage: TRNPACK1 <archive> <source_dir> <new_archive>\n";
    c.status = 2;
  }
  testing_support::check_golden(v.program, c);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Type1Version,
    ::testing::Values(VersionCase{"Divider", TRNCUT1_PATH, "TRNCUT1"},
                      VersionCase{"Packer", TRNPACK1_PATH, "TRNPACK1"}),
    [](const auto& test) { return test.param.label; });

}  // namespace
}  // namespace type1
