#include "testing/cut_sweep.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "divider/run.h"
#include "testing/scratch.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Where tens of thousands of small files come and go fastest: memory, when
// the system offers a directory of it. On a journalled disk each truncated
// and rewritten output is flushed on close, which makes a sweep take minutes.
void make_fast_scratch(std::optional<ScratchDir>& scratch) {
  try {
    if (fs::is_directory("/dev/shm")) scratch.emplace("/dev/shm");
  } catch (const std::exception&) {
    // Not writable here: the system's temporary directory will do.
  }
  if (!scratch) scratch.emplace();
}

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

}  // namespace

void check_every_cut(const divider::DividerProfile& profile,
                     const Bytes& archive, ModelIndexFn index) {
  std::optional<ScratchDir> scratch;
  make_fast_scratch(scratch);
  const RunScene scene{.archive = "A.PAK", .prefix = "out/", .dirs = {"out"}};
  const std::vector<std::string> args = {scene.archive, *scene.prefix};
  write_file(scratch->path() / scene.archive, archive);
  fs::create_directory(scratch->path() / "out");
  const CurrentDirectory inside(scratch->path());
  // From the whole archive down, so that each cut is one truncation.
  for (std::size_t length = archive.size() + 1; length-- > 0;) {
    SCOPED_TRACE("archive cut to " + std::to_string(length) + " bytes");
    const ByteView cut(archive.data(), length);
    fs::resize_file(scene.archive, length);

    common::StringConsole console;
    const int status = divider::run_divider(profile, args, console);

    const ModelRun expected = model_run(profile.banner, cut, index(cut), scene);
    EXPECT_EQ(console.text(), expected.report);
    EXPECT_EQ(status, expected.status);
    std::vector<std::string> expected_names;
    for (const auto& [name, bytes] : expected.files) {
      expected_names.push_back(name);
    }
    EXPECT_EQ(list_files(scratch->path()), expected_names);
    for (const auto& [name, bytes] : expected.files) {
      if (!fs::is_regular_file(name)) continue;  // reported above
      const Bytes written = read_file(name);
      EXPECT_TRUE(written == bytes)
          << name << " holds " << written.size()
          << " bytes that differ from the " << bytes.size() << " expected";
    }
    if (::testing::Test::HasFailure()) return;
    // The destination held exactly these; empty it for the next cut.
    for (const auto& [name, bytes] : expected.files) {
      if (name != scene.archive) fs::remove(name);
    }
  }
}

}  // namespace testing_support
