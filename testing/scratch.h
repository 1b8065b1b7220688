#ifndef TESTING_SCRATCH_H_
#define TESTING_SCRATCH_H_

// Scratch directories, files and child processes for tests.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/archive_builder.h"

namespace testing_support {

// A fresh empty directory under `parent` (the system's temporary directory
// by default), removed with everything in it when the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::filesystem::path& parent =
                          std::filesystem::temp_directory_path());
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` is a relative path in the form the programs take paths in.
  std::filesystem::path operator/(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

// Makes under `root` directories nested one in another, each named by up to
// 200 "d", so that the path of the deepest relative to `root` ("/" between
// its components) holds exactly `length` characters (at least 1), and
// returns that path: for paths longer than a system's short limits.
std::string make_deep_directory(const std::filesystem::path& root,
                                std::size_t length);

// The lengths of deep directories (make_deep_directory) under `root` that
// hold long paths, leaving `tail` more characters to reach by absolute path:
// 300, past the 260 of Windows's short form; on POSIX also the most that
// stays under PATH_MAX, when that is 4000 or more (a long TMPDIR leaves
// less).
std::vector<std::size_t> long_path_lengths(const std::filesystem::path& root,
                                           std::size_t tail);

// Every regular file under `root`, as paths relative to it, sorted.
std::vector<std::string> list_files(const std::filesystem::path& root);

// Every regular file under `root` but `except`, by its path relative to
// `root`, with its bytes.
std::map<std::string, Bytes> files_except(const std::filesystem::path& root,
                                          const std::string& except);

// The files directly in `dir` that a division writes entries under until
// they are whole (".TRNCUT-<process>-<n>.tmp"), sorted.
std::vector<std::filesystem::path> hidden_outputs(
    const std::filesystem::path& dir);

// The line after an entry's "can't write", without its "error: ", when the
// entry's directory does not exist, as this platform words it: POSIX the
// failing call and the system's words for ENOENT; Windows the system's
// words for ERROR_PATH_NOT_FOUND.
std::string missing_directory_reason();

struct ProgramResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status, or -1 when the program did not exit
};

// Runs `program` with `args` in `cwd` and waits for it. `in_child`, when
// given, runs in the child just before the program starts, to set what the
// program inherits (a resource limit, a signal disposition); it runs after a
// fork, so it makes plain system calls only. POSIX only: on Windows a hook is
// refused with an exception.
ProgramResult run_program(const std::string& program,
                          const std::vector<std::string>& args,
                          const std::filesystem::path& cwd,
                          const std::function<void()>& in_child = {});

// Starts `program` with `args` in `cwd`, its standard output the descriptor
// `out`, and returns its process id without waiting: for what a signal in
// the middle of a run does. SIGINT, SIGTERM, SIGHUP and SIGQUIT have their
// default action, as a shell's foreground job has them, but `ignored`, when
// not 0, which the program inherits ignored, as nohup leaves SIGHUP; no core
// file is dumped. The caller signals the program and waits for it. POSIX
// only: on Windows it throws.
int start_interruptible(const std::string& program,
                        const std::vector<std::string>& args,
                        const std::filesystem::path& cwd, int out,
                        int ignored = 0);

// start_interruptible with standard output the file `report`, made anew
// (its bytes for the caller to read once the program has ended); -1 when
// it cannot be made. POSIX only: on Windows it throws.
int start_reporting_to(const std::string& program,
                       const std::vector<std::string>& args,
                       const std::filesystem::path& cwd,
                       const std::filesystem::path& report);

// A program started with its standard output a pipe of 4096 bytes that
// nobody reads, so that the run soon waits inside its report.
struct StalledRun {
  int pid = -1;
  int report = -1;  // the pipe's reading end, for the caller to close
};

// Starts `program` as start_interruptible does, its standard output such a
// pipe; the program holds no other descriptor of it, so that its writes
// fail once the caller closes `report`. POSIX only: on Windows it throws.
StalledRun start_with_stalled_report(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::filesystem::path& cwd,
                                     int ignored = 0);

// Calls `run` in this process with `dir` as the current directory, and
// returns to the directory it was called in; throws where either change
// fails. POSIX only: on Windows it throws.
void in_directory(const std::filesystem::path& dir,
                  const std::function<void()>& run);

// run_program with standard output a terminal: a pseudo-terminal in raw
// mode, so that `out` holds exactly the bytes the program sent it. POSIX
// only: on Windows it throws.
ProgramResult run_program_on_terminal(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::filesystem::path& cwd);

// Makes at `path` a character device of the kind the system's full device
// is, on which every write fails for want of space, so that a test needs no
// node of the system's own. Returns why no such node can be made or written
// to here (no right to make devices, a file system that ignores them,
// Windows), or "" once it is made.
std::string make_full_device(const std::filesystem::path& path);

// Copies the program at `program` into the directory `dir`, the copy and
// `dir` of mode 0755, for a test that runs it as the user `uid`: the build
// tree may lie where that user cannot reach it, such as a clone under a
// private home. Returns the copy's path, or "" with the reason in `why`
// when that user cannot start it there either. POSIX only: on Windows it
// gives the reason.
std::string copy_program_for_user(const std::string& program, unsigned uid,
                                  const std::filesystem::path& dir,
                                  std::string& why);

// True when the user `uid` may pass through every directory on the way to
// `path` and search or run it, tried in a child that drops to that user
// (which needs root; false otherwise).
bool user_can_reach(unsigned uid, const std::filesystem::path& path);

// A report written with "\n" line ends as the platform's programs print it:
// unchanged on POSIX, with "\r\n" line ends on Windows.
std::string native_report(std::string report);

}  // namespace testing_support

#endif  // TESTING_SCRATCH_H_
