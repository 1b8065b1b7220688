/*
 * Splits the front of a divider's command line into flags and the words left over, and holds the
 * help text for those flags. One loop takes words until the first that is no option, and the
 * checks after it look at how the options and the rest combine. Mistakes come back as text in
 * `error`, with nothing printed here. `rest` is a view into the caller's words, which must outlive
 * it.
 */
#include "cli/options.h"

#include <string_view>

#include "common/platform.h"

namespace cli {

namespace {

// A word of `args` at `i` that is `option` and names no file.
bool is_option(std::span<const std::string> args, std::size_t i,
               std::string_view option) {
  return args[i] == option && !common::path_exists(args[i]);
}

}  // namespace

DividerOptions take_divider_options(std::span<const std::string> args) {
  DividerOptions options;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    if (is_option(args, i, "--make-dirs")) {
      options.make_directories = true;
    } else if (is_option(args, i, "--keep")) {
      options.keep_existing = true;
    } else if (is_option(args, i, "--into")) {
      if (i + 1 == args.size()) {
        options.error = "--into takes a directory: --into DIR ARCHIVE...";
        break;
      }
      // The extra step takes DIR unchecked: for --into out A.PAK, `i` goes 0, 1, 2 and `rest` is
      // A.PAK.
      options.into = args[++i];
    } else {
      break;
    }
  }
  options.rest = args.subspan(i);
  if (!options.error && options.into && options.rest.empty()) {
    options.error = "--into DIR takes one archive or more after it";
  }
  // `i > 0` lets a lone --list through.
  if (!options.error && i > 0 && !options.rest.empty() &&
      options.rest[0] == "--list" && !common::path_exists(options.rest[0])) {
    options.error = "--list writes nothing: give it without other options";
  }
  return options;
}

std::string options_help() {
  return "Options, before the other words:\n"
         "  --make-dirs  make the subdirectories the entries' names need\n"
         "  --keep       never replace an existing file: such entries are\n"
         "               kept as they are (status 1)\n"
         "  --into DIR   divide every archive named after it, each into a\n"
         "               folder of its own under DIR (made as needed)\n"
         "  --list --json <filename>  the listing as JSON Lines, for scripts\n";
}

}  // namespace cli
