#include "file_divider/file_divider.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/scratch.h"

namespace file_divider {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::concat;
using testing_support::make_type1_archive;
using testing_support::make_type2_archive;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::write_file;

// Two whole entries, one in a subdirectory, and the last cut short by 4 of
// its 10 bytes.
Bytes damaged_type1() {
  Bytes whole = make_type1_archive({{"A.BIN", pattern_bytes(40000, 1)},
                                    {"BG\\B.BMP", pattern_bytes(5, 2)},
                                    {"C.TXT", pattern_bytes(10, 3)}});
  // C.TXT's bytes are the last in the archive, so the cut takes 4 of them and leaves the table and
  // the other entries whole.
  whole.resize(whole.size() - 4);
  return whole;
}

TEST(FileDividerApi, ListsAndReadsWhatTheArchiveHolds) {
  const Bytes bytes = damaged_type1();
  Opened opened = open_bytes(bytes);
  ASSERT_FALSE(opened.error) << opened.error->message;
  Archive& archive = *opened.archive;
  EXPECT_EQ(archive.format(), "type1");
  ASSERT_EQ(archive.entries().size(), 3u);
  const Entry& last = archive.entries()[2];
  EXPECT_EQ(last.name, "C.TXT");
  EXPECT_EQ(last.size, 10u);
  EXPECT_EQ(last.held, 6u);
  EXPECT_TRUE(last.cut_short);
  EXPECT_EQ(archive.entries()[1].output_path, "BG/B.BMP");
  std::vector<uint8_t> read;
  ASSERT_FALSE(archive.read(2, read));
  EXPECT_EQ(read, Bytes(bytes.end() - 6, bytes.end()));
  ASSERT_FALSE(archive.read(0, read));
  EXPECT_EQ(read, pattern_bytes(40000, 1));
  EXPECT_EQ(archive.read(3, read)->kind, Error::Kind::kNoSuchEntry);
  // A buffer of the wrong size is named as such, not as a missing entry.
  std::vector<uint8_t> small(5);
  const std::optional<Error> wrong = archive.read_into(0, small);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->kind, Error::Kind::kNoSuchEntry);
  EXPECT_EQ(wrong->message, "error: entry 0 holds 40000 bytes, not 5");
}

TEST(FileDividerApi, IdentifiesAndFailsWithTheProgramsMessages) {
  testing_support::ScratchDir scratch;
  write_file(scratch / "ONE.PAK", damaged_type1());
  write_file(scratch / "TWO.DAT", make_type2_archive({pattern_bytes(9, 4)}));
  EXPECT_EQ(identify((scratch / "ONE.PAK").string()).format, "type1");
  EXPECT_EQ(identify((scratch / "TWO.DAT").string()).format, "type2");
  const std::string missing = (scratch / "NONE").string();
  const Identified none = identify(missing);
  ASSERT_TRUE(none.error);
  EXPECT_EQ(none.error->kind, Error::Kind::kCannotOpen);
  EXPECT_EQ(none.error->message, "error: can't open " + missing);
  const Opened not_pack = open((scratch / "TWO.DAT").string(), "type1");
  ASSERT_TRUE(not_pack.error);
  EXPECT_EQ(not_pack.error->kind, Error::Kind::kFormat);
  EXPECT_EQ(not_pack.error->name, "not_pack");
  EXPECT_EQ(not_pack.error->message, "not PACK format.");
}

TEST(FileDividerApi, DivisionStopsWhereTheDividerStops) {
  testing_support::ScratchDir scratch;
  Opened opened = open_bytes(damaged_type1());
  ASSERT_FALSE(opened.error);
  const std::string out = scratch.path().string() + "/";
  // Without BG the second entry cannot be written, and the third is never
  // reached.
  Division division = opened.archive->divide(out);
  ASSERT_EQ(division.outcomes.size(), 3u);
  EXPECT_EQ(division.outcomes[0].status, Outcome::Status::kWritten);
  EXPECT_EQ(division.outcomes[1].status, Outcome::Status::kStopped);
  EXPECT_EQ(division.outcomes[2].status, Outcome::Status::kNotReached);
  ASSERT_TRUE(division.stop);
  EXPECT_EQ(division.stop->message,
            "error: can't write BG\\B.BMP\n"
            "error: open: No such file or directory");
  EXPECT_EQ(read_file(scratch / "A.BIN"), pattern_bytes(40000, 1));

  fs::create_directory(scratch / "BG");
  division = opened.archive->divide(out);
  EXPECT_FALSE(division.stop);
  EXPECT_EQ(division.outcomes[2].status, Outcome::Status::kCutShort);
  EXPECT_EQ(division.outcomes[2].error->message,
            "error: C.TXT is cut short (6 of 10 bytes)");
  EXPECT_EQ(division.outcomes[2].path, out + "C.TXT");
}

// The host's handler of an interrupt is still its own after a division and
// a rebuild, which arm files for removal as the programs do, and gets each
// interrupt that comes meanwhile.
volatile sig_atomic_t host_interrupts = 0;
// Does no more than write a volatile sig_atomic_t, which a signal handler may do. It is a plain
// assignment because C++20 deprecates ++ on a volatile object.
void host_handler(int) { host_interrupts = host_interrupts + 1; }

TEST(FileDividerApi, RebuildsInPlaceAndLeavesTheHostsInterrupts) {
  testing_support::ScratchDir scratch;
  const fs::path path = scratch / "ONE.PAK";
  write_file(path, make_type1_archive({{"A.TXT", pattern_bytes(7, 5)},
                                       {"B.TXT", pattern_bytes(9, 6)}}));
  // Zeroed, so that no flags are set and `sa_handler` is the member in use.
  struct sigaction host = {}, before = {}, after = {};
  host.sa_handler = host_handler;
  ::sigaction(SIGINT, &host, &before);
  Opened opened = open(path.string());
  ASSERT_FALSE(opened.error);
  ASSERT_FALSE(opened.archive->divide(scratch.path().string() + "/").stop);
  // One replacement of each sort: entry 0 takes the bytes given, entry 1 the file that the
  // division above wrote. B.TXT thus ends up with A.TXT's 7 bytes in place of its own 9.
  const std::vector<Replacement> replacements = {
      {0, {'n', 'e', 'w'}, ""}, {1, {}, (scratch / "A.TXT").string()}};
  // The new archive's path is the open archive's own.
  ASSERT_FALSE(opened.archive->rebuild(replacements, path.string()));
  ::sigaction(SIGINT, &before, &after);
  // `after` received the action in force just before the old one was put back, so a handler left
  // behind by either call would show here.
  EXPECT_EQ(after.sa_handler, host_handler);

  // Opened anew by its path to see the file now standing there; `opened` still holds the old one.
  Opened rebuilt = open(path.string());
  ASSERT_FALSE(rebuilt.error);
  std::vector<uint8_t> read;
  ASSERT_FALSE(rebuilt.archive->read(0, read));
  EXPECT_EQ(read, Bytes({'n', 'e', 'w'}));
  ASSERT_FALSE(rebuilt.archive->read(1, read));
  EXPECT_EQ(read, pattern_bytes(7, 5));
  // The old archive stays readable through the object that opened it.
  ASSERT_FALSE(opened.archive->read(1, read));
  // These are B.TXT's old 9 bytes, not the 7 that the file at the path now has.
  EXPECT_EQ(read, pattern_bytes(9, 6));

  // The index is good but the file doesn't exist, so the rebuild fails while it gathers its
  // sources.
  const std::vector<Replacement> missing = {
      {0, {}, (scratch / "NONE").string()}};
  const std::optional<Error> error =
      rebuilt.archive->rebuild(missing, path.string());
  ASSERT_TRUE(error);
  // Both the file and the entry it was meant for are named.
  EXPECT_EQ(error->message,
            "error: can't read " + (scratch / "NONE").string() + " for A.TXT");
}

// What a call prints, as a program's console would show it.
class StringReport final : public Report {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

TEST(FileDividerApi, OpenWithAReportPrintsTheStartOfTheFormatItIs) {
  testing_support::ScratchDir scratch;
  const Bytes two = make_type2_archive({pattern_bytes(9, 4)});
  write_file(scratch / "TWO.DAT", two);
  write_file(scratch / "ODD.BIN", Bytes(3, 0xFF));
  const std::string dir = scratch.path().string() + "/";
  const struct {
    std::string path;
    std::optional<std::string_view> format;
    std::string report;
  } cases[] = {
      // Told apart quietly: the lines are those of Type2 alone.
      {dir + "TWO.DAT", std::nullopt,
       "filename: " + dir + "TWO.DAT\nfile_size: " +
           std::to_string(two.size()) + " bytes\nfile_count: 1\n"},
      {dir + "ODD.BIN", std::nullopt,
       "error: " + dir + "ODD.BIN is neither a Type1 nor a Type2 archive\n"},
      {dir + "ODD.BIN", "type1",
       "filename: " + dir + "ODD.BIN\nfile_size: 3 bytes\nnot PACK format.\n"},
      {dir + "NONE", "type2", "error: can't open " + dir + "NONE\n"},
  };
  for (const auto& c : cases) {
    StringReport report;
    Options options;
    options.report = &report;
    const Opened opened = open(c.path, c.format, options);
    EXPECT_EQ(report.text(), c.report) << c.path;
    if (opened.error) {
      EXPECT_TRUE(c.report.ends_with(opened.error->message + "\n"));
    }
  }
}

// A report that interrupts the process as each listing line and the new
// archive's name go out: inside a division, inside a rebuild, and after
// its rename into place.
class InterruptingReport final : public Report {
 public:
  void write(std::string_view text) override {
    // raise returns only after the handler has run, so the interrupt falls at a known point inside
    // the call and not by chance of timing.
    if (text.starts_with("0001 : ") || text.starts_with("new_filename: ")) {
      ::raise(SIGINT);
    }
  }
};

TEST(FileDividerApi, InterruptsDuringAHostsCallsReachTheHost) {
  testing_support::ScratchDir scratch;
  const fs::path path = scratch / "ONE.PAK";
  write_file(path, make_type1_archive({{"A.TXT", pattern_bytes(7, 5)}}));
  struct sigaction host = {}, before = {};
  host.sa_handler = host_handler;
  ::sigaction(SIGINT, &host, &before);
  host_interrupts = 0;
  InterruptingReport report;
  Options options;
  options.report = &report;
  Opened opened = open(path.string(), "type1", options);
  ASSERT_FALSE(opened.error);
  const std::string dir = scratch.path().string() + "/";
  EXPECT_FALSE(opened.archive->divide(dir, options).stop);
  EXPECT_EQ(read_file(scratch / "A.TXT"), pattern_bytes(7, 5));
  write_file(scratch / "A.TXT", Bytes({'n', 'e', 'w'}));
  EXPECT_FALSE(opened.archive->rebuild_from(dir, path.string(), options));
  ::sigaction(SIGINT, &before, nullptr);
  EXPECT_EQ(host_interrupts, 3);
}

TEST(FileDividerApi, ProgramsCallsAsAHostKeepItsInterrupts) {
  testing_support::ScratchDir scratch;
  const fs::path path = scratch / "ONE.PAK";
  write_file(path, make_type1_archive({{"A.TXT", pattern_bytes(7, 5)}}));
  fs::create_directory(scratch / "empty");
  struct sigaction host = {}, before = {}, after = {};
  host.sa_handler = host_handler;
  ::sigaction(SIGINT, &host, &before);
  StringReport report;
  Options options;
  options.report = &report;
  Opened opened = open(path.string(), "type1", options);
  ASSERT_FALSE(opened.error);
  const std::string dir = scratch.path().string() + "/";
  ASSERT_FALSE(opened.archive->divide(dir, options).stop);
  EXPECT_NE(report.text().find("0001 : A.TXT"), std::string::npos);

  const std::optional<Error> nothing =
      opened.archive->rebuild_from(dir + "empty/", path.string(), options);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->kind, Error::Kind::kNothingFound);
  EXPECT_TRUE(report.text().ends_with(nothing->message + "\n"));

  write_file(scratch / "A.TXT", Bytes({'n', 'e', 'w'}));
  ASSERT_FALSE(opened.archive->rebuild_from(dir, path.string(), options));
  EXPECT_TRUE(report.text().ends_with("\ncomplete.\n"));
  ::sigaction(SIGINT, &before, &after);
  EXPECT_EQ(after.sa_handler, host_handler);
  // The archive's file was handed over and closed, so that it could be
  // replaced.
  std::vector<uint8_t> read;
  EXPECT_TRUE(opened.archive->read(0, read));
  Opened rebuilt = open(path.string());
  ASSERT_FALSE(rebuilt.error);
  ASSERT_FALSE(rebuilt.archive->read(0, read));
  EXPECT_EQ(read, Bytes({'n', 'e', 'w'}));
}

// Entries of distinct bytes, each larger than a block of a division's copy.
std::vector<testing_support::NamedEntry> distinct_entries(int count,
                                                          std::size_t size) {
  std::vector<testing_support::NamedEntry> entries;
  for (int i = 0; i < count; ++i) {
    entries.push_back({"E" + std::to_string(i) + ".BIN",
                       pattern_bytes(size + static_cast<std::size_t>(i),
                                     static_cast<uint8_t>(i + 1))});
  }
  return entries;
}

// One archive shared by threads that read its entries, divide it and
// rebuild it in place at once: every read gets its own entry's bytes, every
// division writes every file whole, and every rebuilt archive holds the
// names and bytes it should, however the calls interleave. A rebuild_from
// in place then waits for the reads under way; those after it fail.
TEST(FileDividerThreads, OneArchiveServesSeveralThreadsAtOnce) {
  testing_support::ScratchDir scratch;
  const auto entries = distinct_entries(6, 70000);
  const fs::path path = scratch / "ONE.PAK";
  write_file(path, make_type1_archive(entries));
  Opened opened = open(path.string());
  ASSERT_FALSE(opened.error);
  Archive& archive = *opened.archive;

  std::atomic<bool> done = false;
  std::atomic<int> wrong = 0;
  std::atomic<int> failed = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::vector<uint8_t> bytes;
      for (int round = 0; !done || round < 50; ++round) {
        const auto index = static_cast<std::size_t>((t + round) % 6);
        if (archive.read(index, bytes)) {
          ++failed;
        } else if (bytes != entries[index].data) {
          ++wrong;
        }
      }
    });
  }
  std::thread divider([&] {
    const fs::path out = scratch / "out";
    fs::create_directory(out);
    for (int round = 0; round < 10; ++round) {
      if (archive.divide(out.string() + "/").stop) ++failed;
      for (const auto& entry : entries) {
        if (read_file(out / entry.name) != entry.data) ++wrong;
      }
    }
  });
  const Bytes replaced = pattern_bytes(12345, 99);
  for (int round = 0; round < 30; ++round) {
    const std::vector<Replacement> replacement = {
        {0, round % 2 ? replaced : entries[0].data, ""}};
    ASSERT_FALSE(archive.rebuild(replacement, path.string()));
    Opened rebuilt = open(path.string());
    ASSERT_FALSE(rebuilt.error);
    ASSERT_EQ(rebuilt.archive->entries().size(), entries.size());
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(rebuilt.archive->entries()[i].name, entries[i].name);
      ASSERT_FALSE(rebuilt.archive->read(i, bytes));
      EXPECT_EQ(bytes, i == 0 ? replacement[0].bytes : entries[i].data);
    }
  }
  divider.join();
  done = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(failed, 0);

  // Reads racing a rebuild_from, which closes the file once it is read.
  threads.clear();
  std::atomic<int> refused = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<uint8_t> bytes;
      for (int round = 0; round < 2000; ++round) {
        const auto index = static_cast<std::size_t>(round % 6);
        const std::optional<Error> error = archive.read(index, bytes);
        if (!error && bytes != entries[index].data) ++wrong;
        if (error) {
          EXPECT_EQ(error->kind, Error::Kind::kCannotRead);
          ++refused;
        }
      }
    });
  }
  write_file(scratch / "out" / "E1.BIN", replaced);
  EXPECT_FALSE(archive.rebuild_from((scratch / "out").string() + "/",
                                    path.string(), Options()));
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(archive.read(1, bytes));
  Opened rebuilt = open(path.string());
  ASSERT_FALSE(rebuilt.error);
  ASSERT_FALSE(rebuilt.archive->read(1, bytes));
  EXPECT_EQ(bytes, replaced);
}

// Two archives in two threads under one small limit on file sizes: one
// thread's entries fit and are written whole, the other's do not and their
// part is removed, each told by its own thread's failure, while a third
// rebuild fails with the reason its own call gave.
TEST(FileDividerThreads, DistinctArchivesFailAndCleanUpOnTheirOwn) {
  testing_support::ScratchDir scratch;
  const auto small = distinct_entries(20, 2000);
  const auto large = distinct_entries(1, 200000);
  write_file(scratch / "SMALL.PAK", make_type1_archive(small));
  write_file(scratch / "LARGE.PAK", make_type1_archive(large));
  write_file(scratch / "E0.BIN", large[0].data);
  for (const char* dir : {"small", "large", "new"}) {
    fs::create_directory(scratch / dir);
  }
  Opened small_archive = open((scratch / "SMALL.PAK").string());
  Opened large_archive = open((scratch / "LARGE.PAK").string());
  Opened rebuilt_archive = open((scratch / "SMALL.PAK").string());
  ASSERT_FALSE(small_archive.error || large_archive.error ||
               rebuilt_archive.error);

  const auto before_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit before_limit;
  ::getrlimit(RLIMIT_FSIZE, &before_limit);
  const struct rlimit limit = {100000, before_limit.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const std::vector<Replacement> too_large = {
      {0, {}, (scratch / "E0.BIN").string()}};
  const std::string new_path = (scratch / "new" / "NEW.PAK").string();
  const std::optional<Error> alone =
      rebuilt_archive.archive->rebuild(too_large, new_path);

  std::atomic<int> wrong = 0;
  std::thread small_thread([&] {
    for (int round = 0; round < 40; ++round) {
      const Division d =
          small_archive.archive->divide((scratch / "small").string() + "/");
      if (d.stop) ++wrong;
      for (const auto& entry : small) {
        const fs::path file = scratch / "small" / entry.name;
        if (!fs::exists(file) || read_file(file) != entry.data) ++wrong;
      }
    }
  });
  std::thread large_thread([&] {
    for (int round = 0; round < 40; ++round) {
      const Division d =
          large_archive.archive->divide((scratch / "large").string() + "/");
      if (!d.stop || d.stop->kind != Error::Kind::kCannotWritePartRemoved ||
          fs::exists(scratch / "large" / "E0.BIN")) {
        ++wrong;
      }
    }
  });
  std::thread rebuild_thread([&] {
    for (int round = 0; round < 40; ++round) {
      const std::optional<Error> error =
          rebuilt_archive.archive->rebuild(too_large, new_path);
      if (!error || !alone || error->message != alone->message) ++wrong;
    }
  });
  small_thread.join();
  large_thread.join();
  rebuild_thread.join();
  ::setrlimit(RLIMIT_FSIZE, &before_limit);
  ::signal(SIGXFSZ, before_handler);
  ASSERT_TRUE(alone);
  EXPECT_TRUE(alone->message.starts_with("error: can't write " + new_path));
  EXPECT_TRUE(alone->message.ends_with("File too large")) << alone->message;
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(fs::is_empty(scratch / "new"));
  EXPECT_TRUE(fs::is_empty(scratch / "large"));
}

// A host's stop, asked between the pieces of a copy: a division stops in
// the entry it was writing, whose part is removed, and a rebuild in place
// leaves the archive as it was and no file beside it, also when the stop
// comes at the last question, just before the rename.
TEST(FileDividerApi, AHostsStopEndsTheCallAsAnInterruptEndsTheProgram) {
  testing_support::ScratchDir scratch;
  const auto entries = distinct_entries(3, 100000);
  const fs::path path = scratch / "ONE.PAK";
  const Bytes original = make_type1_archive(entries);
  write_file(path, original);
  Opened opened = open(path.string());
  ASSERT_FALSE(opened.error);
  int asked = 0;
  Options options;
  // The first entry is 4 blocks long: the stop comes in the second.
  options.stop = [&asked] { return ++asked > 6; };
  const Division division =
      opened.archive->divide(scratch.path().string() + "/", options);
  ASSERT_TRUE(division.stop);
  EXPECT_EQ(division.stop->kind, Error::Kind::kDivideInterrupted);
  EXPECT_EQ(division.stop->message,
            "error: interrupted while writing E1.BIN, which is removed");
  EXPECT_EQ(division.outcomes[0].status, Outcome::Status::kWritten);
  EXPECT_EQ(division.outcomes[1].status, Outcome::Status::kStopped);
  EXPECT_EQ(division.outcomes[2].status, Outcome::Status::kNotReached);
  EXPECT_EQ(read_file(scratch / "E0.BIN"), entries[0].data);
  EXPECT_FALSE(fs::exists(scratch / "E1.BIN"));
  EXPECT_EQ(asked, 7);

  const std::vector<Replacement> replacement = {{1, {'n', 'e', 'w'}, ""}};
  int questions = 0;
  options.stop = [&questions] {
    ++questions;
    return false;
  };
  ASSERT_FALSE(opened.archive->rebuild(
      replacement, (scratch / "NEW.PAK").string(), options));
  ASSERT_GT(questions, 1);
  for (const int stop_at : {1, questions}) {
    asked = 0;
    options.stop = [&asked, stop_at] { return ++asked >= stop_at; };
    const std::optional<Error> error =
        opened.archive->rebuild(replacement, path.string(), options);
    ASSERT_TRUE(error) << stop_at;
    EXPECT_EQ(error->kind, Error::Kind::kPackInterrupted);
    EXPECT_EQ(error->message,
              "error: interrupted; " + path.string() + " is unchanged");
    EXPECT_EQ(asked, stop_at);
    EXPECT_EQ(read_file(path), original);
    for (const auto& file : fs::directory_iterator(scratch.path())) {
      EXPECT_FALSE(file.path().filename().string().starts_with(".TRNPACK-"))
          << file.path();
    }
  }
}

TEST(FileDividerApi, ExitStatusIsTheDividers) {
  EXPECT_EQ(exit_status({Error::Kind::kFormat, "", "table_cut_short"}), 1);
  EXPECT_EQ(exit_status({Error::Kind::kFormat, "", "not_type2"}), 2);
  for (const Error::Kind kind :
       {Error::Kind::kCannotOpen, Error::Kind::kCannotWrite,
        Error::Kind::kNotArchive}) {
    EXPECT_EQ(exit_status({kind, ""}), 2);
  }
}

// Every kind is listed once by a name of its own, its base listed before
// it, and every error a call returns carries a listed name: the Python
// module makes its exceptions from this list.
TEST(FileDividerApi, ErrorKindsAreListedOnceAndNamed) {
  const std::vector<ErrorKind> kinds = error_kinds();
  std::set<std::string> names;
  for (const ErrorKind& kind : kinds) {
    EXPECT_FALSE(kind.name.empty());
    EXPECT_FALSE(kind.summary.empty()) << kind.name;
    if (!kind.base.empty()) {
      EXPECT_TRUE(names.count(kind.base)) << kind.name;
    }
    EXPECT_TRUE(names.insert(kind.name).second) << kind.name;
  }
  for (const char* name :
       {"cannot_open", "not_archive", "unknown_format", "cannot_write",
        "divide_interrupted", "pack_interrupted_kept", "no_such_entry",
        "not_pack", "not_type2", "table_cut_short"}) {
    EXPECT_TRUE(names.count(name)) << name;
  }
  const Bytes odd(3, 0xFF);
  const Opened none = open_bytes(odd);
  ASSERT_TRUE(none.error);
  EXPECT_EQ(none.error->name, "not_archive");
  const Opened unknown = open_bytes(odd, "type9");
  ASSERT_TRUE(unknown.error);
  EXPECT_EQ(unknown.error->kind, Error::Kind::kUnknownFormat);
  EXPECT_EQ(unknown.error->message, "error: no format is called type9");
  // Type1 first: a file with its magic is never taken for another format.
  const std::vector<std::string> all = formats();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0], "type1");
  EXPECT_EQ(all[1], "type2");
}

}  // namespace
}  // namespace file_divider
