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

#include "divider/console.h"
#include "divider/fault.h"
#include "divider/file_io.h"
#include "divider/little_endian.h"
#include "divider/run.h"
#include "testing/scratch.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;
using divider::ArchiveEntry;
using divider::load_u16_le;
using divider::load_u8;
using testing_support::Bytes;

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

ModelIndex model_type1_index(ByteView a) {
  ModelIndex m;
  if (load_u8(a, 3) != 'P' || load_u8(a, 4) != 'A' || load_u8(a, 5) != 'C' ||
      load_u8(a, 6) != 'K') {
    m.rejected = true;
    return m;
  }
  const std::size_t count = load_u8(a, 7);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t rec = 8 + 16 * i;
    ArchiveEntry e;
    for (std::size_t j = 0; j < 8 && load_u8(a, rec + j) != 0; ++j) {
      e.name.push_back(static_cast<char>(load_u8(a, rec + j)));
    }
    // Each field is two little-endian words, the high word first.
    e.size = uint32_t{load_u16_le(a, rec + 8)} << 16 | load_u16_le(a, rec + 10);
    e.offset =
        uint32_t{load_u16_le(a, rec + 12)} << 16 | load_u16_le(a, rec + 14);
    m.entries.push_back(e);
  }
  return m;
}

ModelIndex model_type2_index(ByteView a) {
  ModelIndex m;
  const std::size_t count = load_u8(a, 0);
  if (count == 0) return m;
  // The base follows the table, or the archive's end when the table is cut.
  const auto base = static_cast<uint32_t>(std::min(a.size(), 1 + 2 * count));
  const auto size = static_cast<uint32_t>(a.size());
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t start = base + load_u16_le(a, 1 + 2 * i);
    const uint32_t end =
        i + 1 < count ? base + load_u16_le(a, 1 + 2 * (i + 1)) : size;
    char name[8];
    std::snprintf(name, sizeof name, "SE%02zu", i);
    m.entries.push_back({name, start, end - start});
  }
  return m;
}

void check_reader(divider::ReadIndexFn read_index, ByteView archive,
                  const ModelIndex& model) {
  static const testing_support::ScratchDir dir;
  const fs::path path = dir / "A.PAK";
  testing_support::write_file(path, to_bytes(archive));
  std::optional<divider::File> file = divider::open_archive(path.string());
  if (!file) fail("cannot open the scratch archive");

  divider::StringConsole console;
  const divider::IndexResult result =
      read_index(*file, static_cast<uint32_t>(archive.size()), console);
  if (model.rejected) {
    if (!result.fault || result.fault->kind != divider::Fault::Kind::kNotPack) {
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

// `text` cut at each of `separators`; n separators give n + 1 parts.
std::vector<std::string> split(const std::string& text,
                               const std::string& separators) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (separators.find(c) != std::string::npos) {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

bool is_refused(const std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
  if (name.find(':') != std::string::npos) return true;
  const std::vector<std::string> parts = split(name, "/\\");
  return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

// True when `path`, `prefix` with the name glued on, has ".." as a
// component that holds a character of the name: the prefix "." glued to
// "./X" makes "../X". A ".." wholly in the prefix would be the user's.
bool adds_parent(const std::string& prefix, const std::string& path) {
  std::size_t start = 0;
  for (const std::string& part : split(path, "/")) {
    const std::size_t end = start + part.size();
    if (part == ".." && end > prefix.size()) return true;
    start = end + 1;
  }
  return false;
}

// The file, relative to the work directory, that creating `path` there
// makes or truncates, given the directories that exist; nullopt when the
// create must fail: a parent that is missing or not a directory (also before
// an empty or "." component), a path that names a directory, the archive.
std::optional<std::string> created_file(const std::string& path,
                                        const std::set<std::string>& dirs) {
  const std::vector<std::string> parts = split(path, "/");
  std::string rel;  // "" is the work directory itself
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part == "..") fail("the model met .. in " + path);
    if (!rel.empty() && !dirs.count(rel)) return std::nullopt;
    const bool last = i + 1 == parts.size();
    if (part.empty() || part == ".") {
      if (last) return std::nullopt;  // names a directory
      continue;
    }
    rel += (rel.empty() ? "" : "/") + part;
  }
  if (dirs.count(rel) || rel == kArchiveName) return std::nullopt;
  return rel;
}

std::string listing(const ArchiveEntry& e, int ordinal) {
  std::vector<char> line(e.name.size() + 64);
  std::snprintf(line.data(), line.size(), "%04d : %-12s %08lX-%08lX (%lu) ",
                ordinal, e.name.c_str(), static_cast<unsigned long>(e.offset),
                static_cast<unsigned long>(uint32_t(e.offset + e.size)),
                static_cast<unsigned long>(e.size));
  return line.data();
}

struct Outcome {
  std::string report;
  int status = 0;
  std::map<std::string, Bytes> files;  // relative to the work directory
};

// What the run must print, return and leave behind. The status follows from
// the report alone: 2 when it stops before the trailer, else 1 when an entry
// was cut short, else 0.
Outcome expected_divide(const divider::DividerProfile& profile,
                        ByteView archive, const ModelIndex& model,
                        const std::optional<std::string>& prefix) {
  Outcome x;
  x.files[kArchiveName] = to_bytes(archive);
  x.report = std::string(profile.banner) + "filename: " + kArchiveName +
             "\nfile_size: " + std::to_string(archive.size()) + " bytes\n";
  if (model.rejected) {
    x.report += "not PACK format.\n";
    x.status = 2;
    return x;
  }
  x.report += "file_count: " + std::to_string(model.entries.size()) + "\n\n";
  std::set<std::string> dirs(kDirs.begin(), kDirs.end());
  int ordinal = 0;
  for (const ArchiveEntry& e : model.entries) {
    x.report += listing(e, ++ordinal);
    std::string path = prefix.value_or("") + e.name;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::optional<std::string> file =
        is_refused(e.name) || adds_parent(prefix.value_or(""), path) ||
                path.size() > 255
            ? std::nullopt
            : created_file(path, dirs);
    if (!file) {
      x.report += "error: can't write " + e.name + "\n";
      x.status = 2;
      return x;
    }
    const uint64_t start = std::min<uint64_t>(e.offset, archive.size());
    const uint64_t end =
        std::min<uint64_t>(uint64_t{e.offset} + e.size, archive.size());
    const Bytes held(archive.begin() + static_cast<std::ptrdiff_t>(start),
                     archive.begin() + static_cast<std::ptrdiff_t>(end));
    // One mark for each block after which more bytes follow.
    const std::size_t marks =
        held.empty() ? 0 : (held.size() - 1) / divider::COPY_CHUNK_SIZE;
    x.report += std::string(marks, '.');
    // An entry whose record points past the end is cut short even when it
    // is empty.
    if (uint64_t{e.offset} + e.size > archive.size()) {
      x.report += "error: " + e.name + " is cut short (" +
                  std::to_string(held.size()) + " of " +
                  std::to_string(e.size) + " bytes)\n";
      x.status = 1;
    } else {
      x.report += ".\n";
    }
    x.files[*file] = held;
  }
  x.report += "\ncomplete.\n";
  return x;
}

void check_tree(const fs::path& work, const Outcome& x) {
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
  divider::StringConsole console;
  if (::chdir(box.work.c_str()) != 0) fail("cannot enter the work directory");
  const int status = divider::run_divider(profile, args, console);
  if (::fchdir(box.home) != 0) fail("cannot return from the work directory");

  const Outcome x = expected_divide(profile, archive, model, prefix);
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
}

}  // namespace fuzz
