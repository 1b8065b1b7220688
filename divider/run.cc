#include "divider/run.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fault.h"
#include "common/output_path.h"
#include "common/platform.h"
#include "common/program.h"
#include "common/version.h"
#include "divider/extract.h"
#include "divider/list_archive.h"
#include "divider/replaced_output.h"

namespace divider {

using common::ArchiveEntry;
using common::Console;
using common::EXIT_COMPLETE;
using common::EXIT_CUT_SHORT;
using common::EXIT_STOPPED;
using common::Fault;
using common::first_word;
using common::is_directory;
using common::is_help_word;
using common::is_version_request;
using common::manual_line;
using common::open_archive_for_run;
using common::OpenedArchive;
using common::path_exists;
using common::program_main;
using common::stop;
using common::version_line;

namespace {

// What follows the usage line when help is asked for: what a newcomer needs
// to divide an archive, and where the rest is.
std::string help_text(std::string_view program) {
  return "\n"
         "Writes every entry of the archive <filename> out as a file of its\n"
         "own, named <dest_dir> followed by the entry's name: no separator is\n"
         "added, so out/ writes into the directory out (which must exist) and\n"
         "out writes files whose names begin with out. Without <dest_dir> the\n"
         "files land in the current directory. An existing file of an entry's\n"
         "name is replaced.\n"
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

int run_divider(const DividerProfile& profile,
                std::span<const std::string> args, Console& console) {
  if (is_version_request(args)) {
    console.write(version_line(profile.name));
    return EXIT_COMPLETE;
  }
  console.write(profile.banner);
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
  if (is_list_request(args)) return list_archive(profile, args[1], console);
  // "--list *.PAK" matching several archives, or none: no archive of that
  // name exists, so the word can only have been meant as the listing.
  if (args[0] == "--list" && !path_exists(args[0])) {
    return stop({Fault::Kind::kListWords, std::string(profile.name)}, console);
  }
  std::optional<std::string> prefix;
  if (args.size() == 2) {
    // `TRNCUT1 A.PAK B.PAK` (a glob of two, two archives dropped at once)
    // would make files named B.PAKA.BIN beside B.PAK, which nobody means.
    if (path_exists(args[1]) && !is_directory(args[1])) {
      return stop({Fault::Kind::kDestinationIsFile,
                   common::report_text(args[1], console)},
                  console);
    }
    prefix = args[1];
  }
  // Taken before anything is written, so that an output made by this run
  // is never mistaken for one of them.
  std::vector<common::NamedFile> kept;
  for (const std::string& word : args) {
    std::optional<common::NamedFile> named = common::find_named_file(word);
    if (named) kept.push_back(std::move(*named));
  }
  common::ArchiveStart start =
      open_archive_for_run(args[0], profile.read_index, console);
  if (!start.archive) return common::divider_status(*start.fault);
  std::optional<OpenedArchive>& archive = start.archive;

  console.write("\n");
  int status = EXIT_COMPLETE;
  for (const EntryOutcome& outcome :
       divide_entries(*archive, prefix, console, kept)) {
    if (!outcome.fault) continue;
    if (is_fatal(*outcome.fault)) return EXIT_STOPPED;
    status = EXIT_CUT_SHORT;
  }
  console.write("\n");
  console.write("complete.\n");
  return status;
}

std::vector<EntryOutcome> divide_entries(
    OpenedArchive& archive, const std::optional<std::string>& prefix,
    Console& console, std::span<const common::NamedFile> kept) {
  std::vector<EntryOutcome> outcomes;
  int ordinal = 0;
  // Two entries that lead to one file leave only the later's bytes there:
  // its line says so, where a file system that ignores case makes two
  // names one file as much as where the names are the same.
  std::vector<WrittenOutput> written;
  for (const ArchiveEntry& entry : archive.table) {
    EntryOutcome& outcome = outcomes.emplace_back();
    outcome.path = common::compose_output_path(prefix, entry.name);
    outcome.replaces =
        outcome.path ? replaced_output(*outcome.path, written) : 0;
    outcome.fault = extract_entry(archive.file, archive.size, entry, ++ordinal,
                                  prefix, console, kept, outcome.replaces);
    const std::optional<Fault>& fault = outcome.fault;
    if (!fault || !is_fatal(*fault)) {
      written.push_back({*outcome.path, ordinal});
    }
    if (!fault) continue;
    if (is_fatal(*fault)) {
      stop(*fault, console);
      break;
    }
    console.write(describe(*fault));
  }
  return outcomes;
}

int divider_main(const DividerProfile& profile, int argc, char** argv) {
  return program_main(
      argc, argv,
      [&](std::span<const std::string> args, Console& console) {
        return run_divider(profile, args, console);
      },
      [](std::span<const std::string> args) {
        return is_list_request(args) ? &args[1] : first_word(args);
      });
}

}  // namespace divider
