#include "fuzz/pack_check.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/listing.h"
#include "common/platform.h"
#include "divider/run.h"
#include "packer/run.h"
#include "testing/archive_builder.h"
#include "testing/scratch.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using FileMap = std::map<std::string, Bytes>;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

const Bytes kSentinel = {'l', 'e', 'a', 'v', 'e', ' ', 'm', 'e', '\n'};

struct Replacement {
  uint8_t pick = 0;
  std::size_t length = 0;
};

// Every regular file under `dir`, by its path relative to it; anything but
// files and directories fails.
FileMap files_in(const fs::path& dir) {
  FileMap files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const fs::file_status st = e.symlink_status();
    const std::string rel = e.path().lexically_relative(dir).generic_string();
    if (fs::is_regular_file(st)) {
      files[rel] = testing_support::read_file(e.path());
    } else if (!fs::is_directory(st)) {
      fail("something other than a file or directory appeared: " + rel);
    }
  }
  return files;
}

int divide(const divider::DividerProfile& divider, const fs::path& archive,
           const fs::path& dest) {
  fs::create_directories(dest / "D");
  common::StringConsole console;
  const std::vector<std::string> args = {archive.string(), dest.string() + "/"};
  return divider::run_divider(divider, args, console);
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// True when the packer's stop is one the archive and files call for.
bool stop_holds(const std::string& report, const FileMap& expected) {
  if (ends_with(report, "not PACK format.\n")) return true;
  // Not one file to take: the divider wrote none (it stopped at once).
  if (report.find("error: no file for any entry under ") != std::string::npos) {
    return expected.empty();
  }
  if (report.find("does not fit the 16-bit offsets") != std::string::npos) {
    // Type2: the files SE00, SE01, ..., SE100, ... in table order, which
    // is not their names' order past SE99; all but the last must fit below
    // 65536 bytes.
    std::size_t total = 0;
    std::size_t last = 0;
    std::size_t last_size = 0;
    for (const auto& [name, bytes] : expected) {
      total += bytes.size();
      const std::size_t n = std::stoul(name.substr(2));
      if (n >= last) {
        last = n;
        last_size = bytes.size();
      }
    }
    return total - last_size > 0xFFFF;
  }
  const std::string not_regular = " is not a regular file\n";
  if (ends_with(report, not_regular)) {
    const std::size_t start = report.rfind("error: ") + 7;
    const std::size_t end = report.rfind(" for ");
    if (end == std::string::npos || end < start) return false;
    const std::string path = report.substr(start, end - start);
    // A path the divider can write no file to ("out/." or one ending in a
    // separator) is no entry's file, so nothing there stops the run. A
    // symbolic link counts as what it is, not as what it leads to.
    const std::string last = path.substr(path.find_last_of("/\\") + 1);
    if (last.empty() || last == ".") return false;
    const fs::file_status st = fs::symlink_status(path);
    return fs::exists(st) && !fs::is_regular_file(st);
  }
  return false;
}

// The index of the archive at `path` as `divider` reads it, with the
// archive's size, open; an empty table when the index cannot be read.
struct Read {
  common::File file;
  uint32_t size = 0;
  common::EntryTable table;
};
Read read_archive(const divider::DividerProfile& divider,
                  const fs::path& path) {
  std::optional<common::File> file = common::open_archive(path.string());
  const std::optional<uint64_t> size =
      file ? common::measure_file(*file) : std::nullopt;
  if (!size) fail("cannot open " + path.string());
  common::StringConsole console;
  const auto size32 = static_cast<uint32_t>(*size);
  common::IndexResult index = divider.read_index(*file, size32, console);
  Read read{std::move(*file), size32, {}};
  if (!index.fault) read.table = std::move(index.table);
  return read;
}

// The bytes of each entry that `path` holds, in table order, as `divider`
// reads its index; nothing when the index cannot be read.
std::vector<Bytes> entry_bytes(const divider::DividerProfile& divider,
                               const fs::path& path) {
  // Read entry by entry: a rebuild may be large and mostly a hole.
  Read read = read_archive(divider, path);
  common::File* file = &read.file;
  const uint32_t size32 = read.size;
  std::vector<Bytes> entries;
  for (const common::ArchiveEntry& e : read.table) {
    Bytes bytes(common::bytes_held(e, size32));
    if (!bytes.empty() && (!common::seek_to(*file, e.offset) ||
                           common::read_up_to(*file, bytes) != bytes.size())) {
      fail("cannot read an entry of " + path.string());
    }
    entries.push_back(std::move(bytes));
  }
  return entries;
}

// The layout's bounds: an empty record at offset 0 that stays empty stays
// at 0; and the rebuild is no larger than the original's bytes, its index,
// its entries' new bytes and each entry's alignment padding (at most 2047
// bytes) together, so that no offset, however far past the original's end,
// can place anything beyond it.
void check_layout(const divider::DividerProfile& divider,
                  const fs::path& original, const fs::path& rebuilt,
                  const std::string& report) {
  const Read before = read_archive(divider, original);
  const Read after = read_archive(divider, rebuilt);
  if (before.table.size() != after.table.size()) {
    fail("the rebuild has another count of entries:\n" + report);
  }
  uint64_t bound = uint64_t{before.size} + 8 + 16 * after.table.size();
  for (std::size_t i = 0; i < after.table.size(); ++i) {
    const common::ArchiveEntry& was = before.table[i];
    const common::ArchiveEntry& now = after.table[i];
    if (was.offset == 0 && was.size == 0 && now.size == 0 && now.offset != 0) {
      fail("an empty record at offset 0 moved:\n" + report);
    }
    bound += now.size + 2047;
  }
  if (after.size > bound + 2047) {
    fail("the rebuild is larger than its entries call for:\n" + report);
  }
}

}  // namespace

void check_pack(const divider::DividerProfile& divider,
                const packer::PackerProfile& packer,
                std::span<const uint8_t> input) {
  std::vector<Replacement> replacements(input.empty() ? 0 : input[0] % 4);
  std::size_t at = 1;
  for (Replacement& r : replacements) {
    const auto byte = [&](std::size_t i) -> uint8_t {
      return at + i < input.size() ? input[at + i] : 0;
    };
    r.pick = byte(0);
    r.length = byte(1) | std::size_t{byte(2)} << 8;
    at += 3;
  }
  const Bytes archive(input.begin() + std::min(at, input.size()), input.end());

  static const testing_support::ScratchDir root;
  const fs::path work = root / "work";
  const fs::path sentinel = root / "sentinel";
  if (!fs::exists(sentinel)) testing_support::write_file(sentinel, kSentinel);
  fs::remove_all(work);
  fs::create_directory(work);
  const fs::path original = work / "A.PAK";
  const fs::path rebuilt = work / "NEW.PAK";
  testing_support::write_file(original, archive);

  const int first = divide(divider, original, work / "out");
  FileMap expected = files_in(work / "out");
  // A divide that stopped left later entries unwritten, and a file of an
  // earlier one that a later entry's name also leads to; only a complete
  // one shows which file stands for which entry.
  if (first != common::EXIT_STOPPED && !expected.empty()) {
    for (const Replacement& r : replacements) {
      auto it = expected.begin();
      std::advance(it, r.pick % 0x80 % expected.size());
      if (!(r.pick & 0x80)) {
        it->second = testing_support::pattern_bytes(r.length, r.pick);
      }
      testing_support::write_file(work / "out" / it->first, it->second);
    }
  }

  common::StringConsole console;
  const std::vector<std::string> args = {
      original.string(), (work / "out").string() + "/", rebuilt.string()};
  const int status = packer::run_packer(packer, args, console);
  if (status == common::EXIT_COMPLETE) {
    const int second = divide(divider, rebuilt, work / "new");
    if ((second == common::EXIT_STOPPED) != (first == common::EXIT_STOPPED)) {
      fail(
          "dividing the rebuild stopped where the original did not, or not "
          "where it did");
    }
    if (second == common::EXIT_CUT_SHORT) {
      fail("the rebuild holds an entry cut short");
    }
    if (files_in(work / "new") != expected) {
      fail("dividing the rebuild gave other files:\n" + console.text());
    }
    check_layout(divider, original, rebuilt, console.text());
    // Nothing was edited after a divide that stopped: the files it left
    // must stand for the entries whose bytes they hold, so that every
    // entry, past the stop too, comes back as it was.
    if (first == common::EXIT_STOPPED &&
        entry_bytes(divider, rebuilt) != entry_bytes(divider, original)) {
      fail("an entry's bytes changed though nothing was edited:\n" +
           console.text());
    }
  } else if (status != common::EXIT_STOPPED) {
    fail("the packer returned " + std::to_string(status));
  } else {
    if (!stop_holds(console.text(), expected)) {
      fail("the packer stopped for no reason that holds:\n" + console.text());
    }
    if (fs::exists(rebuilt)) fail("a stopped packer left NEW.PAK");
  }

  if (testing_support::read_file(original) != archive) {
    fail("the archive changed");
  }
  for (const auto& e : fs::directory_iterator(work)) {
    const std::string name = e.path().filename().string();
    if (name != "A.PAK" && name != "NEW.PAK" && name != "out" &&
        name != "new") {
      fail("something appeared in the work directory: " + name);
    }
  }
  for (const auto& e : fs::directory_iterator(root.path())) {
    if (e.path() != work && e.path() != sentinel) {
      fail("something appeared beside the work directory: " +
           e.path().string());
    }
  }
  if (testing_support::read_file(sentinel) != kSentinel) {
    fail("the sentinel changed");
  }
}

}  // namespace fuzz
