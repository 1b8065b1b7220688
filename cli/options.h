#ifndef CLI_OPTIONS_H_
#define CLI_OPTIONS_H_

#include <optional>
#include <span>
#include <string>

namespace cli {

// The options of a divider's run, which come before its other words. A word
// is an option only where no file of its name exists, as "--list" is, so
// that an archive named like one is divided as any other; and only at the
// front, so that a destination such as "--keep" (files --keepA.BIN, ...)
// is glued to the names as before.
struct DividerOptions {
  bool make_directories = false;  // --make-dirs
  bool keep_existing = false;     // --keep
  // --into DIR: every other word is an archive, each divided into a folder
  // of its own under DIR (many_archives.h).
  std::optional<std::string> into;
  std::span<const std::string> rest;  // the words after the options
  // Why the options cannot make a run (kOptionWords), when they cannot.
  std::optional<std::string> error;
};

// The options at the front of `args`; with none, `rest` is `args` itself
// and the run is the one the words always gave.
DividerOptions take_divider_options(std::span<const std::string> args);

// The options' lines of a divider's help, "\n" ended.
std::string options_help();

}  // namespace cli

#endif  // CLI_OPTIONS_H_
