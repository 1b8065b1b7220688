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
#include <string_view>
#include <vector>

#include "cli/divider_run.h"
#include "common/console.h"
#include "common/fault.h"
#include "common/platform.h"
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

// True when `fault` is the format's own fault of that name.
bool is_format_fault(const std::optional<common::Fault>& fault,
                     std::string_view name) {
  return fault && fault->kind == common::Fault::Kind::kFormat &&
         fault->format_kind->name == name;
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

  const common::IndexResult result =
      read_index(file, static_cast<uint32_t>(archive.size()));
  if (model.rejected) {
    if (!is_format_fault(result.fault, "not_pack")) {
      fail("an archive without the magic was not rejected");
    }
    if (result.file_count) fail("a rejected archive gave a count");
    if (!result.table.empty()) fail("a rejected archive has entries");
    return;
  }
  const auto check_count = [&result](std::size_t count) {
    if (result.file_count != count) {
      fail("the count is " +
           (result.file_count ? std::to_string(*result.file_count)
                              : std::string("missing")) +
           ", not " + std::to_string(count));
    }
  };
  if (refuses_archive(model)) {
    // Only a Type2 table is refused after its count, which is byte 0.
    check_count(archive[0]);
    if (!is_format_fault(result.fault, model.cut_table_size ? "table_cut_short"
                                                            : "not_type2")) {
      fail("a table no archive holds was not refused as such");
    }
    if (!result.table.empty()) fail("a refused table has entries");
    return;
  }
  if (result.fault) fail("the reader rejected a readable archive");
  check_count(model.entries.size());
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
  Sandbox() : dirs(kDirs.begin(), kDirs.end()) {
    testing_support::write_file(sentinel, kSentinel);
    home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0) fail("cannot open the current directory");
  }
  testing_support::ScratchDir root;
  fs::path work = root / "work";
  fs::path sentinel = root / "sentinel";
  int home = -1;               // the directory to return to after each run
  std::set<std::string> dirs;  // those of the last run, ancestors included
};

Sandbox& sandbox() {
  static Sandbox box;
  return box;
}

void check_tree(const fs::path& work, const std::set<std::string>& scene_dirs,
                const ModelRun& x) {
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
  if (dirs != scene_dirs) fail("the directories changed");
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
                          const RunDivider& run,
                          const std::vector<std::string>& more_dirs) {
  Sandbox& box = sandbox();
  fs::remove_all(box.work);
  box.dirs = std::set<std::string>(kDirs.begin(), kDirs.end());
  for (const std::string& d : kDirs) fs::create_directories(box.work / d);
  testing_support::write_file(box.work / kArchiveName, to_bytes(archive));
  for (const std::string& d : more_dirs) {
    // As a user makes what a listing asks for: mkdir -p, which fails where
    // a file is in the way.
    std::error_code ec;
    fs::create_directories(box.work / d, ec);
  }
  for (const auto& e : fs::recursive_directory_iterator(box.work)) {
    if (e.is_directory() && !e.is_symlink()) {
      box.dirs.insert(e.path().string().substr(box.work.string().size() + 1));
    }
  }

  std::vector<std::string> args = {kArchiveName};
  if (prefix) args.push_back(*prefix);
  common::StringConsole console;
  if (::chdir(box.work.c_str()) != 0) fail("cannot enter the work directory");
  Divided d;
  d.status = run(args, console);
  if (::fchdir(box.home) != 0) fail("cannot return from the work directory");
  d.report = console.text();
  d.model = testing_support::model_run(profile.banner, archive, model,
                                       {kArchiveName, prefix, box.dirs});
  return d;
}

std::filesystem::path divided_path(const std::string& relative) {
  return sandbox().work / relative;
}

void check_division_left(const ModelRun& x) {
  check_tree(sandbox().work, sandbox().dirs, x);
  check_surroundings(sandbox());
}

namespace {

void divide_once(const divider::DividerProfile& profile, ByteView archive,
                 const ModelIndex& model,
                 const std::optional<std::string>& prefix) {
  const Divided d = divide_in_sandbox(
      profile, archive, model, prefix,
      [&](const std::vector<std::string>& args, common::Console& console) {
        return cli::run_divider(profile, args, console);
      });
  if (d.report != d.model.report) fail_report(d.model.report, d.report);
  if (d.status != d.model.status) {
    fail("exit status " + std::to_string(d.status) + ", not " +
         std::to_string(d.model.status));
  }
  check_division_left(d.model);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool take(std::string& text, const std::string& head) {
  if (text.compare(0, head.size(), head) != 0) return false;
  text.erase(0, head.size());
  return true;
}

// Aborts unless each entry's line of `listing` says what the same line of
// `division` shows: written whole ("\n" against the marks and "."), cut
// short ("would end with" the same message), stopped ("would stop with"
// the same "can't write", where the division ends), and the file of which
// earlier entry it replaces ("would replace the file of" against "replaces
// the file of"; "where case is ignored" shows nothing on this file system).
void check_listing_agrees(const std::string& listing,
                          const std::string& division,
                          const ModelIndex& model) {
  const std::vector<std::string> said = lines_of(listing);
  const std::vector<std::string> done = lines_of(division);
  const auto count_line = std::find_if(
      said.begin(), said.end(),
      [](const std::string& l) { return l.rfind("file_count: ", 0) == 0; });
  // Only an archive the model rejects before its index has no count line;
  // a listing without one is otherwise a line this check cannot find.
  if (count_line == said.end()) {
    if (!model.rejected) {
      fail("the listing has no \"file_count: \" line\n" + listing);
    }
    return;
  }
  if (model.rejected) fail("a rejected archive was listed with a count");
  const auto first = static_cast<std::size_t>(count_line - said.begin()) + 2;
  for (std::size_t i = 0; i < model.entries.size(); ++i) {
    const std::string head =
        testing_support::listing(model.entries[i], static_cast<int>(i) + 1);
    if (first + i >= said.size() || first + i >= done.size()) {
      fail("the listing or the division has no line for entry " +
           std::to_string(i + 1) + "\n" + listing + "\n" + division);
    }
    std::string promise = said[first + i];
    std::string shown = done[first + i];
    const auto disagree = [&](const std::string& why) {
      fail("the listing disagrees with the division at entry " +
           std::to_string(i + 1) + " (" + why + "):\n" + said[first + i] +
           "\n" + done[first + i]);
    };
    // A whole entry's listing line ends where the marks would follow.
    if (promise + " " == head) promise = head;
    if (!take(promise, head) || !take(shown, head)) disagree("line heads");
    if (take(promise, "would stop with ")) {
      const std::size_t marks = shown.find_first_not_of('.');
      const std::string stop =
          marks == std::string::npos ? "" : shown.substr(marks);
      if (stop.rfind("error: can't write ", 0) != 0 ||
          promise.compare(0, stop.size(), stop) != 0) {
        disagree("a stop");
      }
      return;  // the division ends there; nothing after it to compare
    }
    std::string replaced;
    if (take(promise, "would replace the file of ")) {
      replaced = promise.substr(0, 4);
      promise.erase(0, 4);
      if (take(promise, " where case is ignored")) replaced.clear();
      take(promise, " and ");
    }
    if (!replaced.empty() &&
        !take(shown, "replaces the file of " + replaced + " ")) {
      disagree("a replaced file");
    }
    if (shown.rfind("replaces the file of ", 0) == 0) {
      disagree("a file replaced unannounced");
    }
    shown.erase(0, std::min(shown.size(), shown.find_first_not_of('.')));
    if (take(promise, "would end with ")) {
      if (promise != shown) disagree("a cut-short entry");
    } else if (!promise.empty() || !shown.empty()) {
      disagree("a whole entry");
    }
  }
}

// Lists the archive in the work directory, makes the subdirectories the
// listing asks for, as its reader would, and divides there: the division
// must be the model's and agree with the listing line by line. Names that
// hold a line end are left to the other runs, as lines cannot tell them.
void list_then_divide(const divider::DividerProfile& profile, ByteView archive,
                      const ModelIndex& model) {
  for (const ArchiveEntry& e : model.entries) {
    if (testing_support::name_text(e.name).find('\n') != std::string::npos) {
      return;
    }
  }
  std::string listing;
  const Divided listed = divide_in_sandbox(
      profile, archive, model, std::nullopt,
      [&](const std::vector<std::string>& args, common::Console& console) {
        const int status = cli::run_divider(
            profile, std::vector<std::string>{"--list", args[0]}, console);
        return status;
      });
  listing = listed.report;
  ModelRun nothing_written;
  nothing_written.files[kArchiveName] = to_bytes(archive);
  check_division_left(nothing_written);
  std::vector<std::string> asked;
  for (const std::string& line : lines_of(listing)) {
    if (line.rfind("subdirectory: ", 0) == 0) asked.push_back(line.substr(14));
  }
  const Divided d = divide_in_sandbox(
      profile, archive, model, std::nullopt,
      [&](const std::vector<std::string>& args, common::Console& console) {
        return cli::run_divider(profile, args, console);
      },
      asked);
  if (d.report != d.model.report) fail_report(d.model.report, d.report);
  if (d.status != d.model.status) {
    fail("exit status " + std::to_string(d.status) + ", not " +
         std::to_string(d.model.status));
  }
  check_division_left(d.model);
  check_listing_agrees(listing, d.report, model);
}

}  // namespace

void check_divide(const divider::DividerProfile& profile, ByteView archive,
                  const ModelIndex& model) {
  list_then_divide(profile, archive, model);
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
