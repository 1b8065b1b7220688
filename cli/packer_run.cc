#include "cli/packer_run.h"

#include <string>
#include <string_view>

#include "cli/program_report.h"
#include "common/fault.h"
#include "common/program.h"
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
         " --version prints the version.\n"
         "\n" +
         common::manual_line(program);
}

}  // namespace

int run_packer(const packer::PackerProfile& profile,
               std::span<const std::string> args, Console& console) {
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
  if (args.size() != 3) {
    console.write(profile.usage);
    return common::EXIT_STOPPED;
  }
  const std::string& filename = args[0];
  const std::string& source_dir = args[1];
  const std::string& new_archive = args[2];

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
