#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

// What the fuzz harnesses share: checks that abort on the first disagreement
// between the product and the model of testing/format_model.h, so libFuzzer
// keeps the input.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "divider/profile.h"
#include "testing/format_model.h"

namespace fuzz {

using testing_support::ByteView;
using testing_support::ModelIndex;

// Aborts, so that libFuzzer keeps the input, saying `what` on standard
// error.
[[noreturn]] void fail(const std::string& what);

// Gives the interrupts (SIGINT, SIGTERM, SIGHUP, SIGQUIT) their default
// action back: a rebuild run in this process ignores them once its new
// archive is in place, and the fuzzer must still stop when asked to.
void restore_interrupts();

// Writes `archive` to a scratch file, hands it to `read_index` and checks the
// table, the fault and the count against `model`.
void check_reader(common::ReadIndexFn read_index, ByteView archive,
                  const ModelIndex& model);

// Divides `archive` with `profile` three times, without a prefix, with "out/"
// and with ".", which glues to the names; each time in a fresh scratch
// directory beside an untouched sentinel. Checks the report, the exit status
// and every file against `model`.
void check_divide(const divider::DividerProfile& profile, ByteView archive,
                  const ModelIndex& model);

// A divide in a fresh work directory that holds the archive A.PAK and the
// directories D, out and out/D, and those of `more_dirs` that can be made
// (with their parents), beside an untouched sentinel: `run` is called there
// with the words (A.PAK, then `prefix` when given). Returns what it printed
// and returned, and what the model says the run must do.
struct Divided {
  std::string report;
  int status = -1;
  testing_support::ModelRun model;
};
using RunDivider = std::function<int(const std::vector<std::string>& args,
                                     common::Console& console)>;
Divided divide_in_sandbox(const divider::DividerProfile& profile,
                          ByteView archive, const ModelIndex& model,
                          const std::optional<std::string>& prefix,
                          const RunDivider& run,
                          const std::vector<std::string>& more_dirs = {});

// Where the file at `relative` (a path in the model's form) of the work
// directory is.
std::filesystem::path divided_path(const std::string& relative);

// Aborts unless the last divide_in_sandbox left exactly the files of `x`,
// the directories it began with, and nothing beside the work directory.
void check_division_left(const testing_support::ModelRun& x);

// Aborts with both reports from where `actual` parts from `expected`.
[[noreturn]] void fail_report(const std::string& expected,
                              const std::string& actual);

}  // namespace fuzz

#endif  // FUZZ_FUZZ_SUPPORT_H_
