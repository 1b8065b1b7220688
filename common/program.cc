/*
 * Carries a program from its command line to its exit status, and opens the archive that a run
 * reads. program_main makes the checks that must come before any output, then hands the words to
 * the run it is given. open_archive_for_run passes the opened file to read_opened_archive, which
 * measures it, reports on it and has its index read. A fault on that path is printed where it is
 * found and also returned, so the caller need not print it again.
 */
#include "common/program.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/string_printf.h"

namespace common {

int end_run(const Fault& fault, Console& console) {
  console.write(describe(fault));
  return EXIT_STOPPED;
}

ArchiveStart open_archive_for_run(const std::string& filename,
                                  ReadIndexFn read_index, Console& console) {
  const std::string shown_filename = shown_word(filename, console);
  std::optional<File> archive = open_archive(filename);
  if (!archive) {
    ArchiveStart start;
    start.fault = Fault{Fault::Kind::kCannotOpen, shown_filename};
    end_run(*start.fault, console);
    return start;
  }
  return read_opened_archive(std::move(*archive), shown_filename, read_index,
                             console);
}

ArchiveStart read_opened_archive(File file, const std::string& shown_filename,
                                 ReadIndexFn read_index, Console& console) {
  ArchiveStart start;
  // Prints the fault before moving it into `start`, which is captured by reference and so has to
  // be moved out explicitly.
  const auto fail = [&](Fault fault) {
    end_run(fault, console);
    start.fault = std::move(fault);
    return std::move(start);
  };
  const std::optional<uint64_t> archive_size = measure_file(file);
  if (!archive_size) return fail({Fault::Kind::kCannotOpen, shown_filename});

  console.write(string_printf("filename: %s\n", shown_filename.c_str()));
  console.write(string_printf("file_size: %llu bytes\n",
                              static_cast<unsigned long long>(*archive_size)));
  // 4294967295 bytes still pass; with one more, the cast below would give a size of 0.
  if (*archive_size > UINT32_MAX) {
    return fail({Fault::Kind::kTooLarge, shown_filename});
  }
  // The formats' offsets and sizes are 32 bits, and so is the archive's
  // length from here on.
  OpenedArchive opened{
      std::move(file), static_cast<uint32_t>(*archive_size), {}};
  IndexResult index = read_index(opened.file, opened.size);
  // Comes before the fault is looked at, so a reader that counted the files and then refused the
  // archive still has its count shown.
  if (index.file_count) {
    console.write(string_printf("file_count: %u\n", *index.file_count));
  }
  if (index.fault) {
    index.fault->path = shown_filename;
    return fail(std::move(*index.fault));
  }
  opened.table = std::move(index.table);
  start.archive = std::move(opened);
  return start;
}

std::string manual_line(std::string_view program) {
  return "The manual: " + manual_place(program) + ".\n";
}

// The pointer leads into `args` and holds only as long as those words do.
const std::string* first_word(std::span<const std::string> args) {
  return args.empty() ? nullptr : &args[0];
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

}  // namespace common
