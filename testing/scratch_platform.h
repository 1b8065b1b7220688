#ifndef TESTING_SCRATCH_PLATFORM_H_
#define TESTING_SCRATCH_PLATFORM_H_

// What scratch.cc needs of the operating system; CMake picks the one
// implementation file that provides it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// The path that `text`, a path in the form the programs take paths in, names:
// its bytes on POSIX, UTF-8 on Windows.
std::filesystem::path path_from_text(const std::string& text);

// Makes a new empty directory under `parent`, with a name that no other
// directory there has, and returns its path.
std::filesystem::path make_unique_directory(
    const std::filesystem::path& parent);

// Runs `program` with `args` in `cwd`, its standard output and standard error
// going to the files `out` and `err`, and waits for it. Returns its exit
// status, or -1 when it did not exit (killed or crashed). `in_child` is
// run_program's hook; only the POSIX implementation takes one.
int run_redirected(const std::string& program,
                   const std::vector<std::string>& args,
                   const std::filesystem::path& cwd,
                   const std::filesystem::path& out,
                   const std::filesystem::path& err,
                   const std::function<void()>& in_child);

}  // namespace testing_support

#endif  // TESTING_SCRATCH_PLATFORM_H_
