/*
 * Runs a program on an archive in a scratch directory and compares the archive at teardown with
 * the bytes last written. The run step rewrites the archive if needed, then starts whatever
 * program_ names. Preparing for nobody repoints program_ at a copy, so it must precede the runs
 * that drop root.
 */
#include "testing/fault_fixture.h"

#include <unistd.h>

namespace testing_support {

void ArchiveFaultTest::TearDown() {
  if (written_) {
    EXPECT_EQ(read_file(scratch_ / "A.PAK"), *written_);
  }
}

std::string ArchiveFaultTest::mount_tmpfs(const std::string& dir,
                                          const std::string& options) {
  return mounts_.mount_tmpfs(scratch_ / dir, options);
}

void ArchiveFaultTest::write_archive() {
  write_file(scratch_ / "A.PAK", archive_);
  written_ = archive_;
}

ProgramResult ArchiveFaultTest::run(const std::vector<std::string>& args,
                                    const std::function<void()>& in_child) {
  // An empty written_ equals no Bytes, so the first run writes even an empty archive_.
  if (written_ != archive_) write_archive();
  return run_program(program_, args, scratch_.path(), in_child);
}

void ArchiveFaultTest::become_nobody() {
  // The group goes first: once the uid is no longer root's, setgid to nobody would be refused.
  if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
    ::_exit(126);
  }
}

std::string ArchiveFaultTest::prepare_runs_as_nobody() {
  if (::geteuid() != 0 || program_copy_) return "";
  // The scratch directory itself is opened to nobody by each test.
  const std::filesystem::path parent = scratch_.path().parent_path();
  if (!user_can_reach(kNobody, parent)) {
    return "the user nobody cannot reach " + parent.string() +
           " (the temporary directory, TMPDIR, is private)";
  }
  program_copy_.emplace();
  std::string why;
  const std::string copy =
      copy_program_for_user(program_, kNobody, program_copy_->path(), why);
  if (copy.empty()) return why;
  // Reached only with a copy made, so a failure leaves program_ unchanged.
  program_ = copy;
  return "";
}

std::map<std::string, Bytes> ArchiveFaultTest::files_left() const {
  return files_except(scratch_.path(), "A.PAK");
}

}  // namespace testing_support
