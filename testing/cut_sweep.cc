#include "testing/cut_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "divider/console.h"
#include "divider/extract.h"
#include "divider/fault.h"
#include "divider/run.h"
#include "testing/scratch.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

struct ExpectedRun {
  std::string report;
  int status = divider::EXIT_COMPLETE;
  // By name inside the destination: the bytes of the cut each must hold.
  std::map<std::string, std::span<const uint8_t>> files;
};

// The marks printed while `copied` bytes move: one for each full block that
// more bytes follow.
std::string marks(std::size_t copied) {
  return std::string(copied == 0 ? 0 : (copied - 1) / divider::COPY_CHUNK_SIZE,
                     '.');
}

ExpectedRun expect_run(const divider::DividerProfile& profile,
                       const std::string& filename,
                       std::span<const uint8_t> cut, const CutIndex& index) {
  ExpectedRun run;
  run.report = std::string(profile.banner) + "filename: " + filename +
               "\nfile_size: " + std::to_string(cut.size()) + " bytes\n" +
               index.reader_lines;
  if (index.rejected) {
    run.status = divider::EXIT_STOPPED;
    return run;
  }
  run.report += "\n";
  int ordinal = 0;
  for (const divider::ArchiveEntry& entry : index.table) {
    run.report += divider::listing_line(entry, ++ordinal);
    if (entry.name.empty()) {
      // The path is the destination directory itself.
      run.report += "error: can't write \n";
      run.status = divider::EXIT_STOPPED;
      return run;
    }
    const std::size_t start = std::min<std::size_t>(entry.offset, cut.size());
    const std::size_t held =
        std::min<std::size_t>(entry.size, cut.size() - start);
    run.files[entry.name] = cut.subspan(start, held);
    run.report += marks(held);
    if (uint64_t{entry.offset} + entry.size <= cut.size()) {
      run.report += ".\n";
    } else {
      run.report += "error: " + entry.name + " is cut short (" +
                    std::to_string(held) + " of " + std::to_string(entry.size) +
                    " bytes)\n";
      run.status = divider::EXIT_CUT_SHORT;
    }
  }
  run.report += "\ncomplete.\n";
  return run;
}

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

}  // namespace

void check_every_cut(const divider::DividerProfile& profile,
                     const Bytes& archive, const CutIndexFn& index) {
  std::optional<ScratchDir> scratch;
  make_fast_scratch(scratch);
  const fs::path archive_path = scratch->path() / "A.PAK";
  const fs::path out = scratch->path() / "out";
  const std::vector<std::string> args = {archive_path.string(),
                                         out.string() + "/"};
  write_file(archive_path, archive);
  fs::create_directory(out);
  // From the whole archive down, so that each cut is one truncation.
  for (std::size_t length = archive.size() + 1; length-- > 0;) {
    SCOPED_TRACE("archive cut to " + std::to_string(length) + " bytes");
    const std::span<const uint8_t> cut(archive.data(), length);
    fs::resize_file(archive_path, length);

    divider::StringConsole console;
    const int status = divider::run_divider(profile, args, console);

    const ExpectedRun expected = expect_run(profile, args[0], cut, index(cut));
    EXPECT_EQ(console.text(), expected.report);
    EXPECT_EQ(status, expected.status);
    std::vector<std::string> expected_names;
    for (const auto& [name, bytes] : expected.files) {
      expected_names.push_back(name);
    }
    EXPECT_EQ(list_files(out), expected_names);
    for (const auto& [name, bytes] : expected.files) {
      if (!fs::is_regular_file(out / name)) continue;  // reported above
      const Bytes written = read_file(out / name);
      EXPECT_TRUE(std::ranges::equal(written, bytes))
          << name << " holds " << written.size()
          << " bytes that differ from the " << bytes.size()
          << " the cut holds of its range";
    }
    EXPECT_TRUE(std::ranges::equal(read_file(archive_path), cut))
        << "the archive changed";
    if (::testing::Test::HasFailure()) return;
    // The destination held exactly these; empty it for the next cut.
    for (const auto& [name, bytes] : expected.files) fs::remove(out / name);
  }
}

}  // namespace testing_support
