/*
 * Plays one fuzz input as a complete packer run and aborts at the first difference from the model.
 * The bytes are parsed, a work directory is staged by really dividing the archive and altering the
 * result, the model works out the expected outcome from that scene, and only then does the packer
 * run. The scene's file map is kept in step with the disk, so it serves both as the model's input
 * and as the state out/ must still have afterwards. All runs share one scratch directory, so they
 * must not overlap.
 */
#include "fuzz/pack_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/divider_run.h"
#include "cli/packer_run.h"
#include "common/console.h"
#include "fuzz/fuzz_support.h"
#include "testing/scratch.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ModelPack;
using FileMap = std::map<std::string, Bytes>;

const Bytes kSentinel = {'l', 'e', 'a', 'v', 'e', ' ', 'm', 'e', '\n'};

// Every regular file and directory under `dir`, by paths relative to it;
// anything else fails.
void tree_of(const fs::path& dir, FileMap* files, std::set<std::string>* dirs) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // symlink_status does not follow links, so a symbolic link ends in the failing branch instead
    // of passing for its target.
    const fs::file_status st = e.symlink_status();
    const std::string rel = e.path().lexically_relative(dir).generic_string();
    if (fs::is_regular_file(st)) {
      (*files)[rel] = testing_support::read_file(e.path());
    } else if (fs::is_directory(st)) {
      dirs->insert(rel);
    } else {
      fail("something other than a file or directory appeared: " + rel);
    }
  }
}

// Reads `count` bytes at `offset` of the open file `fd`.
Bytes read_at(int fd, uint64_t offset, std::size_t count) {
  Bytes bytes(count);
  std::size_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked, hence the loop. Zero means the file ended early and
    // fails like an error, so callers must ask only for ranges within the file.
    const ssize_t n = ::pread(fd, bytes.data() + done, count - done,
                              static_cast<off_t>(offset + done));
    if (n <= 0) fail("cannot read the new archive");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// Checks that [from, to) of `fd` reads as zeros. A long stretch is read at
// its two ends only, and must hold no data in between: the packer leaves
// holes there, and reading gigabytes of them would stall the fuzzer.
void check_zeros(int fd, uint64_t from, uint64_t to) {
  constexpr uint64_t kRead = uint64_t{1} << 20;
  auto zeros = [&](uint64_t a, uint64_t b) {
    const Bytes bytes = read_at(fd, a, static_cast<std::size_t>(b - a));
    if (std::any_of(bytes.begin(), bytes.end(), [](uint8_t c) { return c; })) {
      fail("the new archive holds bytes where the layout puts zeros, in " +
           std::to_string(a) + "-" + std::to_string(b));
    }
  };
  // `from` must not exceed `to`, as the unsigned difference would wrap; equal ends read nothing
  // and pass. Stretches up to 2 MiB are read whole. For 0 to 5 MiB, the first and the last MiB are
  // read and the 3 MiB between are only probed.
  if (to - from <= 2 * kRead) {
    zeros(from, to);
    return;
  }
  zeros(from, from + kRead);
  zeros(to - kRead, to);
  // SEEK_DATA gives the first data at or after the offset, or -1 when only a hole follows. A file
  // system that does not track holes reports everything as data, so a find is no failure in
  // itself: up to 4096 bytes of it are read and must be zeros.
  const off_t data = ::lseek(fd, static_cast<off_t>(from + kRead), SEEK_DATA);
  if (data >= 0 && static_cast<uint64_t>(data) < to - kRead) {
    zeros(static_cast<uint64_t>(data),
          std::min<uint64_t>(static_cast<uint64_t>(data) + 4096, to - kRead));
  }
}

}  // namespace

// Bytes past the end of the input read as zero, so every input parses, even an empty one. Example:
// 25 03 81 10 00 (hex) has one replacement (bits 0-1), a user's step (bit 2), and a stop (bit 5)
// with value 3; the pick is 0x81, the length 16, and the archive starts at byte 5.
PackInput read_pack_input(std::span<const uint8_t> input) {
  PackInput parsed;
  const uint8_t first = input.empty() ? 0 : input[0];
  parsed.replacements.resize(first % 4);
  std::size_t at = 1;
  const auto byte = [&](std::size_t i) -> uint8_t {
    return at + i < input.size() ? input[at + i] : 0;
  };
  if (first & 0x20) {
    parsed.stopped_at = byte(0);
    ++at;
  }
  for (std::size_t j = 0; j < parsed.replacements.size(); ++j) {
    PackInput::Replacement& r = parsed.replacements[j];
    r.pick = byte(0);
    r.length = byte(1) | std::size_t{byte(2)} << 8;
    r.users = (first >> (2 + j) & 1) != 0;
    at += 3;
  }
  // A truncated header can leave `at` beyond the input, and subspan must not be given an offset
  // past the end.
  const auto rest = input.subspan(std::min(at, input.size()));
  parsed.archive.assign(rest.begin(), rest.end());
  return parsed;
}

namespace {

// Divides `input`'s archive, A.PAK in `work`, into out/ as a division that
// stopped before entry `stopped_at` leaves it: the files of the entries
// before it, written in table order (a Type1 archive whose count says so
// is divided: its entries are the first ones, where they were), and a
// hidden file that the unfinished entry was being written to.
void divide_until(const divider::DividerProfile& divider,
                  testing_support::PackFormat format, const fs::path& work,
                  const testing_support::Bytes& archive,
                  std::optional<std::size_t> stopped_at) {
  const common::EntryTable table =
      testing_support::model_index(testing_support::model_name(format), archive)
          .entries;
  std::size_t until = table.size();
  fs::path divided = work / "A.PAK";
  if (stopped_at && format == testing_support::PackFormat::kType1 &&
      archive.size() > 7) {
    // The added one lets the stop fall after the last entry too. With 5 entries, a stop value of 8
    // gives 8 % 6 = 2, so entries 0 and 1 are divided.
    until = *stopped_at % (table.size() + 1);
    testing_support::Bytes cut = archive;
    cut[7] = static_cast<uint8_t>(until);
    divided = work / "CUT.PAK";
    testing_support::write_file(divided, cut);
  }
  {
    common::StringConsole console;
    const std::vector<std::string> args = {divided.string(),
                                           (work / "out").string() + "/"};
    // The status and the report are dropped: an archive the divider refuses is still a valid
    // start, and the stage takes whatever files are there.
    cli::run_divider(divider, args, console);
  }
  // check_stage_after accepts no CUT.PAK in the work directory.
  if (divided != work / "A.PAK") fs::remove(divided);
  if (!stopped_at) return;
  if (format == testing_support::PackFormat::kType2) {
    // One file for each entry, named by its place: those past the stop go.
    until = *stopped_at % (table.size() + 1);
    for (std::size_t i = until; i < table.size(); ++i) {
      // Removing a file that does not exist is no error, so entries that were never written out do
      // no harm here.
      fs::remove(work / "out" / table[i].name);
    }
  }
  testing_support::write_file(work / "out" / ".TRNCUT-1-0.tmp",
                              testing_support::pattern_bytes(7, 7));
}

}  // namespace

PackStage stage_pack(const divider::DividerProfile& divider,
                     testing_support::PackFormat format,
                     const PackInput& input) {
  static const testing_support::ScratchDir root;
  PackStage stage{root / "work", root / "sentinel", {}};
  if (!fs::exists(stage.sentinel)) {
    testing_support::write_file(stage.sentinel, kSentinel);
  }
  fs::remove_all(stage.work);
  // D gives names that lead into a directory somewhere to land.
  fs::create_directories(stage.work / "out" / "D");
  testing_support::write_file(stage.work / "A.PAK", input.archive);
  divide_until(divider, format, stage.work, input.archive, input.stopped_at);
  FileMap files;
  std::set<std::string> dirs;
  // The replacements apply in order, each to the files left by those before it, so `files` and
  // `dirs` have to match the disk after every step.
  tree_of(stage.work / "out", &files, &dirs);
  const common::EntryTable table =
      format == testing_support::PackFormat::kType1
          ? testing_support::model_type1_index(input.archive).entries
          : testing_support::model_type2_index(input.archive).entries;
  for (const PackInput::Replacement& r : input.replacements) {
    if (r.users && (r.pick & 0x80)) {
      // A file made or rewritten where an entry's belongs.
      if (table.empty()) continue;
      // Bits 6 and 7 are masked off before the choice: a pick of 0xC5 gives 5, and with 3 entries
      // 5 % 3 = 2, the third entry.
      const std::optional<std::string> path =
          testing_support::model_output_path(
              "out/", table[r.pick % 0x40 % table.size()].name);
      if (!path || path->ends_with("/") || path->ends_with("/.")) continue;
      const fs::path at = stage.work / *path;
      // The write needs an existing parent directory and a target that is not itself a directory;
      // other picks are skipped.
      if (!fs::is_directory(at.parent_path()) || fs::is_directory(at)) continue;
      testing_support::write_file(
          at, testing_support::pattern_bytes(r.length % 5000, r.pick));
      // Scanning again, rather than inserting `path`, keeps the keys relative to out/ and one for
      // each file, however the path was spelled.
      files.clear();
      dirs.clear();
      tree_of(stage.work / "out", &files, &dirs);
      continue;
    }
    // Earlier steps may have removed the last file, and the modulo below would then divide by
    // zero.
    if (files.empty()) continue;
    auto it = files.begin();
    // The map is sorted by path, so a pick selects the same file on every replay, whatever order
    // the directory is listed in.
    std::advance(it, r.pick % 0x40 % files.size());
    if (r.users) {
      fs::remove(stage.work / "out" / it->first);
      files.erase(it);
      continue;
    }
    {
      if (r.pick & 0x80) {
        // the file's own bytes, written again
      } else if (r.pick & 0x40) {
        it->second = testing_support::pattern_bytes(it->second.size(), r.pick);
      } else {
        it->second = testing_support::pattern_bytes(r.length, r.pick);
      }
      testing_support::write_file(stage.work / "out" / it->first, it->second);
    }
  }
  stage.scene.archive = (stage.work / "A.PAK").string();
  stage.scene.prefix = (stage.work / "out").string() + "/";
  stage.scene.new_archive = (stage.work / "NEW.PAK").string();
  stage.scene.dirs = std::move(dirs);
  stage.scene.files = std::move(files);
  return stage;
}

void check_rebuilt(const fs::path& path, const ModelPack& pack) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("the new archive cannot be opened");
  struct stat st;
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != pack.size) {
    fail("the new archive is " + std::to_string(st.st_size) + " bytes, not " +
         std::to_string(pack.size));
  }
  uint64_t at = 0;
  // Pieces must come in ascending order without overlap, since each gap is measured from the end
  // of the one before. With 24 bytes at 0, 5 bytes at 32 and a size of 64, zeros are required in
  // 24-32 and 37-64.
  for (const auto& [offset, bytes] : pack.pieces) {
    check_zeros(fd, at, offset);
    if (read_at(fd, offset, bytes.size()) != bytes) {
      fail("the new archive's bytes at " + std::to_string(offset) +
           " are not the " + std::to_string(bytes.size()) +
           " the layout puts there");
    }
    at = offset + bytes.size();
  }
  check_zeros(fd, at, pack.size);
  ::close(fd);
}

void check_stage_after(const PackStage& stage, const PackInput& input,
                       const std::string& rebuilt) {
  if (testing_support::read_file(stage.work / "A.PAK") != input.archive) {
    fail("the archive changed");
  }
  FileMap files;
  std::set<std::string> dirs;
  tree_of(stage.work / "out", &files, &dirs);
  if (files != stage.scene.files || dirs != stage.scene.dirs) {
    fail("the source directory changed");
  }
  for (const auto& e : fs::directory_iterator(stage.work)) {
    const std::string name = e.path().filename().string();
    // An empty `rebuilt` equals no file name, so after a refusal a leftover NEW.PAK fails here.
    if (name != "A.PAK" && name != "out" && name != rebuilt) {
      fail("something appeared in the work directory: " + name);
    }
  }
  for (const auto& e : fs::directory_iterator(stage.work.parent_path())) {
    if (e.path() != stage.work && e.path() != stage.sentinel) {
      fail("something appeared beside the work directory: " +
           e.path().string());
    }
  }
  if (testing_support::read_file(stage.sentinel) != kSentinel) {
    fail("the sentinel changed");
  }
}

void check_pack(const divider::DividerProfile& divider,
                const packer::PackerProfile& packer,
                testing_support::PackFormat format,
                std::span<const uint8_t> input) {
  const PackInput parsed = read_pack_input(input);
  const PackStage stage = stage_pack(divider, format, parsed);
  // The model must run first: it describes the scene as staged, before the packer can touch it.
  const ModelPack x = testing_support::model_pack(format, packer.banner,
                                                  parsed.archive, stage.scene);
  common::StringConsole console;
  const std::vector<std::string> args = {
      stage.scene.archive, stage.scene.prefix, stage.scene.new_archive};
  const int status = cli::run_packer(packer, args, console);
  restore_interrupts();
  if (console.text() != x.report) fail_report(x.report, console.text());
  if (status != x.status) {
    fail("the packer returned " + std::to_string(status) + ", not " +
         std::to_string(x.status));
  }
  // The status already equals the model's here, so `x` describes an archive that was meant to be
  // completed.
  if (status == common::EXIT_COMPLETE) {
    check_rebuilt(stage.work / "NEW.PAK", x);
  }
  check_stage_after(stage, parsed, status == 0 ? "NEW.PAK" : "");
}

}  // namespace fuzz
