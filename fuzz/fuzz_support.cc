#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Shows where two reports part, with some text on either side.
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

Bytes to_bytes(ByteView v) { return Bytes(v.begin(), v.end()); }

}  // namespace

void check_reader(common::ReadIndexFn read_index, ByteView archive,
                  const ModelIndex& model) {
  static const testing_support::ScratchDir dir;
  const fs::path path = dir / "A.PAK";
  testing_support::write_file(path, to_bytes(archive));
  std::optional<common::File> file = common::open_archive(path.string());
  if (!file) fail("cannot open the scratch archive");

  common::StringConsole console;
  const common::IndexResult result =
      read_index(*file, static_cast<uint32_t>(archive.size()), console);
  if (model.rejected) {
    if (!result.fault || result.fault->kind != common::Fault::Kind::kNotPack) {
      fail("an archive without the magic was not rejected");
    }
    if (!console.text().empty()) fail("a rejected archive printed a count");
    if (!result.table.empty()) fail("a rejected archive has entries");
    return;
  }
  if (result.fault) fail("the reader rejected a readable archive");
  const std::string count_line =
      "file_count: " + std::to_string(model.entries.size()) + "\n";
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

void divide_once(const divider::DividerProfile& profile, ByteView archive,
                 const ModelIndex& model,
                 const std::optional<std::string>& prefix) {
  Sandbox& box = sandbox();
  fs::remove_all(box.work);
  for (const std::string& d : kDirs) fs::create_directories(box.work / d);
  testing_support::write_file(box.work / kArchiveName, to_bytes(archive));

  std::vector<std::string> args = {kArchiveName};
  if (prefix) args.push_back(*prefix);
  common::StringConsole console;
  if (::chdir(box.work.c_str()) != 0) fail("cannot enter the work directory");
  const int status = divider::run_divider(profile, args, console);
  if (::fchdir(box.home) != 0) fail("cannot return from the work directory");

  const ModelRun x = testing_support::model_run(
      profile.banner, archive, model,
      {kArchiveName, prefix,
       std::set<std::string>(kDirs.begin(), kDirs.end())});
  if (console.text() != x.report) fail_report(x.report, console.text());
  if (status != x.status) {
    fail("exit status " + std::to_string(status) + ", not " +
         std::to_string(x.status));
  }
  check_tree(box.work, x);
  check_surroundings(box);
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
