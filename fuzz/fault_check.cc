#include "fuzz/fault_check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "divider/run.h"
#include "fuzz/fault_injection.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/pack_check.h"
#include "packer/run.h"
#include "testing/format_model.h"
#include "testing/scratch.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ModelIndex;
using testing_support::ModelRun;

// The lines of `text`, each with its "\n" (the last perhaps without).
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

// The index of the first line where `a` and `b` differ.
std::size_t first_difference(const std::vector<std::string>& a,
                             const std::vector<std::string>& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

bool starts_with(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

std::size_t leading_dots(const std::string& text, std::size_t from) {
  std::size_t n = 0;
  while (from + n < text.size() && text[from + n] == '.') ++n;
  return n;
}

// Lines before the listing: the banner, the name, the size, the count and
// the blank line.
constexpr std::size_t kHeadLines = 5;

void check_divide(const divider::DividerProfile& divider, const FaultPlan& plan,
                  const Bytes& archive, testing_support::PackFormat format) {
  const ModelIndex index = format == testing_support::PackFormat::kType1
                               ? testing_support::model_type1_index(archive)
                               : testing_support::model_type2_index(archive);
  const Divided d = divide_in_sandbox(
      divider, archive, index, "out/",
      [&](const std::vector<std::string>& args, common::Console& console) {
        const FaultArmed armed(plan);
        return divider::run_divider(divider, args, console);
      });
  const ModelRun& x = d.model;
  const std::string at = " (" + describe(plan) + ")";
  if (d.report == x.report) {
    if (d.status != x.status) fail("the status is not the model's" + at);
    check_division_left(x);
    return;
  }
  const std::vector<std::string> got = lines_of(d.report);
  const std::vector<std::string> want = lines_of(x.report);
  const std::size_t i = first_difference(got, want);
  if (i >= got.size()) fail("the report stops short of the model's" + at);
  const std::string& line = got[i];
  ModelRun left = x;
  if (i < kHeadLines) {
    if (line != "error: can't open A.PAK\n" || i + 1 != got.size()) {
      fail_report(x.report, d.report);
    }
    left.files = {{"A.PAK", archive}};
  } else {
    const std::size_t k = i - kHeadLines;
    if (k >= x.written.size() || k >= index.entries.size()) {
      fail("the report parts from the model's after the listing" + at);
    }
    const common::ArchiveEntry& e = index.entries[k];
    const std::string head =
        testing_support::listing(e, static_cast<int>(k) + 1);
    if (!starts_with(line, head) || !starts_with(want[i], head)) {
      fail_report(x.report, d.report);
    }
    const std::size_t dots = leading_dots(line, head.size());
    if (dots > leading_dots(want[i], head.size())) {
      fail("more marks than the entry has blocks" + at);
    }
    const std::string message = line.substr(head.size() + dots);
    const std::string name = testing_support::name_text(e.name);
    const std::string& path = x.written[k];
    const Bytes& whole = x.files.at(path);
    const bool rewritten_later =
        std::find(x.written.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                  x.written.end(), path) != x.written.end();
    unsigned long held = 0;
    unsigned long size = 0;
    if (message == "error: can't write " + name + "\n") {
      if (i + 1 != got.size())
        fail("the run went on after a write failed" + at);
      if (d.status != common::EXIT_STOPPED) fail("a stopped run's status" + at);
      // The files of the entries before, then this entry's as it got.
      const ModelIndex before{
          false,
          {index.entries.begin(),
           index.entries.begin() + static_cast<std::ptrdiff_t>(k)}};
      left =
          testing_support::model_run(divider.banner, archive, before,
                                     {"A.PAK", "out/", {"D", "out", "out/D"}});
      std::error_code ec;
      const fs::path real = divided_path(path);
      if (fs::exists(real, ec)) {
        const Bytes now = testing_support::read_file(real);
        const bool as_before =
            left.files.count(path) && left.files.at(path) == now;
        const bool first_bytes =
            now.size() <= whole.size() &&
            std::equal(now.begin(), now.end(), whole.begin());
        if (!as_before && !first_bytes) {
          fail(path + " holds bytes that are not the entry's" + at);
        }
        left.files[path] = now;
      } else {
        left.files.erase(path);
      }
    } else if (const std::string cut = "error: " + name + " is cut short (";
               starts_with(message, cut) &&
               std::sscanf(message.c_str() + cut.size(), "%lu of %lu", &held,
                           &size) == 2 &&
               message == cut + std::to_string(held) + " of " +
                              std::to_string(size) + " bytes)\n") {
      if (size != e.size || held > whole.size()) {
        fail("the cut-short line's sizes do not hold" + at);
      }
      if (!std::equal(
              got.begin() + static_cast<std::ptrdiff_t>(i) + 1, got.end(),
              want.begin() + static_cast<std::ptrdiff_t>(i) + 1, want.end())) {
        fail("the run did not go on as the model's after a read failed" + at);
      }
      if (d.status != std::max(x.status, 1)) fail("the status is wrong" + at);
      if (!rewritten_later) {
        left.files[path] = Bytes(
            whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(held));
      }
    } else {
      fail_report(x.report, d.report);
    }
  }
  check_division_left(left);
}

const Bytes kOldNewArchive = {'o', 'l', 'd', '\n'};

void check_pack(const divider::DividerProfile& divider,
                const packer::PackerProfile& packer, const FaultPlan& plan,
                bool new_exists, std::span<const uint8_t> rest,
                testing_support::PackFormat format) {
  const PackInput parsed = read_pack_input(rest);
  const PackStage stage = stage_pack(divider, parsed);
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
    status = packer::run_packer(packer, args, console);
  }
  const std::string at = " (" + describe(plan) + ")";
  const std::string& report = console.text();
  if (report == x.report && status == x.status) {
    if (status == common::EXIT_COMPLETE) check_rebuilt(rebuilt, x);
  } else {
    if (status != common::EXIT_STOPPED) {
      fail("the packer returned " + std::to_string(status) +
           " from a run that is not the model's" + at + "\n" + report);
    }
    const std::vector<std::string> got = lines_of(report);
    const std::vector<std::string> want = lines_of(x.report);
    const std::size_t i = first_difference(got, want);
    if (i + 1 != got.size()) fail_report(x.report, report);
    std::string line = got[i];
    // On an entry's line the message takes the place of the mark.
    if (x.status == 0 && i >= kHeadLines &&
        i < kHeadLines + x.placements.size()) {
      const std::size_t end = want[i].rfind(") ");
      if (end == std::string::npos ||
          !starts_with(line, want[i].substr(0, end + 2))) {
        fail_report(x.report, report);
      }
      line = line.substr(end + 2);
    }
    const bool known =
        line == "error: can't write " + stage.scene.new_archive + "\n" ||
        line == "error: can't open " + stage.scene.archive + "\n" ||
        (starts_with(line, "error: can't read " + stage.scene.prefix) &&
         line.find(" for ") != std::string::npos);
    if (!known) {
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
