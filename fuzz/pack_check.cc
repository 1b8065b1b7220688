/*
 * Plays a fuzz input as a real run on disk and compares the outcome with a model's prediction.
 * check_pack parses the bytes, has stage_pack divide the archive and write the replacements, and
 * asks the model for its verdict on that recorded scene before the packer runs; the report, the
 * status, the new archive and the surroundings are then compared in turn. The stages of a process
 * share one scratch directory whose work part is emptied for each input, so a stage is valid only
 * until the next is made. The first mismatch ends in fail, which does not return.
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
    // pread may return fewer bytes than asked for, hence the loop. A result of 0 means the file
    // ended too early and fails like an error.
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
  // Stretches of up to 2 MiB are read whole, so the two end reads of a longer one never overlap.
  // For 0 to 8 MiB, the first and the last MiB are read and the search for data starts at 1 MiB.
  // `from` must not exceed `to`, or the unsigned difference wraps.
  constexpr uint64_t kRead = uint64_t{1} << 20;
  auto zeros = [&](uint64_t a, uint64_t b) {
    const Bytes bytes = read_at(fd, a, static_cast<std::size_t>(b - a));
    if (std::any_of(bytes.begin(), bytes.end(), [](uint8_t c) { return c; })) {
      fail("the new archive holds bytes where the layout puts zeros, in " +
           std::to_string(a) + "-" + std::to_string(b));
    }
  };
  if (to - from <= 2 * kRead) {
    zeros(from, to);
    return;
  }
  zeros(from, from + kRead);
  zeros(to - kRead, to);
  // SEEK_DATA finds the next data at or after the position and gives -1 when only a hole is left.
  // A file system may report stored zeros as data, so what it finds is read, up to 4096 bytes,
  // rather than refused outright.
  const off_t data = ::lseek(fd, static_cast<off_t>(from + kRead), SEEK_DATA);
  if (data >= 0 && static_cast<uint64_t>(data) < to - kRead) {
    zeros(static_cast<uint64_t>(data),
          std::min<uint64_t>(static_cast<uint64_t>(data) + 4096, to - kRead));
  }
}

}  // namespace

// Any input parses, since header bytes missing at the end read as 0. A first byte of 6 means 6 % 4
// = 2 replacements, so the archive starts at byte 7.
PackInput read_pack_input(std::span<const uint8_t> input) {
  PackInput parsed;
  parsed.replacements.resize(input.empty() ? 0 : std::size_t{input[0]} % 4);
  std::size_t at = 1;
  for (PackInput::Replacement& r : parsed.replacements) {
    // `at` is captured by reference, so the same indexes 0 to 2 address the current replacement as
    // it advances.
    const auto byte = [&](std::size_t i) -> uint8_t {
      return at + i < input.size() ? input[at + i] : 0;
    };
    r.pick = byte(0);
    r.length = byte(1) | std::size_t{byte(2)} << 8;
    at += 3;
  }
  // The header can claim more bytes than there are; the bound keeps subspan in range and leaves an
  // empty archive.
  const auto rest = input.subspan(std::min(at, input.size()));
  parsed.archive.assign(rest.begin(), rest.end());
  return parsed;
}

PackStage stage_pack(const divider::DividerProfile& divider,
                     const PackInput& input) {
  // Made on the first call and kept until the process ends, so the sentinel is written once and
  // the later stages reuse the directory.
  static const testing_support::ScratchDir root;
  PackStage stage{root / "work", root / "sentinel", {}};
  if (!fs::exists(stage.sentinel)) {
    testing_support::write_file(stage.sentinel, kSentinel);
  }
  // Clears what the last input left, its NEW.PAK included, which would otherwise be there before
  // the packer starts.
  fs::remove_all(stage.work);
  fs::create_directories(stage.work / "out" / "D");
  testing_support::write_file(stage.work / "A.PAK", input.archive);
  {
    common::StringConsole console;
    // The prefix is joined to names as it stands; without the slash, A would become outA beside
    // the directory.
    const std::vector<std::string> args = {(stage.work / "A.PAK").string(),
                                           (stage.work / "out").string() + "/"};
    // The status is ignored on purpose: whatever files a refused or partial division leaves are
    // the scene to pack from.
    cli::run_divider(divider, args, console);
  }
  FileMap files;
  std::set<std::string> dirs;
  tree_of(stage.work / "out", &files, &dirs);
  // Without files there is nothing to replace, and the modulo below would divide by zero.
  if (!files.empty()) {
    for (const PackInput::Replacement& r : input.replacements) {
      auto it = files.begin();
      // A pick of 0x85 gives 5, and with 3 files 5 % 3 = 2, the third in name order. Bit 7 is set,
      // so that file keeps its bytes. Two replacements may hit one file; the later one then starts
      // from the earlier one's result.
      std::advance(it, r.pick % 0x40 % files.size());
      if (r.pick & 0x80) {
        // the file's own bytes, written again
      } else if (r.pick & 0x40) {
        it->second = testing_support::pattern_bytes(it->second.size(), r.pick);
      } else {
        it->second = testing_support::pattern_bytes(r.length, r.pick);
      }
      // The map and the disk change together, because both the model and check_stage_after take
      // the map for what out/ holds.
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
  // Matching the size first rules out extra bytes at the end, which the piece by piece comparison
  // would not see.
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != pack.size) {
    fail("the new archive is " + std::to_string(st.st_size) + " bytes, not " +
         std::to_string(pack.size));
  }
  uint64_t at = 0;
  // The pieces must come in rising order without overlap: each gap from the end of one to the
  // start of the next has to be zeros, and so does the tail up to pack.size.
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
  // This catches files the packer leaves next to its result, such as an unfinished archive; the
  // loop after it does the same one level up, where only the work directory and the sentinel
  // belong.
  for (const auto& e : fs::directory_iterator(stage.work)) {
    const std::string name = e.path().filename().string();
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
  const PackStage stage = stage_pack(divider, parsed);
  // The model works from the scene held in memory, so nothing the packer does to the files can
  // affect the prediction.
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
  if (status == common::EXIT_COMPLETE) {
    // The status already equals the model's here, so the model expects a finished archive too and
    // its pieces can be compared.
    check_rebuilt(stage.work / "NEW.PAK", x);
  }
  check_stage_after(stage, parsed, status == 0 ? "NEW.PAK" : "");
}

}  // namespace fuzz
