#include "testing/fault_fixture.h"

namespace testing_support {

void ArchiveFaultTest::TearDown() {
  if (written_) {
    EXPECT_EQ(read_file(scratch_ / "A.PAK"), *written_);
  }
}

std::string ArchiveFaultTest::mount_tmpfs(const std::string& dir,
                                          const std::string& options) {
  return mounts_.mount(scratch_ / dir, options);
}

void ArchiveFaultTest::write_archive() {
  write_file(scratch_ / "A.PAK", archive_);
  written_ = archive_;
}

ProgramResult ArchiveFaultTest::run(const std::vector<std::string>& args,
                                    const std::function<void()>& in_child) {
  if (written_ != archive_) write_archive();
  return run_program(program_, args, scratch_.path(), in_child);
}

std::map<std::string, Bytes> ArchiveFaultTest::files_left() const {
  return files_except(scratch_.path(), "A.PAK");
}

}  // namespace testing_support
