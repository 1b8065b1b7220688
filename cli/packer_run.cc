/*
 * Runs a packer from its command words: version, help, many archives under --from, or one archive
 * rebuilt from a prefix. The single run and each turn of the --from loop take the same path: a
 * console report is put into the options, the archive is opened under the profile's format name,
 * and rebuild_from does the work. Its result tests true on failure, and that becomes the exit
 * status.
 */
#include "cli/packer_run.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cli/archive_folders.h"
#include "cli/program_report.h"
#include "common/fault.h"
#include "common/platform.h"
#include "common/program.h"
#include "common/string_printf.h"
#include "common/version.h"
#include "file_divider/file_divider.h"
#include "lib/formats.h"

namespace cli {
namespace {

using common::Console;

// What follows the usage line when help is asked for.
std::string help_text(std::string_view program) {
  return "\n"
         "Rebuilds <archive> as <new_archive>, which may be <archive> itself:\n"
         "each entry is taken from the file the divider writes for it,\n"
         "<source_dir> followed by the entry's name, when that file exists,\n"
         "and otherwise kept from <archive>. The new archive is written "
         "beside\n"
         "<new_archive> and renamed into place only once it is complete; on\n"
         "any failure nothing is changed.\n"
         "\n"
         "Exit status: 0 the new archive is in place; 2 nothing was written\n"
         "(the last line says why).\n"
         "\n" +
         std::string(program) +
         " --from DIR ARCHIVE... rebuilds each archive in place from\n"
         "its folder under DIR, as the divider's --into DIR wrote it (DIR/A/\n"
         "for A.PAK).\n" +
         std::string(program) +
         " --version prints the version.\n"
         "\n" +
         common::manual_line(program);
}

// The packer's run of many archives: each rebuilt in place from its folder
// under `dir` (archive_folders), its report in turn, then one line each and
// the worst status.
int pack_many(const packer::PackerProfile& profile, const std::string& dir,
              std::span<const std::string> archives, Console& console) {
  // `lead` is glued to the folder names, so it must end in a separator. An empty `dir` stays
  // empty, which keeps the folders relative instead of putting them at the root.
  const std::string separator = common::native_separators("\\");
  std::string lead = dir;
  if (!lead.empty() && !common::ends_path_component(lead.back())) {
    lead += separator;
  }
  ConsoleReport report(console);
  file_divider::Options options;
  options.report = &report;
  options.as_program = true;
  const std::vector<std::string> folders = archive_folders(archives);
  std::vector<int> statuses;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    if (i > 0) console.write("\n");
    // Each archive counts as stopped until both the open and the rebuild succeed; a failure does
    // not keep the later archives from their turn.
    int status = common::EXIT_STOPPED;
    file_divider::Opened opened = file_divider::open(
        archives[i], formats::with_profile(profile).name, options);
    if (opened.archive &&
        !opened.archive->rebuild_from(lead + folders[i] + separator,
                                      archives[i], options)) {
      status = common::EXIT_COMPLETE;
    }
    // Pushed on every turn, failed or not, so that `statuses[i]` belongs to `archives[i]` in the
    // summary below.
    statuses.push_back(status);
  }
  console.write("\n");
  for (std::size_t i = 0; i < archives.size(); ++i) {
    console.write(common::string_printf(
        "status %d (%s): %s from %s\n", statuses[i],
        statuses[i] == common::EXIT_COMPLETE ? "complete" : "stopped",
        common::shown_word(archives[i], console).c_str(),
        common::shown_word(lead + folders[i] + separator, console).c_str()));
  }
  // The largest number counts as the worst. Dereferencing needs at least one archive, which
  // run_packer ensures by asking for three words before it calls this.
  return *std::max_element(statuses.begin(), statuses.end());
}

}  // namespace

int run_packer(const packer::PackerProfile& profile,
               std::span<const std::string> args, Console& console) {
  // Tested before the banner is written, so that the version line stands alone.
  if (common::is_version_request(args)) {
    console.write(common::version_line(profile.name));
    return common::EXIT_COMPLETE;
  }
  console.write(profile.banner);
  // One word is never a run, so a help word always asks for help.
  if (args.size() == 1 && common::is_help_word(args[0])) {
    console.write(profile.usage);
    console.write(help_text(profile.name));
    return common::EXIT_COMPLETE;
  }
  // "--from DIR ARCHIVE...", where no file is named --from.
  if (args.size() >= 3 && args[0] == "--from" &&
      !common::path_exists(args[0])) {
    return pack_many(profile, args[1], args.subspan(2), console);
  }
  if (args.size() != 3) {
    console.write(profile.usage);
    return common::EXIT_STOPPED;
  }
  const std::string& filename = args[0];
  const std::string& source_dir = args[1];
  const std::string& new_archive = args[2];

  // The options hold a pointer to this report, so it has to live through both the open and the
  // rebuild.
  ConsoleReport report(console);
  file_divider::Options options;
  options.report = &report;
  options.as_program = true;
  file_divider::Opened opened = file_divider::open(
      filename, formats::with_profile(profile).name, options);
  if (!opened.archive) return common::EXIT_STOPPED;
  if (opened.archive->rebuild_from(source_dir, new_archive, options)) {
    return common::EXIT_STOPPED;
  }
  return common::EXIT_COMPLETE;
}

int packer_main(std::string_view format, int argc, char** argv) {
  const packer::PackerProfile& profile = formats::named(format).packer;
  return common::program_main(
      argc, argv, [&](std::span<const std::string> args, Console& console) {
        return run_packer(profile, args, console);
      });
}

}  // namespace cli
