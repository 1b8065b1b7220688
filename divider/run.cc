#include "divider/run.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "divider/extract.h"
#include "divider/fault.h"
#include "divider/list_archive.h"
#include "divider/platform.h"
#include "divider/version.h"

namespace divider {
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

int stop(const Fault& fault, Console& console) {
  console.write(describe(fault));
  return EXIT_STOPPED;
}

std::optional<OpenedArchive> open_archive_for_run(const std::string& filename,
                                                  ReadIndexFn read_index,
                                                  Console& console) {
  const std::string shown_filename = report_text(filename);
  std::optional<File> archive = open_archive(filename);
  const std::optional<uint64_t> archive_size =
      archive ? measure_file(*archive) : std::nullopt;
  if (!archive_size) {
    stop({Fault::Kind::kCannotOpen, shown_filename}, console);
    return std::nullopt;
  }

  console.write(format("filename: %s\n", shown_filename.c_str()));
  console.write(format("file_size: %llu bytes\n",
                       static_cast<unsigned long long>(*archive_size)));
  if (*archive_size > UINT32_MAX) {
    stop({Fault::Kind::kTooLarge, shown_filename}, console);
    return std::nullopt;
  }
  // The formats' offsets and sizes are 32 bits, and so is the archive's
  // length from here on.
  OpenedArchive opened{
      std::move(*archive), static_cast<uint32_t>(*archive_size), {}};
  IndexResult index = read_index(opened.file, opened.size, console);
  if (index.fault) {
    stop(*index.fault, console);
    return std::nullopt;
  }
  opened.table = std::move(index.table);
  return opened;
}

std::string manual_line(std::string_view program) {
  const std::string name(program);
  return "The manual: man " + name + "; on Windows " + name +
         ".txt, beside the program.\n";
}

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
  std::optional<std::string> prefix;
  if (args.size() == 2) prefix = args[1];
  std::optional<OpenedArchive> archive =
      open_archive_for_run(args[0], profile.read_index, console);
  if (!archive) return EXIT_STOPPED;

  console.write("\n");
  int status = EXIT_COMPLETE;
  int ordinal = 0;
  for (const ArchiveEntry& entry : archive->table) {
    const std::optional<Fault> fault = extract_entry(
        archive->file, archive->size, entry, ++ordinal, prefix, console);
    if (!fault) continue;
    if (is_fatal(*fault)) return stop(*fault, console);
    console.write(describe(*fault));
    status = EXIT_CUT_SHORT;
  }
  console.write("\n");
  console.write("complete.\n");
  return status;
}

int program_main(int argc, char** argv, const RunFn& run,
                 ArchiveWordFn archive_word) {
  if (!prepare_process()) return EXIT_STOPPED;
  const std::vector<std::string> args = argument_words(argc, argv);
  const std::string* archive = archive_word(args);
  if (archive && is_report_file(*archive)) return EXIT_STOPPED;
  Console& console = standard_output();
  const int status = run(args, console);
  if (should_hold_window(console_share())) {
    console.write(HOLD_WINDOW_LINE);
    wait_for_key();
  }
  return status;
}

const std::string* first_word(std::span<const std::string> args) {
  return args.empty() ? nullptr : &args[0];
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
