// Names that would drive a terminal: run the real TRNCUT1 and TRNPACK1 with
// standard output a pseudo-terminal, which must see each control character
// of a name as "?", and with it a file, which must get the stored bytes.
// The files on disk are named by the exact bytes either way.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/golden.h"
#include "testing/scratch.h"
#include "type1/trncut1_test_report.h"

namespace type1 {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::GoldenCase;
using testing_support::pattern_bytes;

struct HostileName {
  std::string stored;
  std::string shown;    // on a terminal
  std::size_t columns;  // that `shown` takes there
};

// What each does on a terminal that obeys it: erase the line above (and
// with it the message of the entry before), set the window's title, show
// only EVIL, split the report, begin a control sequence with the C1 byte
// 9B, turn the rest of the line right to left (in UTF-8, which code page
// 932 reads first as two harmless characters). Bytes that are part of no
// character, which a terminal drops or merges, would make a name look like
// another (E9 .BIN as .BIN) or like none (FF FE). A code page 932 name
// shows decoded, as elsewhere, its character two columns wide.
const std::vector<HostileName> kNames = {
    {"\x1B[A\x1B[2K\r", "?[A?[2K?", 8},
    {"\x1B]0;X\x07", "?]0;X?", 6},
    {"OK\rEVIL", "OK?EVIL", 7},
    {"A\nB", "A?B", 3},
    {"\x9B"
     "2J",
     "?2J", 3},
    {"\xE2\x80\xAE"
     "TXT",
     "\xE7\xAA\xB6\xEF\xBD\xAE"
     "TXT",
     6},
    {"\x83\x5C.BIN", "\xE3\x82\xBD.BIN", 6},
    {"\xE9.BIN", "?.BIN", 5},
    {"\xFF\xFE", "??", 2},
};
// The last entry, cut short, names itself in its message.
const HostileName kCut = {"\x1B[2J", "?[2J", 4};
constexpr std::size_t kEntrySize = 3;
constexpr std::size_t kCutSize = 5;
const std::size_t kDataStart = 8 + 16 * (kNames.size() + 1);

Bytes hostile_archive() {
  std::vector<testing_support::NamedEntry> entries;
  for (uint32_t i = 0; i < kNames.size(); ++i) {
    entries.push_back({kNames[i].stored, pattern_bytes(kEntrySize, i + 1)});
  }
  entries.push_back({kCut.stored, pattern_bytes(kCutSize, 9)});
  Bytes a = testing_support::make_type1_archive(entries);
  a.resize(a.size() - (kCutSize - 1));  // the last entry keeps 1 byte
  return a;
}

// A listing line with the name as shown, padded by the columns it takes.
std::string line(int ordinal, const HostileName& n, std::size_t offset,
                 std::size_t size) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " %08zX-%08zX (%zu) ", offset,
                offset + size, size);
  const std::size_t pad = n.columns < 12 ? 12 - n.columns : 0;
  char head[16];
  std::snprintf(head, sizeof head, "%04d : ", ordinal);
  return head + n.shown + std::string(pad, ' ') + numbers;
}

// The name as a report into a file shows it: its text, every byte kept,
// padded by its stored bytes.
HostileName as_stored(const HostileName& n) {
  return {n.stored, testing_support::name_text(n.stored), n.stored.size()};
}

GoldenCase divide_case(bool on_terminal) {
  const Bytes a = hostile_archive();
  GoldenCase c{.label = on_terminal ? "Terminal" : "File",
               .archive = a,
               .args = {"A.PAK", "out/"},
               .dirs = {"out"},
               .report = head("A.PAK", a.size(), kNames.size() + 1),
               .status = 1,
               .on_terminal = on_terminal};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const HostileName& n = kNames[i];
    const std::size_t offset = kDataStart + kEntrySize * i;
    c.report += line(static_cast<int>(i) + 1, on_terminal ? n : as_stored(n),
                     offset, kEntrySize) +
                ".\n";
    // A file is named by the name's text, whatever a report shows.
    c.files["out/" + testing_support::name_text(n.stored)] =
        testing_support::slice(a, offset, kEntrySize);
  }
  const HostileName cut = on_terminal ? kCut : as_stored(kCut);
  const std::size_t offset = kDataStart + kEntrySize * kNames.size();
  c.report += line(static_cast<int>(kNames.size()) + 1, cut, offset, kCutSize) +
              "error: " + cut.shown + " is cut short (1 of 5 bytes)\n" +
              "\ncomplete.\n";
  c.files["out/" + kCut.stored] = testing_support::slice(a, offset, 1);
  return c;
}

class TerminalNames : public ::testing::TestWithParam<bool> {};

TEST_P(TerminalNames, DividerMasksControlsOnlyOnATerminal) {
  testing_support::check_golden(TRNCUT1_PATH, divide_case(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Output, TerminalNames, ::testing::Bool(),
                         [](const auto& test) {
                           return test.param ? "Terminal" : "File";
                         });

// The listing shows every name as the division's lines do, its remarks and
// the subdirectories a name needs included, and writes nothing.
GoldenCase list_case(bool on_terminal) {
  const Bytes a = hostile_archive();
  GoldenCase c{.label = on_terminal ? "Terminal" : "File",
               .archive = a,
               .args = {"--list", "A.PAK"},
               .report = head("A.PAK", a.size(), kNames.size() + 1),
               .status = 1,
               .on_terminal = on_terminal};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const HostileName& n = on_terminal ? kNames[i] : as_stored(kNames[i]);
    const std::string whole = line(static_cast<int>(i) + 1, n,
                                   kDataStart + kEntrySize * i, kEntrySize);
    c.report += whole.substr(0, whole.size() - 1) + "\n";
  }
  const HostileName cut = on_terminal ? kCut : as_stored(kCut);
  c.report += line(static_cast<int>(kNames.size()) + 1, cut,
                   kDataStart + kEntrySize * kNames.size(), kCutSize) +
              "would end with error: " + cut.shown +
              " is cut short (1 of 5 bytes)\n" +
              "\nlisted; nothing was written.\n";
  return c;
}

TEST_P(TerminalNames, ListingMasksControlsOnlyOnATerminal) {
  testing_support::check_golden(TRNCUT1_PATH, list_case(GetParam()));
}

TEST_P(TerminalNames, ListingMasksControlsOfSubdirectories) {
  const Bytes a = testing_support::make_type1_archive(
      {{"\x1B[2J\\X", pattern_bytes(3, 1)}});
  const std::string dir = GetParam() ? "?[2J" : "\x1B[2J";
  testing_support::check_golden(
      TRNCUT1_PATH, {.label = "Subdirectory",
                     .archive = a,
                     .args = {"--list", "A.PAK"},
                     .report = head("A.PAK", a.size(), 1) + "0001 : " + dir +
                               "\\X       00000018-0000001B (3)\n"
                               "\nsubdirectory: " +
                               dir + "\n\nlisted; nothing was written.\n",
                     .on_terminal = GetParam()});
}

// The packers show names through the same function: in the listing of a
// rebuild, and in a message that names the entry and its path.
TEST(TerminalNamesPacker, MasksControlsInListingAndMessages) {
  const HostileName clear = kCut;
  const HostileName title = kNames[1];
  const Bytes a = testing_support::make_type1_archive(
      {{clear.stored, pattern_bytes(4, 1)},
       {title.stored, pattern_bytes(2, 2)}});
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "A.PAK", a);
  fs::create_directory(scratch / "out");
  // One file to take, as a run that finds none is refused.
  testing_support::write_file(scratch / ("out/" + clear.stored),
                              pattern_bytes(4, 1));
  const std::string banner = "VANTORIA Type1 File Packer\n";
  const std::string head =
      testing_support::report_head_to_count(banner, "A.PAK", a.size(), 2);
  const auto rebuilt = testing_support::run_program_on_terminal(
      TRNPACK1_PATH, {"A.PAK", "out/", "NEW.PAK"}, scratch.path());
  EXPECT_EQ(rebuilt.out, head + "\n" + line(1, clear, 40, 4) + "+\n" +
                             line(2, title, 44, 2) + ".\n" +
                             "\nnew_filename: NEW.PAK\n"
                             "new_file_size: 46 bytes\n\ncomplete.\n");
  EXPECT_EQ(rebuilt.status, 0);

  fs::create_directory(scratch / ("out/" + title.stored));
  const auto refused = testing_support::run_program_on_terminal(
      TRNPACK1_PATH, {"A.PAK", "out/", "NEW.PAK"}, scratch.path());
  EXPECT_EQ(refused.out, head + "error: out/" + title.shown + " for " +
                             title.shown + " is not a regular file\n");
  EXPECT_EQ(refused.status, 2);
}

}  // namespace
}  // namespace type1
