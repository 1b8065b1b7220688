#include "cli/many_archives.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "cli/archive_folders.h"
#include "cli/divider_run.h"
#include "cli/program_report.h"
#include "common/fault.h"
#include "common/make_directory.h"
#include "common/output_path.h"
#include "common/platform.h"
#include "common/program.h"
#include "common/string_printf.h"
#include "common/window.h"
#include "lib/formats.h"

namespace cli {

using common::DirectoryStep;
using common::ends_path_component;
using common::Fault;

namespace {

// Makes the directory `path` when it is missing: nullopt once it is there,
// the fault that stops its archive otherwise. A link is followed only where
// `follow_link`: the destination the user named may be one; a folder made
// for an archive is not, so that nothing goes where the link leads.
std::optional<Fault> make_folder(const std::string& path, bool follow_link,
                                 common::Console& console) {
  const std::string shown = common::shown_word(path, console);
  std::string reason;
  switch (common::make_directory(path, &reason)) {
    case DirectoryStep::kMade:
      console.write("subdirectory made: " + shown + "\n");
      return std::nullopt;
    case DirectoryStep::kFound:
      return std::nullopt;
    case DirectoryStep::kLink:
      if (follow_link && common::is_directory(path)) return std::nullopt;
      reason = "a link, which is not followed";
      break;
    case DirectoryStep::kNotDirectory:
      return Fault{Fault::Kind::kDestinationIsFile, shown};
    case DirectoryStep::kFailed:
      break;
  }
  Fault fault{Fault::Kind::kCannotWrite, shown};
  fault.reason = reason;
  return fault;
}

// The status's word on an archive's summary line.
const char* how_it_ended(int status) {
  switch (status) {
    case common::EXIT_COMPLETE:
      return "complete";
    case common::EXIT_CUT_SHORT:
      return "not all written whole";
    default:
      return "stopped";
  }
}

}  // namespace

bool dropped_archives(std::span<const std::string> args) {
#ifdef _WIN32
  if (args.size() < 2) return false;
  for (const std::string& word : args) {
    if (!common::path_exists(word) || common::is_directory(word)) return false;
  }
  return common::should_hold_window(common::console_share());
#else
  (void)args;
  return false;
#endif
}

int divide_many(const divider::DividerProfile& profile,
                const DividerOptions& options, common::Console& console) {
  const std::span<const std::string> archives = options.rest;
  const std::string separator = common::native_separators("\\");
  std::string base = options.into.value_or("");
  while (base.size() > 1 && ends_path_component(base.back())) base.pop_back();
  if (!base.empty()) {
    if (const std::optional<Fault> fault = make_folder(base, true, console)) {
      return common::end_run(*fault, console);
    }
  }
  const std::string lead = base.empty() || ends_path_component(base.back())
                               ? base
                               : base + separator;

  ConsoleReport report(console);
  file_divider::Options divide;
  divide.report = &report;
  divide.as_program = true;
  divide.make_directories = true;
  divide.keep_existing = options.keep_existing;
  // No output of one archive replaces another archive of the run.
  divide.kept.assign(archives.begin(), archives.end());
  const std::string_view format = formats::with_profile(profile).name;

  const std::vector<std::string> names = archive_folders(archives);
  std::vector<int> statuses;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    if (i > 0) console.write("\n");
    const std::string folder = lead + names[i];
    const auto prepare = [&]() -> std::optional<Fault> {
      // The folder's name by the rules of an entry's: nothing that leaves
      // the destination or that the platform would alter.
      if (names[i].empty() || names[i] == "." || names[i] == ".." ||
          common::has_refused_component(folder, lead.size())) {
        return Fault{Fault::Kind::kCannotWrite,
                     common::shown_word(folder, console)};
      }
      return make_folder(folder, false, console);
    };
    statuses.push_back(divide_archive(format, archives[i], folder + separator,
                                      divide, console, prepare));
  }
  console.write("\n");
  for (std::size_t i = 0; i < archives.size(); ++i) {
    console.write(common::string_printf(
        "status %d (%s): %s into %s\n", statuses[i], how_it_ended(statuses[i]),
        common::shown_word(archives[i], console).c_str(),
        common::shown_word(lead + names[i] + separator, console).c_str()));
  }
  return *std::max_element(statuses.begin(), statuses.end());
}

}  // namespace cli
