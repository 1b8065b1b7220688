/*
 * Runs a divider and a packer in process on scratch copies of an archive and compares the outcome
 * with what was expected. expect_edits_come_back ties the rest together: it divides the archive to
 * learn its files, lets random_edits choose changes and predict the result, has divide_edit_pack
 * apply them and rebuild, then divides the rebuild and compares. Files travel between these steps
 * as in-memory maps, since each scratch directory goes when its function returns.
 */
#include "testing/round_trip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <utility>

#include "cli/divider_run.h"
#include "cli/packer_run.h"
#include "common/console.h"
#include "testing/scratch.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Keyed by the path in the form the programs take paths in (UTF-8 on
// Windows), so that a key written back through ScratchDir names the file.
FileMap files_under(const fs::path& root) {
  FileMap files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    // generic_u8string gives forward slashes on every platform; its char8_t characters are copied
    // one by one into the plain string used as key.
    const std::u8string name =
        e.path().lexically_relative(root).generic_u8string();
    files[std::string(name.begin(), name.end())] = read_file(e.path());
  }
  return files;
}

int divide_into(const divider::DividerProfile& divider, const fs::path& archive,
                const fs::path& out, const std::vector<std::string>& dirs) {
  fs::create_directory(out);
  for (const std::string& d : dirs) fs::create_directories(out / d);
  // Collects the divider's report, which is dropped here; callers get only the status.
  common::StringConsole console;
  const std::vector<std::string> args = {archive.string(), out.string() + "/"};
  return cli::run_divider(divider, args, console);
}

}  // namespace

Divided divide_bytes(const divider::DividerProfile& divider,
                     const Bytes& archive,
                     const std::vector<std::string>& dirs) {
  ScratchDir scratch;
  write_file(scratch / "A.PAK", archive);
  Divided divided;
  divided.status =
      divide_into(divider, scratch / "A.PAK", scratch / "out", dirs);
  divided.files = files_under(scratch / "out");
  return divided;
}

RoundTrip divide_edit_pack(
    const divider::DividerProfile& divider, const packer::PackerProfile& packer,
    const Bytes& archive, const std::vector<std::string>& dirs,
    const std::map<std::string, std::optional<Bytes>>& edits) {
  ScratchDir scratch;
  const fs::path original = scratch / "A.PAK";
  write_file(original, archive);
  RoundTrip trip;
  trip.original.status = divide_into(divider, original, scratch / "out", dirs);
  // Read before the edits, which change out/ in place.
  trip.original.files = files_under(scratch / "out");
  for (const auto& [name, bytes] : edits) {
    if (bytes) {
      write_file(scratch / ("out/" + name), *bytes);
    } else {
      fs::remove(scratch / ("out/" + name));
    }
  }
  common::StringConsole console;
  const std::vector<std::string> args = {original.string(),
                                         (scratch / "out").string() + "/",
                                         (scratch / "NEW.PAK").string()};
  trip.status = cli::run_packer(packer, args, console);
  trip.report = console.text();
  // Tested apart from the status, so a failed run that still leaves an archive shows up in
  // `rebuilt`.
  if (fs::exists(scratch / "NEW.PAK"))
    trip.rebuilt = read_file(scratch / "NEW.PAK");
  trip.left = list_files(scratch.path());
  trip.scene = {original.string(), args[1], args[2], {}, {}};
  for (const auto& e : fs::recursive_directory_iterator(scratch / "out")) {
    const std::u8string name =
        e.path().lexically_relative(scratch / "out").generic_u8string();
    // Directories are collected separately because files_under lists only regular files and would
    // miss empty ones.
    if (e.is_directory()) trip.scene.dirs.emplace(name.begin(), name.end());
  }
  trip.scene.files = files_under(scratch / "out");
  // EXPECT rather than ASSERT: ASSERT returns without a value, which a function returning a
  // RoundTrip cannot do.
  EXPECT_EQ(read_file(original), archive);
  return trip;
}

Edits random_edits(const FileMap& files, uint32_t seed, FileMap* expected) {
  // mt19937 gives the same sequence on every platform and its numbers are reduced with plain %, so
  // a seed names the same choices everywhere.
  std::mt19937 rng(seed);
  Edits edits;
  *expected = files;
  for (const auto& [name, bytes] : files) {
    std::size_t size = bytes.size();
    switch (rng() % 6) {
      case 0:
        size += 1 + rng() % 5000;
        break;
      case 1:
        // A file of 10 bytes ends with 0 to 9; the test for an empty file avoids a remainder by
        // zero.
        size = size > 0 ? rng() % size : 0;
        break;
      case 2:
        size = 0;
        break;
      case 3:
        // `*expected` keeps the old bytes, since the packer keeps the archive's own data for a
        // file that is gone.
        edits[name] = std::nullopt;
        continue;
      case 4:
        break;  // rewritten at its length, as a translator edits
      default:
        continue;
    }
    // Bytes of the name's own: two files edited alike, entries that shared
    // their bytes in the archive among them, no longer hold the same bytes.
    uint32_t salt = seed + 7777;
    // With seed 1 and the name "A" (65), the salt is 7778 * 31 + 65 = 241183. Overflow wraps, as
    // the type is unsigned.
    for (const char c : name) salt = salt * 31 + static_cast<uint8_t>(c);
    Bytes edited = pattern_bytes(size, salt);
    // Should the pattern equal the old contents, flipping the first byte still makes the edit a
    // real change.
    if (size > 0 && edited == bytes) edited[0] ^= 0xFF;
    edits[name] = (*expected)[name] = std::move(edited);
  }
  // With every file removed the packer finds nothing to take and refuses
  // the run: one file stays.
  if (!files.empty() &&
      std::all_of(files.begin(), files.end(), [&edits](const auto& file) {
        // Only an empty optional counts as a removal; a file cut to zero bytes has an edit that
        // holds an empty Bytes.
        const auto edit = edits.find(file.first);
        return edit != edits.end() && !edit->second;
      })) {
    // Dropping the edit leaves the first file as divided, and `*expected` already holds those
    // bytes because removals never touch it.
    edits.erase(files.begin()->first);
  }
  return edits;
}

void expect_as_modelled(PackFormat format, const packer::PackerProfile& packer,
                        const Bytes& archive, const RoundTrip& trip) {
  const ModelPack x = model_pack(format, packer.banner, archive, trip.scene);
  EXPECT_EQ(trip.report, x.report);
  EXPECT_EQ(trip.status, x.status);
  if (x.status == 0) {
    // Leaves the function before the empty optional would be dereferenced.
    ASSERT_TRUE(trip.rebuilt);
    EXPECT_EQ(*trip.rebuilt, rebuilt_bytes(x));
  } else {
    EXPECT_FALSE(trip.rebuilt);
  }
}

void expect_edits_come_back(const divider::DividerProfile& divider,
                            const packer::PackerProfile& packer,
                            PackFormat format, const Bytes& archive,
                            const std::vector<std::string>& dirs,
                            uint32_t seed) {
  const Divided divided = divide_bytes(divider, archive, dirs);
  // Each file grows, shrinks, empties, is removed, is rewritten at its
  // length or stays.
  FileMap expected;
  const Edits edits = random_edits(divided.files, seed, &expected);
  const RoundTrip trip =
      divide_edit_pack(divider, packer, archive, dirs, edits);
  ASSERT_EQ(trip.status, 0) << "seed " << seed << "\n" << trip.report;
  ASSERT_TRUE(trip.rebuilt);
  const Divided again = divide_bytes(divider, *trip.rebuilt, dirs);
  ASSERT_EQ(again.files, expected) << "seed " << seed;
#ifndef _WIN32
  // A fatal assertion in a called function returns only from that function; the macro passes it on
  // to this one.
  ASSERT_NO_FATAL_FAILURE(expect_as_modelled(format, packer, archive, trip))
      << "seed " << seed;
#else
  // The format is needed only for the model, so this keeps Windows builds from warning of an
  // unused parameter.
  static_cast<void>(format);
#endif
}

}  // namespace testing_support
