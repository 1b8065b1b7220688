#include "cli/divider_run.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/list_json.h"
#include "cli/many_archives.h"
#include "cli/options.h"
#include "cli/program_report.h"
#include "common/fault.h"
#include "common/platform.h"
#include "common/program.h"
#include "common/version.h"
#include "divider/list_archive.h"
#include "file_divider/file_divider.h"
#include "lib/formats.h"

namespace cli {

using common::Console;
using common::end_run;
using common::EXIT_COMPLETE;
using common::EXIT_CUT_SHORT;
using common::EXIT_STOPPED;
using common::Fault;
using common::first_word;
using common::is_directory;
using common::is_help_word;
using common::is_version_request;
using common::manual_line;
using common::path_exists;
using common::program_main;
using common::version_line;
using divider::is_list_request;

namespace {

// What follows the usage line when help is asked for: what a newcomer needs
// to divide an archive, and where the rest is.
std::string help_text(std::string_view program) {
  return "\n"
         "Writes every entry of the archive <filename> out as a file of its\n"
         "own, named <dest_dir> followed by the entry's name: no separator is\n"
         "added, so out" +
         std::string(1, common::shown_separator()) +
         " writes into the directory out (which must exist) and\n"
         "out writes files whose names begin with out. Without <dest_dir> the\n"
         "files land in the current directory. An existing file of an entry's\n"
         "name is replaced.\n"
         "\n" +
         options_help() +
         "\n"
         "Exit status: 0 every entry was written whole; 1 at least one entry\n"
         "was cut short; 2 the run stopped (the last line says why).\n"
         "\n" +
         std::string(program) +
         " --list <filename> lists the entries and the subdirectories\n"
         "their names need, and writes nothing. --version prints the "
         "version.\n"
         "\n" +
         manual_line(program);
}

}  // namespace

int divide_archive(std::string_view format, const std::string& archive,
                   const std::optional<std::string>& prefix,
                   const file_divider::Options& options, Console& console,
                   const std::function<std::optional<Fault>()>& prepare) {
  file_divider::Opened opened = file_divider::open(archive, format, options);
  if (!opened.archive) return file_divider::exit_status(*opened.error);
  if (prepare) {
    if (const std::optional<Fault> fault = prepare()) {
      return end_run(*fault, console);
    }
  }

  console.write("\n");
  const file_divider::Division division =
      opened.archive->divide(prefix.value_or(""), options);
  if (division.stop) return file_divider::exit_status(*division.stop);
  int status = EXIT_COMPLETE;
  for (const file_divider::Outcome& outcome : division.outcomes) {
    if (outcome.status == file_divider::Outcome::Status::kCutShort ||
        outcome.status == file_divider::Outcome::Status::kKept) {
      status = EXIT_CUT_SHORT;
    }
  }
  console.write("\n");
  console.write("complete.\n");
  return status;
}

int run_divider(const divider::DividerProfile& profile,
                std::span<const std::string> all_args, Console& console) {
  if (is_version_request(all_args)) {
    console.write(version_line(profile.name));
    return EXIT_COMPLETE;
  }
  // For scripts: JSON Lines alone, no banner.
  if (is_json_list_request(all_args)) {
    return list_json(profile, all_args[2], console);
  }
  console.write(profile.banner);
  const DividerOptions chosen = take_divider_options(all_args);
  if (chosen.error) {
    Fault fault{Fault::Kind::kOptionWords, std::string(profile.name)};
    fault.reason = *chosen.error;
    return end_run(fault, console);
  }
  if (chosen.into || dropped_archives(all_args)) {
    return divide_many(profile, chosen, console);
  }
  const std::span<const std::string> args = chosen.rest;
  if (args.empty()) {
    console.write(profile.usage);
    return EXIT_STOPPED;
  }
  // Only a help word that names nothing asks for help: an archive of that
  // name is divided as any other.
  if (args.size() == 1 && is_help_word(args[0]) && !path_exists(args[0])) {
    console.write(profile.usage);
    console.write(help_text(profile.name));
    return EXIT_COMPLETE;
  }
  ConsoleReport report(console);
  file_divider::Options options;
  options.report = &report;
  options.as_program = true;
  options.make_directories = chosen.make_directories;
  options.keep_existing = chosen.keep_existing;
  const std::string_view format = formats::with_profile(profile).name;
  if (is_list_request(args)) {
    file_divider::Opened opened = file_divider::open(args[1], format, options);
    if (!opened.archive) return file_divider::exit_status(*opened.error);
    return opened.archive->list(report) ? EXIT_CUT_SHORT : EXIT_COMPLETE;
  }
  // "--list *.PAK" matching several archives, or none: no archive of that
  // name exists, so the word can only have been meant as the listing.
  if (args[0] == "--list" && !path_exists(args[0])) {
    return end_run({Fault::Kind::kListWords, std::string(profile.name)},
                   console);
  }
  std::optional<std::string> prefix;
  if (args.size() == 2) {
    // Said before anything is read: every entry would fail, each with a bare
    // "can't write" that reads like a missing folder.
    if (common::holds_stray_quote(args[1])) {
      return end_run({Fault::Kind::kDestinationQuote,
                      common::shown_word(args[1], console)},
                     console);
    }
    // `TRNCUT1 A.PAK B.PAK` (a glob of two, two archives dropped at once)
    // would make files named B.PAKA.BIN beside B.PAK, which nobody means.
    if (path_exists(args[1]) && !is_directory(args[1])) {
      return end_run({Fault::Kind::kDestinationIsFile,
                      common::shown_word(args[1], console)},
                     console);
    }
    prefix = args[1];
  }
  // No output replaces a file the words name: the archive, or the
  // destination where it names a file.
  options.kept.assign(args.begin(), args.end());
  return divide_archive(format, args[0], prefix, options, console);
}

int divider_main(std::string_view format, int argc, char** argv) {
  const divider::DividerProfile& profile = formats::named(format).divider;
  return program_main(
      argc, argv,
      [&](std::span<const std::string> args, Console& console) {
        return run_divider(profile, args, console);
      },
      [](std::span<const std::string> all_args) {
        if (is_json_list_request(all_args)) return &all_args[2];
        const std::span<const std::string> args =
            take_divider_options(all_args).rest;
        return is_list_request(args) ? &args[1] : first_word(args);
      });
}

}  // namespace cli
