#include "testing/cut_sweep.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/divider_run.h"
#include "common/console.h"
#include "testing/scratch.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Enters a directory for as long as it lives.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const fs::path& dir) : home_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~CurrentDirectory() { fs::current_path(home_); }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  fs::path home_;
};

// Splits `text` into its lines, each with its "\n".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

// Checks that the listing of an archive says what its division did: the
// same header, and for each entry the division printed, the same listing
// line, ended by "\n" where the division wrote the entry whole (its marks
// and "."), by "would end with " and the message the division ended the
// line with, or by "would stop with " and the message it stopped at.
void expect_listing_agrees(const std::string& division, int division_status,
                           const std::string& listed, int listed_status,
                           const ModelIndex& index) {
  const std::vector<std::string> d = lines_of(division);
  const std::vector<std::string> l = lines_of(listed);
  // Banner, filename, file_size: the same whatever the outcome.
  const std::size_t head =
      refuses_archive(index) || d.size() < 5 ? d.size() : 5;
  ASSERT_GE(l.size(), head);
  for (std::size_t i = 0; i < head; ++i) EXPECT_EQ(l[i], d[i]);
  if (head == d.size()) {
    EXPECT_EQ(l.size(), d.size());
    EXPECT_EQ(listed_status, division_status);
    return;
  }
  ASSERT_GE(l.size(), head + index.entries.size() + 2);
  bool stopped = false;
  for (std::size_t i = 0; i < index.entries.size(); ++i) {
    // Ends in the blank that marks or a message follow; a whole entry's
    // listed line ends before it.
    const std::string line = listing(index.entries[i], static_cast<int>(i) + 1);
    const std::string& said = l[head + i];
    ASSERT_EQ(said.substr(0, line.size() - 1), line.substr(0, line.size() - 1));
    if (stopped) continue;
    ASSERT_LT(head + i, d.size());
    const std::string& done = d[head + i];
    ASSERT_EQ(done.substr(0, line.size()), line);
    const std::size_t marks = done.find_first_not_of('.', line.size());
    const std::string remark = said == line.substr(0, line.size() - 1) + "\n"
                                   ? "\n"
                                   : said.substr(line.size());
    const std::string end = done.substr(marks);
    if (remark.rfind("would stop with ", 0) == 0) {
      EXPECT_EQ(marks, line.size()) << "marks before a refusal";
      EXPECT_EQ(remark.substr(16), end);
      EXPECT_EQ(head + i + 1, d.size()) << "the division went on";
      stopped = true;
    } else if (remark.rfind("would end with ", 0) == 0) {
      EXPECT_EQ(remark.substr(15), end);
    } else {
      EXPECT_EQ(remark, "\n");
      EXPECT_EQ(end, "\n");
      EXPECT_GT(marks, line.size()) << "no mark after a whole entry";
    }
  }
  if (!stopped) {
    EXPECT_EQ(listed_status, division_status);
  }
  EXPECT_EQ(l.back(), "listed; nothing was written.\n");
}

}  // namespace

void check_every_cut(const divider::DividerProfile& profile,
                     const Bytes& archive, ModelIndexFn index) {
  // Under TMPDIR as every scratch directory: a tmpfs there (/dev/shm, or a
  // /tmp of memory) spares the sweep what a journalled disk costs it, a flush
  // of each rewritten output as it is closed.
  const ScratchDir scratch;
  const RunScene scene{.archive = "A.PAK", .prefix = "out/", .dirs = {"out"}};
  const std::vector<std::string> args = {scene.archive, *scene.prefix};
  write_file(scratch.path() / scene.archive, archive);
  fs::create_directory(scratch.path() / "out");
  const CurrentDirectory inside(scratch.path());
  // From the whole archive down, so that each cut is one truncation.
  for (std::size_t length = archive.size() + 1; length-- > 0;) {
    SCOPED_TRACE("archive cut to " + std::to_string(length) + " bytes");
    const ByteView cut(archive.data(), length);
    fs::resize_file(scene.archive, length);

    common::StringConsole console;
    const int status = cli::run_divider(profile, args, console);

    const ModelIndex cut_index = index(cut);
    const ModelRun expected = model_run(profile.banner, cut, cut_index, scene);
    EXPECT_EQ(console.text(), expected.report);
    EXPECT_EQ(status, expected.status);
    std::vector<std::string> expected_names;
    for (const auto& [name, bytes] : expected.files) {
      expected_names.push_back(name);
    }
    EXPECT_EQ(list_files(scratch.path()), expected_names);
    for (const auto& [name, bytes] : expected.files) {
      if (!fs::is_regular_file(name)) continue;  // reported above
      const Bytes written = read_file(name);
      EXPECT_TRUE(written == bytes)
          << name << " holds " << written.size()
          << " bytes that differ from the " << bytes.size() << " expected";
    }
    if (::testing::Test::HasFailure()) return;

    // The listing writes nothing and predicts this division.
    common::StringConsole listed;
    const std::vector<std::string> list_args = {"--list", scene.archive};
    const int listed_status = cli::run_divider(profile, list_args, listed);
    expect_listing_agrees(console.text(), status, listed.text(), listed_status,
                          cut_index);
    EXPECT_EQ(list_files(scratch.path()), expected_names);
    if (::testing::Test::HasFailure()) return;
    // The destination held exactly these; empty it for the next cut.
    for (const auto& [name, bytes] : expected.files) {
      if (name != scene.archive) fs::remove(name);
    }
  }
}

}  // namespace testing_support
