#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fault.h"
#include "common/platform.h"
#include "divider/run.h"
#include "testing/scratch.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;
using common::ArchiveEntry;
using testing_support::Bytes;
using testing_support::ModelRun;
using testing_support::refuses_archive;

Bytes to_bytes(ByteView v) { return Bytes(v.begin(), v.end()); }

}  // namespace

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

[[noreturn]] void fail_report(const std::string& expected,
                              const std::string& actual) {
  const auto diff =
      static_cast<std::size_t>(std::mismatch(expected.begin(), expected.end(),
                                             actual.begin(), actual.end())
                                   .first -
                               expected.begin());
  const std::size_t from = diff > 300 ? diff - 300 : 0;
  fail("report differs at byte " + std::to_string(diff) + "\n--- expected:\n" +
       expected.substr(from, 600) + "\n--- actual:\n" +
       actual.substr(from, 600));
}

void restore_interrupts() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    std::signal(signal, SIG_DFL);
  }
}

void check_reader(common::ReadIndexFn read_index, ByteView archive,
                  const ModelIndex& model) {
  // A file in memory: the reader reads through a descriptor as from any
  // file, and no disk is touched for each input.
  common::File file(::memfd_create("archive", MFD_CLOEXEC));
  if (!file.is_open()) fail("cannot make a file in memory");
  const auto fd = static_cast<int>(file.handle());
  if (!archive.empty() && ::write(fd, archive.data(), archive.size()) !=
                              static_cast<ssize_t>(archive.size())) {
    fail("cannot write the archive into memory");
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) fail("cannot seek in memory");

  common::StringConsole console;
  const common::IndexResult result =
      read_index(file, static_cast<uint32_t>(archive.size()), console);
  if (model.rejected) {
    if (!result.fault || result.fault->kind != common::Fault::Kind::kNotPack) {
      fail("an archive without the magic was not rejected");
    }
    if (!console.text().empty()) fail("a rejected archive printed a count");
    if (!result.table.empty()) fail("a rejected archive has entries");
    return;
  }
  std::string count_line =
      "file_count: " + std::to_string(model.entries.size()) + "\n";
  if (refuses_archive(model)) {
    // Only a Type2 table is refused after its count, which is byte 0.
    count_line = "file_count: " + std::to_string(archive[0]) + "\n";
    const common::Fault::Kind kind = model.cut_table_size
                                         ? common::Fault::Kind::kTableCutShort
                                         : common::Fault::Kind::kNotType2;
    if (!result.fault || result.fault->kind != kind) {
      fail("a table no archive holds was not refused as such");
    }
    if (console.text() != count_line) fail_report(count_line, console.text());
    if (!result.table.empty()) fail("a refused table has entries");
    return;
  }
  if (result.fault) fail("the reader rejected a readable archive");
  if (console.text() != count_line) fail_report(count_line, console.text());
  if (result.table.size() != model.entries.size()) {
    fail("the table has " + std::to_string(result.table.size()) +
         " entries, not " + std::to_string(model.entries.size()));
  }
  for (std::size_t i = 0; i < result.table.size(); ++i) {
    const ArchiveEntry& got = result.table[i];
    const ArchiveEntry& want = model.entries[i];
    if (!(got == want)) {
      fail("entry " + std::to_string(i) + " is {" + got.name + ", " +
           std::to_string(got.offset) + ", " + std::to_string(got.size) +
           "}, not {" + want.name + ", " + std::to_string(want.offset) + ", " +
           std::to_string(want.size) + "}");
    }
  }
}

namespace {

// Each run happens in <root>/work, made afresh with these directories and
// the archive; <root>/sentinel must outlive every run unchanged, and nothing
// else may ever appear in <root>.
const std::string kArchiveName = "A.PAK";
const std::vector<std::string> kDirs = {"D", "out", "out/D"};
const Bytes kSentinel = {'l', 'e', 'a', 'v', 'e', ' ', 'm', 'e', '\n'};

struct Sandbox {
  Sandbox() {
    testing_support::write_file(sentinel, kSentinel);
    home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0) fail("cannot open the current directory");
  }
  testing_support::ScratchDir root;
  fs::path work = root / "work";
  fs::path sentinel = root / "sentinel";
  int home = -1;  // the directory to return to after each run
};

Sandbox& sandbox() {
  static Sandbox box;
  return box;
}

void check_tree(const fs::path& work, const ModelRun& x) {
  std::set<std::string> dirs;
  std::map<std::string, Bytes> files;
  const std::size_t skip = work.string().size() + 1;
  for (const auto& e : fs::recursive_directory_iterator(work)) {
    // Cut the work directory off by hand: fs::relative resolves links.
    const std::string rel = e.path().string().substr(skip);
    const fs::file_status st = e.symlink_status();
    if (fs::is_directory(st)) {
      dirs.insert(rel);
    } else if (fs::is_regular_file(st)) {
      files[rel] = testing_support::read_file(e.path());
    } else {
      fail("something other than a file or directory appeared: " + rel);
    }
  }
  if (dirs != std::set<std::string>(kDirs.begin(), kDirs.end())) {
    fail("the directories changed");
  }
  for (const auto& [name, bytes] : files) {
    const auto want = x.files.find(name);
    if (want == x.files.end()) fail("unexpected file " + name);
    if (want->second != bytes) {
      fail(name + " holds " + std::to_string(bytes.size()) +
           " bytes that differ from the " +
           std::to_string(want->second.size()) + " expected");
    }
  }
  for (const auto& [name, bytes] : x.files) {
    if (!files.count(name)) fail("missing file " + name);
  }
}

void check_surroundings(const Sandbox& box) {
  for (const auto& e : fs::directory_iterator(box.root.path())) {
    if (e.path() != box.work && e.path() != box.sentinel) {
      fail("something appeared beside the work directory: " +
           e.path().string());
    }
  }
  if (testing_support::read_file(box.sentinel) != kSentinel) {
    fail("the sentinel changed");
  }
}

}  // namespace

Divided divide_in_sandbox(const divider::DividerProfile& profile,
                          ByteView archive, const ModelIndex& model,
                          const std::optional<std::string>& prefix,
                          const RunDivider& run) {
  Sandbox& box = sandbox();
  fs::remove_all(box.work);
  for (const std::string& d : kDirs) fs::create_directories(box.work / d);
  testing_support::write_file(box.work / kArchiveName, to_bytes(archive));

  std::vector<std::string> args = {kArchiveName};
  if (prefix) args.push_back(*prefix);
  common::StringConsole console;
  if (::chdir(box.work.c_str()) != 0) fail("cannot enter the work directory");
  Divided d;
  d.status = run(args, console);
  if (::fchdir(box.home) != 0) fail("cannot return from the work directory");
  d.report = console.text();
  d.model = testing_support::model_run(
      profile.banner, archive, model,
      {kArchiveName, prefix,
       std::set<std::string>(kDirs.begin(), kDirs.end())});
  return d;
}

std::filesystem::path divided_path(const std::string& relative) {
  return sandbox().work / relative;
}

void check_division_left(const ModelRun& x) {
  check_tree(sandbox().work, x);
  check_surroundings(sandbox());
}

namespace {

void divide_once(const divider::DividerProfile& profile, ByteView archive,
                 const ModelIndex& model,
                 const std::optional<std::string>& prefix) {
  const Divided d = divide_in_sandbox(
      profile, archive, model, prefix,
      [&](const std::vector<std::string>& args, common::Console& console) {
        return divider::run_divider(profile, args, console);
      });
  if (d.report != d.model.report) fail_report(d.model.report, d.report);
  if (d.status != d.model.status) {
    fail("exit status " + std::to_string(d.status) + ", not " +
         std::to_string(d.model.status));
  }
  check_division_left(d.model);
}

}  // namespace

void check_divide(const divider::DividerProfile& profile, ByteView archive,
                  const ModelIndex& model) {
  divide_once(profile, archive, model, std::nullopt);
  divide_once(profile, archive, model, "out/");
  // Glued to names that begin with ".", it makes a ".." that would lead
  // beside the work directory.
  divide_once(profile, archive, model, ".");
  // A prefix that is no directory, as the second of two archives a glob
  // matched would be: an empty name must not make it the output.
  divide_once(profile, archive, model, "P");
}

}  // namespace fuzz
