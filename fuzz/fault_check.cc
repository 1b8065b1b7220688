#include "fuzz/fault_check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/divider_run.h"
#include "cli/packer_run.h"
#include "common/console.h"
#include "fuzz/fault_injection.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/pack_check.h"
#include "testing/format_model.h"
#include "testing/scratch.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ModelIndex;
using testing_support::ModelRun;

bool starts_with(const std::string& text, const std::string& head,
                 std::size_t at = 0) {
  return text.compare(at, head.size(), head) == 0;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Removes `head` from the start of `text` when it is there.
bool take(std::string& text, const std::string& head) {
  if (!starts_with(text, head)) return false;
  text.erase(0, head.size());
  return true;
}

std::size_t leading_dots(const std::string& text, std::size_t from) {
  std::size_t n = 0;
  while (from + n < text.size() && text[from + n] == '.') ++n;
  return n;
}

// How many leading bytes `a` and `b` share. Reports are compared by
// position, not by line: a name may hold a line end.
std::size_t common_length(const std::string& a, const std::string& b) {
  return static_cast<std::size_t>(
      std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

// Where each listed entry's line starts in the model's report `report`,
// one per entry whose line it shows.
std::vector<std::size_t> listing_starts(const std::string& report,
                                        const ModelIndex& index) {
  std::vector<std::size_t> starts;
  std::size_t from = 0;
  for (std::size_t k = 0; k < index.entries.size(); ++k) {
    const std::size_t at = report.find(
        testing_support::listing(index.entries[k], static_cast<int>(k) + 1),
        from);
    if (at == std::string::npos) break;
    starts.push_back(at);
    from = at + 1;
  }
  return starts;
}

// Aborts unless the run is the model's, or its report is the model's up to
// one entry's line, which shows part of that entry's marks and then either
// "can't write", perhaps with a line that says why (the report ends there,
// the status is 2, the files of the entries before are whole, and that
// entry's name holds nothing or what it held before, never a part) or
// "cut short" (the rest is the model's, the status at least 1, and the file
// holds as many of the entry's first bytes as the line says); a failure
// before the listing may only be "can't open". Nothing may appear or change
// outside the destination.
void check_divide(const divider::DividerProfile& divider, const FaultPlan& plan,
                  const Bytes& archive, testing_support::PackFormat format) {
  const ModelIndex index = testing_support::model_index(
      testing_support::model_name(format), archive);
  const Divided d = divide_in_sandbox(
      divider, archive, index, "out/",
      [&](const std::vector<std::string>& args, common::Console& console) {
        const FaultArmed armed(plan);
        return cli::run_divider(divider, args, console);
      });
  const ModelRun& x = d.model;
  const std::string& got = d.report;
  const std::string& want = x.report;
  const std::string at = " (" + describe(plan) + ")";
  if (got == want) {
    if (d.status != x.status) fail("the status is not the model's" + at);
    // Where the model stops, the harmed call may be one that fails anyway.
    if (FaultArmed::must_show() && x.status != common::EXIT_STOPPED) {
      fail("the division went on as if nothing failed" + at);
    }
    check_division_left(x);
    return;
  }
  const std::size_t same = common_length(got, want);
  const std::vector<std::size_t> starts = listing_starts(want, index);
  ModelRun left = x;
  if (starts.empty() || same < starts[0]) {
    // Before the listing only the archive's open may fail.
    const std::size_t end =
        same == 0 ? std::string::npos : got.rfind('\n', same - 1);
    const std::size_t line = end == std::string::npos ? 0 : end + 1;
    // A read of a Type2 table that fails leaves it short of its bytes.
    const bool open_failed = got.substr(line) == "error: can't open A.PAK\n" &&
                             d.status == common::EXIT_STOPPED;
    const bool table_unread =
        format == testing_support::PackFormat::kType2 &&
        starts_with(got, "error: the offset table of A.PAK is cut short (",
                    line) &&
        ends_with(got, " bytes)\n") && d.status == common::EXIT_CUT_SHORT;
    if (!open_failed && !table_unread) fail_report(want, got);
    left.files = {{"A.PAK", archive}};
    check_division_left(left);
    return;
  }
  std::size_t k = 0;
  while (k + 1 < starts.size() && starts[k + 1] <= same) ++k;
  const common::ArchiveEntry& e = index.entries[k];
  std::size_t marks =
      starts[k] + testing_support::listing(e, static_cast<int>(k) + 1).size();
  if (same < marks || k > x.written.size()) fail_report(want, got);
  if (k == x.written.size()) {
    // The model stops at this entry too: the harmed call may change only
    // the line that says why, after the same "can't write".
    const std::string stop =
        "error: can't write " + testing_support::name_text(e.name) + "\n";
    const std::string why = got.size() >= marks + stop.size()
                                ? got.substr(marks + stop.size())
                                : std::string();
    const bool one_reason = why.empty() || (starts_with(why, "error: ") &&
                                            why.find('\n') + 1 == why.size());
    if (!starts_with(want, stop, marks) || !starts_with(got, stop, marks) ||
        !one_reason) {
      fail_report(want, got);
    }
    if (d.status != common::EXIT_STOPPED) fail("a stopped run's status" + at);
    check_division_left(x);
    return;
  }
  // The note of a file this entry replaces comes once its file is made.
  const std::string replaces = "replaces the file of ";
  if (starts_with(want, replaces, marks) && starts_with(got, replaces, marks)) {
    const std::size_t note = replaces.size() + 5;  // "0001 "
    if (got.compare(marks, note, want, marks, note) != 0) {
      fail_report(want, got);
    }
    marks += note;
  }
  const std::size_t dots = leading_dots(got, marks);
  if (dots > leading_dots(want, marks)) {
    fail("more marks than the entry has blocks" + at);
  }
  const std::string message = got.substr(marks + dots);
  const std::string name = testing_support::name_text(e.name);
  const std::string& path = x.written[k];
  // The entry's bytes as the archive holds them; the model's file may be a
  // later entry's of the same name.
  const std::size_t from = std::min<std::size_t>(e.offset, archive.size());
  const std::size_t to = static_cast<std::size_t>(
      std::min<uint64_t>(uint64_t{e.offset} + e.size, archive.size()));
  const Bytes whole(archive.begin() + static_cast<std::ptrdiff_t>(from),
                    archive.begin() + static_cast<std::ptrdiff_t>(to));
  const std::string cut = "error: " + name + " is cut short (";
  unsigned long held = 0;
  unsigned long size = 0;
  const std::string cannot_write = "error: can't write " + name + "\n";
  const std::string removed_line =
      "error: what was written of " + name + " is removed\n";
  // The line that says why, where the system told it, comes between.
  std::string stop = message;
  const bool stopped = take(stop, cannot_write);
  if (stopped && stop != removed_line && starts_with(stop, "error: ") &&
      stop.find('\n') != std::string::npos) {
    stop.erase(0, stop.find('\n') + 1);
  }
  const bool was_removed = stopped && stop == removed_line;
  if (stopped && (stop.empty() || was_removed)) {
    if (d.status != common::EXIT_STOPPED) fail("a stopped run's status" + at);
    // The files of the entries before, then this entry's as it got.
    ModelIndex before;
    before.entries.assign(
        index.entries.begin(),
        index.entries.begin() + static_cast<std::ptrdiff_t>(k));
    left = testing_support::model_run(divider.banner, archive, before,
                                      {"A.PAK", "out/", {"D", "out", "out/D"}});
    std::error_code ec;
    const fs::path real = divided_path(path);
    // Whole or not at all: the entry's name holds what it held before (an
    // earlier entry's file) or nothing, never a part of this entry. Where
    // the file was written in place, its removal takes the earlier bytes.
    if (fs::exists(real, ec)) {
      const Bytes now = testing_support::read_file(real);
      const bool as_before =
          left.files.count(path) && left.files.at(path) == now;
      if (!as_before) {
        fail(path + " holds bytes that are not the entry's" + at);
      }
      left.files[path] = now;
    } else {
      left.files.erase(path);
    }
  } else if (starts_with(message, cut) &&
             std::sscanf(message.c_str() + cut.size(), "%lu of %lu", &held,
                         &size) == 2) {
    const std::string line = cut + std::to_string(held) + " of " +
                             std::to_string(size) + " bytes)\n";
    if (!starts_with(message, line) || size != e.size || held > whole.size()) {
      fail("the cut-short line does not hold" + at + "\n" + got);
    }
    // The run goes on as the model's from the next entry's line on.
    const std::size_t next =
        k + 1 < starts.size() ? starts[k + 1] : want.rfind("\ncomplete.\n");
    if (next == std::string::npos ||
        message.substr(line.size()) != want.substr(next)) {
      fail("the run did not go on as the model's after a read failed" + at);
    }
    if (d.status != std::max(x.status, 1)) fail("the status is wrong" + at);
    const bool rewritten_later =
        std::find(x.written.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                  x.written.end(), path) != x.written.end();
    if (!rewritten_later) {
      left.files[path] = Bytes(
          whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(held));
    }
  } else {
    fail_report(want, got);
  }
  check_division_left(left);
}

const Bytes kOldNewArchive = {'o', 'l', 'd', '\n'};

// Aborts unless the run is the model's, or its report is the model's up to a
// line (or up to an entry's mark) followed by one message of a failed open,
// read or write, and status 2, with the archive, the source directory and the
// file at NEW.PAK (or its absence) as they were, and no temporary file left.
void check_pack(const divider::DividerProfile& divider,
                const packer::PackerProfile& packer, const FaultPlan& plan,
                bool new_exists, std::span<const uint8_t> rest,
                testing_support::PackFormat format) {
  const PackInput parsed = read_pack_input(rest);
  const PackStage stage = stage_pack(divider, format, parsed);
  const fs::path rebuilt = stage.work / "NEW.PAK";
  if (new_exists) testing_support::write_file(rebuilt, kOldNewArchive);
  const testing_support::ModelPack x = testing_support::model_pack(
      format, packer.banner, parsed.archive, stage.scene);
  common::StringConsole console;
  const std::vector<std::string> args = {
      stage.scene.archive, stage.scene.prefix, stage.scene.new_archive};
  int status = -1;
  {
    const FaultArmed armed(plan);
    status = cli::run_packer(packer, args, console);
  }
  restore_interrupts();
  const std::string at = " (" + describe(plan) + ")";
  const std::string& report = console.text();
  if (report == x.report && status == x.status) {
    if (FaultArmed::must_show() && status == common::EXIT_COMPLETE) {
      fail("the packer went on as if nothing failed" + at);
    }
    if (status == common::EXIT_COMPLETE) check_rebuilt(rebuilt, x);
  } else {
    if (status != common::EXIT_STOPPED) {
      fail("the packer returned " + std::to_string(status) +
           " from a run that is not the model's" + at + "\n" + report);
    }
    // The model's report up to a line's start, or up to an entry's mark,
    // then the one message of what failed, and nothing after it.
    const std::size_t same = common_length(report, x.report);
    const std::size_t cut = report.rfind("error: ", same);
    const bool at_cut =
        cut != std::string::npos &&
        (cut == 0 || report[cut - 1] == '\n' ||
         (x.status == 0 && cut >= 2 && report.compare(cut - 2, 2, ") ") == 0));
    const std::string message =
        cut == std::string::npos ? "" : report.substr(cut);
    const bool known =
        // The call that failed and the reason, whichever they are.
        (starts_with(message,
                     "error: can't write " + stage.scene.new_archive + ": ") &&
         message.find(": ", 19 + stage.scene.new_archive.size() + 2) !=
             std::string::npos &&
         ends_with(message, "\n")) ||
        message == "error: can't open " + stage.scene.archive + "\n" ||
        (starts_with(message, "error: the offset table of " +
                                  stage.scene.archive + " is cut short (") &&
         ends_with(message, " bytes)\n")) ||
        (starts_with(message, "error: can't read " + stage.scene.prefix) &&
         message.find(" for ") != std::string::npos &&
         ends_with(message, "\n"));
    if (!at_cut || !known) {
      fail("the packer stopped with no failure's message" + at + "\n" + report);
    }
    if (new_exists && testing_support::read_file(rebuilt) != kOldNewArchive) {
      fail("a failed rebuild changed the file at the new archive" + at);
    }
    if (!new_exists && fs::exists(rebuilt)) {
      fail("a failed rebuild left a new archive" + at);
    }
  }
  check_stage_after(
      stage, parsed,
      new_exists || status == common::EXIT_COMPLETE ? "NEW.PAK" : "");
}

}  // namespace

void check_under_fault(const divider::DividerProfile& divider,
                       const packer::PackerProfile& packer,
                       testing_support::PackFormat format,
                       std::span<const uint8_t> input) {
  const auto byte = [&](std::size_t i) -> uint8_t {
    return i < input.size() ? input[i] : 0;
  };
  const FaultPlan plan = read_fault_plan(byte(0), byte(1));
  const uint8_t mode = byte(2);
  const std::span<const uint8_t> rest =
      input.subspan(std::min<std::size_t>(3, input.size()));
  if (mode & 1) {
    check_pack(divider, packer, plan, (mode & 2) != 0, rest, format);
  } else {
    check_divide(divider, plan, read_pack_input(rest).archive, format);
  }
}

}  // namespace fuzz
