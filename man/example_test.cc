// Runs the example of each manual page and checks that the program prints
// exactly the report and exit status the page shows, so that the pages
// cannot drift from what the programs do.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/scratch.h"

namespace {

using testing_support::Bytes;
using testing_support::pattern_bytes;

struct PageExample {
  std::string program;  // the name the page uses
  std::string path;     // the built program
  Bytes archive;        // what the example's archive holds
  // A packer's example: the divider run first, and the file it edits then.
  std::string divider_path = "";
  std::string edited = "";
  Bytes edit = {};
};

void PrintTo(const PageExample& e, std::ostream* os) { *os << e.program; }

std::vector<PageExample> examples() {
  Bytes type2 = {3, 0x00, 0x00, 0x20, 0x01, 0x05, 0x02};
  type2.resize(768);
  const Bytes type1 = testing_support::make_type1_archive(
      {{"A.BIN", pattern_bytes(69632, 1)}, {"B.TXT", pattern_bytes(10, 2)}});
  return {{"TRNCUT1", TRNCUT1_PATH, type1},
          {"TRNCUT2", TRNCUT2_PATH, type2},
          {"TRNPACK1", TRNPACK1_PATH, type1, TRNCUT1_PATH, "B.TXT",
           pattern_bytes(4, 3)},
          {"TRNPACK2", TRNPACK2_PATH, type2, TRNCUT2_PATH, "SE01",
           pattern_bytes(1000, 4)}};
}

// The command, report and exit status of a page's example.
struct Transcript {
  std::vector<std::string> args;
  std::string report;
  int status = -1;
};

// The line as the reader of the page sees it: roff's \- is a plain hyphen,
// and the strings the pages define for the shell's prompt, the path
// separator and the command that shows the status have their POSIX values
// (the Windows text has its own, in the same places).
std::string unescape(const std::string& roff) {
  static const std::pair<std::string_view, std::string_view> kStrings[] = {
      {"\\*[prompt]", "$ "}, {"\\*[sep]", "/"}, {"\\*[status]", "echo $?"}};
  std::string text;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-') ++i;
    const std::string_view rest = std::string_view(roff).substr(i);
    const auto string = std::find_if(
        std::begin(kStrings), std::end(kStrings), [&](const auto& s) {
          return rest.substr(0, s.first.size()) == s.first;
        });
    if (string != std::end(kStrings)) {
      text += string->second;
      i += string->first.size() - 1;
      continue;
    }
    text += roff[i];
  }
  return text;
}

Transcript read_transcript(const std::string& program) {
  std::ifstream in(std::string(MAN_SOURCE_DIR) + "/" + program +
                   "/example.roff");
  Transcript t;
  std::string line;
  bool in_report = false;
  while (std::getline(in, line)) {
    line = unescape(line);
    if (line.rfind("$ " + program + " ", 0) == 0) {
      std::istringstream words(line.substr(2 + program.size()));
      for (std::string w; words >> w;) t.args.push_back(w);
      in_report = true;
    } else if (line == "$ echo $?") {
      in_report = false;
      std::getline(in, line);
      t.status = std::stoi(line);
    } else if (in_report) {
      t.report += line + "\n";
    }
  }
  return t;
}

class ManPageExample : public ::testing::TestWithParam<PageExample> {};

TEST_P(ManPageExample, ShowsWhatTheProgramPrints) {
  const PageExample& e = GetParam();
  const Transcript t = read_transcript(e.program);
  const std::size_t words = e.divider_path.empty() ? 2 : 3;
  ASSERT_EQ(t.args.size(), words)
      << "no \"$ " << e.program << " FILE DIR/\" line";
  ASSERT_EQ(t.args[1].back(), '/');

  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / t.args[0], e.archive);
  std::filesystem::create_directory(scratch / t.args[1]);
  if (!e.divider_path.empty()) {
    ASSERT_EQ(testing_support::run_program(
                  e.divider_path, {t.args[0], t.args[1]}, scratch.path())
                  .status,
              0);
    testing_support::write_file(scratch / (t.args[1] + e.edited), e.edit);
  }
  const auto run = testing_support::run_program(e.path, t.args, scratch.path());
  EXPECT_EQ(run.out, t.report);
  EXPECT_EQ(run.status, t.status);
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPageExample, ::testing::ValuesIn(examples()),
                         [](const auto& test) { return test.param.program; });

}  // namespace
