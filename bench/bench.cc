// Measures TRNCUT1 and TRNCUT2 beside their baselines on the same archives,
// and TRNPACK1 and TRNPACK2 beside the same replacement of an archive by
// hand, and prints one table per workload, the targets and the machine. Run it
// through bench/run.sh, which builds everything and pins the runs to cores.
//
//   bench_driver --bin DIR --scratch DIR --results FILE [--size MIB]
//                [--w5-archives N] [--runs N] [--touch-mib N] [--note TEXT]
//                [--only W1,W5,...] [--compare-bin DIR] [--keep]
//
// The archives are made in the scratch directory with the project's archive
// builder, written as a stream; the outputs land beside them, on the same
// file system. Each workload runs every contestant once to warm the page
// cache and check its outputs, then `--runs` more times, the contestants
// alternating and their order turning from round to round. Outputs are
// deleted and the disk synced outside the timed part.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "testing/archive_builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;

constexpr uint64_t kMiB = 1024 * 1024;

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "bench: " << why << "\n";
  std::exit(1);
}

struct Options {
  fs::path bin;
  fs::path scratch;
  fs::path results;
  uint64_t size_mib = 2048;
  int w5_archives = 1000;
  int runs = 7;
  uint64_t touch_mib = 2048;
  std::string note;
  std::string only;  // workload ids to run, such as "W1,W5"; empty: all
  // Where other builds of the programs are, run beside them as the
  // contestant "<program> (compared)": a change measured side by side.
  fs::path compare_bin;
  bool keep = false;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep") {
      o.keep = true;
      continue;
    }
    if (i + 1 >= argc) fail("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--bin") {
      o.bin = value;
    } else if (arg == "--scratch") {
      o.scratch = value;
    } else if (arg == "--results") {
      o.results = value;
    } else if (arg == "--size") {
      o.size_mib = std::stoull(value);
    } else if (arg == "--w5-archives") {
      o.w5_archives = std::stoi(value);
    } else if (arg == "--runs") {
      o.runs = std::stoi(value);
    } else if (arg == "--touch-mib") {
      o.touch_mib = std::stoull(value);
    } else if (arg == "--note") {
      o.note = value;
    } else if (arg == "--only") {
      o.only = value;
    } else if (arg == "--compare-bin") {
      o.compare_bin = value;
    } else {
      fail("unknown option " + arg);
    }
  }
  if (o.bin.empty() || o.scratch.empty() || o.results.empty()) {
    fail("--bin, --scratch and --results are needed");
  }
  if (o.size_mib < 4 || o.size_mib > 4095) fail("--size must be 4 to 4095");
  if (o.runs < 1 || o.w5_archives < 1) fail("--runs and --w5-archives >= 1");
  return o;
}

std::string fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// ---------------------------------------------------------------------------
// Archives

struct Entry {
  std::string name;
  uint64_t offset;
  uint64_t size;
};

struct Archive {
  fs::path path;
  int type;  // 1 or 2: which program divides it
  std::vector<Entry> entries;
  uint64_t size = 0;
  fs::path list;  // "name offset size" per line, for the dd loop
};

// Writes an archive as a stream: the head as given, then `tail` bytes of
// pattern data, so that 2 GiB never sit in memory.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(const fs::path& path)
      : file_(std::fopen(path.c_str(), "wb")), path_(path) {
    if (file_ == nullptr) fail("cannot create " + path.string());
  }
  ~ArchiveWriter() {
    if (std::fclose(file_) != 0) fail("cannot write " + path_.string());
  }
  void put(const Bytes& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      fail("cannot write " + path_.string());
    }
  }
  // `n` bytes of pattern; `seed` makes neighbouring entries differ.
  void put_pattern(uint64_t n, uint32_t seed) {
    static const std::vector<Bytes> blocks = [] {
      std::vector<Bytes> b;
      for (uint32_t s = 0; s < 7; ++s) {
        b.push_back(testing_support::pattern_bytes(kMiB, s + 1));
      }
      return b;
    }();
    const Bytes& block = blocks[seed % blocks.size()];
    while (n > 0) {
      const std::size_t k =
          static_cast<std::size_t>(std::min<uint64_t>(n, kMiB));
      if (std::fwrite(block.data(), 1, k, file_) != k) {
        fail("cannot write " + path_.string());
      }
      n -= k;
    }
  }

 private:
  std::FILE* file_;
  fs::path path_;
};

void write_list(Archive& a) {
  a.list = a.path.string() + ".list";
  std::ofstream out(a.list);
  for (const Entry& e : a.entries) {
    out << e.name << ' ' << e.offset << ' ' << e.size << '\n';
  }
  if (!out) fail("cannot write " + a.list.string());
}

std::string entry_name(const char* stem, std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%03zu", stem, i);
  return name;
}

// A Type1 archive of entries with the given sizes, laid out in order straight
// after the index, named `names` when given and E000, E001, ... otherwise.
Archive make_type1(const fs::path& path, const std::vector<uint64_t>& sizes,
                   const std::vector<std::string>& names = {}) {
  Archive a{path, 1, {}, 0, {}};
  uint64_t offset = 8 + 16 * sizes.size();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    a.entries.push_back(
        {names.empty() ? entry_name("E", i) : names[i], offset, sizes[i]});
    offset += sizes[i];
  }
  a.size = offset;
  ArchiveWriter out(path);
  out.put(testing_support::type1_header(static_cast<uint8_t>(sizes.size())));
  for (const Entry& e : a.entries) {
    out.put(testing_support::type1_record(e.name, static_cast<uint32_t>(e.size),
                                          static_cast<uint32_t>(e.offset)));
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    out.put_pattern(sizes[i], static_cast<uint32_t>(i));
  }
  write_list(a);
  return a;
}

// A Type2 archive of `small_count` entries of `small_size` bytes, then a last
// entry that holds the rest up to `total` bytes.
Archive make_type2(const fs::path& path, std::size_t small_count,
                   uint64_t small_size, uint64_t total) {
  std::vector<Bytes> entries;
  for (std::size_t i = 0; i < small_count; ++i) {
    entries.push_back(testing_support::pattern_bytes(small_size, i + 1));
  }
  entries.push_back({});  // the last entry runs to the end of the archive
  const Bytes head = testing_support::make_type2_archive(entries);
  Archive a{path, 2, {}, total, {}};
  const uint64_t base = 1 + 2 * entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "SE%02zu", i);
    const uint64_t start = base + i * small_size;
    a.entries.push_back(
        {name, start, i + 1 < entries.size() ? small_size : total - start});
  }
  ArchiveWriter out(path);
  out.put(head);
  out.put_pattern(total - head.size(), 3);
  write_list(a);
  return a;
}

// 255 different names of 8 bytes. Japanese ones are stored as the games
// store them, in code page 932: two katakana (ア to ヶ, among them ソ, whose
// second byte is 0x5C) and ".DAT"; the others are N000.DAT to N254.DAT.
std::vector<std::string> names_of_255(bool japanese) {
  std::vector<std::string> katakana;  // lead byte 83, trail bytes 40 to 96
  for (int trail = 0x40; trail <= 0x96; ++trail) {
    if (trail != 0x7F) katakana.push_back({'\x83', static_cast<char>(trail)});
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 255; ++i) {
    names.push_back(japanese ? katakana[i % katakana.size()] +
                                   katakana[i / katakana.size()] + ".DAT"
                             : entry_name("N", i) + ".DAT");
  }
  return names;
}

Archive make_small_type1(const fs::path& path, uint32_t seed) {
  std::vector<testing_support::NamedEntry> entries;
  Archive a{path, 1, {}, 0, {}};
  uint64_t offset = 8 + 16 * 20;
  for (uint32_t i = 0; i < 20; ++i) {
    entries.push_back({entry_name("S", i),
                       testing_support::pattern_bytes(2048, seed * 20 + i)});
    a.entries.push_back({entries.back().name, offset, 2048});
    offset += 2048;
  }
  a.size = offset;
  ArchiveWriter(path).put(testing_support::make_type1_archive(entries));
  write_list(a);
  return a;
}

// ---------------------------------------------------------------------------
// Timed runs

// A contestant's name made fit for a file name.
std::string file_name_of(std::string name) {
  for (char& c : name) {
    if (c == ' ' || c == '/' || c == '>') c = '_';
  }
  return name;
}

struct Sample {
  double wall = 0;  // seconds
  double user = 0;
  double sys = 0;
  long peak_rss_kib = 0;
};

// Runs `command` and waits for it. Returns its wait status.
int spawn_and_wait(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) !=
      0) {
    fail("cannot start " + command[0]);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) fail("waitpid failed");
  return status;
}

// Writes `commands` for bench_launch: one a line, words split by tabs.
void write_commands(const fs::path& path,
                    const std::vector<std::vector<std::string>>& commands) {
  std::ofstream out(path);
  for (const std::vector<std::string>& command : commands) {
    for (std::size_t i = 0; i < command.size(); ++i) {
      if (command[i].find_first_of("\t\n") != std::string::npos) {
        fail("a tab or newline in " + command[i]);
      }
      out << (i ? "\t" : "") << command[i];
    }
    out << "\n";
  }
  if (!out) fail("cannot write " + path.string());
}

// Runs the commands in `commands_file` one after another through
// bench_launch, standard output to `report`, and returns their figures.
// Exits the benchmark when a command ends with another wait status than
// `expected`: its figures would mean nothing.
Sample run_commands(const Options& o, const fs::path& commands_file,
                    const fs::path& report, int expected = 0) {
  const fs::path result = o.scratch / "result.txt";
  const int status =
      spawn_and_wait({(o.bin / "bench_launch").string(), commands_file.string(),
                      report.string(), result.string()});
  Sample s;
  int ended = -1;
  std::ifstream in(result);
  if (status != 0 ||
      !(in >> s.wall >> s.user >> s.sys >> s.peak_rss_kib >> ended)) {
    fail("bench_launch failed on " + commands_file.string());
  }
  if (ended != expected) {
    fail("a command in " + commands_file.string() + " ended with status " +
         std::to_string(ended));
  }
  return s;
}

// Touches every page of `mib` MiB and gives it back, so that the pages the
// next run gets are ones the host has already handed over.
void touch_memory(uint64_t mib) {
  if (mib == 0) return;
  const std::size_t n = mib * kMiB;
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) fail("cannot map memory to touch");
  auto* bytes = static_cast<volatile char*>(p);
  for (std::size_t i = 0; i < n; i += 4096) bytes[i] = 1;
  munmap(p, n);
}

uint64_t bytes_under(const fs::path& dir) {
  uint64_t total = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

void empty_dir(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

struct Contestant {
  std::string name;
  fs::path dest;
  std::vector<std::vector<std::string>> commands;
  fs::path commands_file;
  bool report_to_null = false;  // standard output to /dev/null, not a file
  uint64_t expect_bytes = 0;    // under `dest` after a run
  bool is_program = false;
  // Outputs deleted after every run even where the workload keeps them.
  bool fresh_outputs = false;
  std::vector<Sample> samples;
};

struct Workload {
  std::string id;
  std::string title;
  std::vector<Contestant> contestants;
  bool fresh_outputs = true;  // false: outputs stay for the next run
  // At most this much memory is touched before each run: a workload that
  // writes little needs few fresh pages.
  uint64_t touch_cap_mib = UINT64_MAX;
  bool packing = false;  // a packer against the same replacement by hand
};

void run_workload(Workload& w, const Options& o) {
  std::cerr << "bench: " << w.id << ": " << w.title << "\n";
  const fs::path report = o.scratch / "report.txt";
  const auto start = std::chrono::steady_clock::now();
  fs::create_directories(o.scratch / "commands");
  for (Contestant& c : w.contestants) {
    fs::create_directories(c.dest);
    c.commands_file =
        o.scratch / "commands" / (w.id + "-" + file_name_of(c.name) + ".txt");
    write_commands(c.commands_file, c.commands);
  }
  // Outputs that stay must be there before the first run: every contestant
  // writes them once.
  if (!w.fresh_outputs) {
    for (Contestant& c : w.contestants) {
      if (c.fresh_outputs) continue;
      run_commands(o, c.commands_file, c.report_to_null ? "/dev/null" : report);
    }
  }
  const std::size_t n = w.contestants.size();
  for (int round = 0; round <= o.runs; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      Contestant& c = w.contestants[(k + static_cast<std::size_t>(round)) % n];
      sync();
      touch_memory(std::min(o.touch_mib, w.touch_cap_mib));
      const Sample s = run_commands(o, c.commands_file,
                                    c.report_to_null ? "/dev/null" : report);
      if (round == 0) {
        const uint64_t got = bytes_under(c.dest);
        if (got != c.expect_bytes) {
          fail(w.id + " " + c.name + " wrote " + std::to_string(got) +
               " bytes, not " + std::to_string(c.expect_bytes));
        }
      } else {
        c.samples.push_back(s);
      }
      if (w.fresh_outputs || c.fresh_outputs) empty_dir(c.dest);
    }
  }
  std::cerr << "bench: " << w.id << " took "
            << fixed(std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - start)
                         .count(),
                     1)
            << " s\n";
}

// ---------------------------------------------------------------------------
// Contestants

std::string dd_loop_script() {
  return "while read -r n o s; do "
         "dd if=\"$1\" of=\"$2$n\" bs=32k skip=\"$o\" count=\"$s\" "
         "iflag=skip_bytes,count_bytes status=none || exit 1; "
         "done < \"$3\"";
}

uint64_t entry_bytes(const Archive& a) {
  uint64_t total = 0;
  for (const Entry& e : a.entries) total += e.size;
  return total;
}

// The name's ending of the contestant that runs the programs of
// --compare-bin.
const std::string kCompared = " (compared)";

// The contestants for dividing `archives` one after another. Output names
// get `stem(i)` as their prefix inside each contestant's directory.
std::vector<Contestant> contestants_for(
    const std::vector<Archive>& archives, const Options& o,
    const std::function<fs::path(const std::string&)>& dest_of,
    bool with_marked_floor) {
  const std::string bin = o.bin.string() + "/";
  struct Kind {
    std::string name;
    bool is_program;
    bool report_to_null;
    std::function<std::vector<std::string>(const Archive&, const std::string&,
                                           const fs::path&)>
        command;  // archive, output prefix, dest
  };
  const std::string program =
      archives.front().type == 1 ? "TRNCUT1" : "TRNCUT2";
  std::vector<Kind> kinds = {
      {"cp", false, false,
       [](const Archive& a, const std::string&, const fs::path& dest) {
         return std::vector<std::string>{
             "cp", a.path, dest / a.path.filename().replace_extension(".copy")};
       }},
      {"floor", false, false,
       [&](const Archive& a, const std::string& prefix, const fs::path&) {
         return std::vector<std::string>{
             bin + "bench_floor", std::to_string(a.type), a.path, prefix};
       }},
      {program, true, false,
       [&](const Archive& a, const std::string& prefix, const fs::path&) {
         return std::vector<std::string>{bin + program, a.path, prefix};
       }},
      {program + " > /dev/null", false, true,
       [&](const Archive& a, const std::string& prefix, const fs::path&) {
         return std::vector<std::string>{bin + program, a.path, prefix};
       }},
      {"dd loop", false, false,
       [](const Archive& a, const std::string& prefix, const fs::path&) {
         return std::vector<std::string>{
             "sh", "-c", dd_loop_script(), "dd-loop", a.path, prefix, a.list};
       }},
      {"stdio", false, false,
       [&](const Archive& a, const std::string& prefix, const fs::path&) {
         return std::vector<std::string>{
             bin + "bench_stdio", std::to_string(a.type), a.path, prefix};
       }},
  };
  if (!o.compare_bin.empty()) {
    kinds.push_back(
        {program + kCompared, false, false,
         [&](const Archive& a, const std::string& prefix, const fs::path&) {
           return std::vector<std::string>{(o.compare_bin / program).string(),
                                           a.path, prefix};
         }});
  }
  if (with_marked_floor) {
    kinds.push_back(
        {"floor + marks", false, false,
         [&](const Archive& a, const std::string& prefix, const fs::path&) {
           return std::vector<std::string>{bin + "bench_floor",
                                           std::to_string(a.type), a.path,
                                           prefix, "--marks"};
         }});
  }
  std::vector<Contestant> out;
  for (const Kind& kind : kinds) {
    Contestant c;
    c.name = kind.name;
    c.is_program = kind.is_program;
    c.report_to_null = kind.report_to_null;
    c.dest = dest_of(kind.name);
    for (const Archive& a : archives) {
      const std::string prefix =
          (c.dest / a.path.filename().replace_extension("")).string() + "-";
      c.commands.push_back(kind.command(a, prefix, c.dest));
      c.expect_bytes += kind.name == "cp" ? a.size : entry_bytes(a);
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Divides `archives` one after another.
Workload many_archives(const std::string& id, const std::string& title,
                       const std::vector<Archive>& archives, const Options& o) {
  Workload w{id, title, {}, true, 512};
  w.contestants = contestants_for(
      archives, o,
      [&](const std::string& name) {
        return o.scratch / "out" / id / file_name_of(name);
      },
      false);
  return w;
}

Workload single_archive(const std::string& id, const std::string& title,
                        const Archive& a, const Options& o,
                        bool with_marked_floor = false) {
  Workload w{id, title, {}, true};
  w.contestants = contestants_for(
      {a}, o,
      [&](const std::string& name) {
        return o.scratch / "out" / id / file_name_of(name);
      },
      with_marked_floor);
  return w;
}

// ---------------------------------------------------------------------------
// Packing

// The by-hand contestant of a packing workload: the same durable
// replacement of the archive without a packer.
const std::string kByHand = "cp, sync, mv";

// The largest power of two, at most 2048, that divides every entry's
// offset: what a Type1 packer rounds each start and the end up to.
uint64_t type1_alignment(const Archive& a) {
  uint64_t alignment = 2048;
  for (const Entry& e : a.entries) {
    while (e.size > 0 && e.offset % alignment != 0) alignment /= 2;
  }
  return alignment;
}

// An in-place rebuild of each of `archives`, entry `replaced` taken from a
// file of other bytes, `grow` bytes longer than the entry, against the
// durable replacement by hand: `cp` of the archive to a temporary file,
// `sync` of that file, `mv` onto the archive. Each contestant works on copies
// of its own, made here beside the replacement, which every run replaces in
// place. With `grow` not a multiple of the page size, the entries after the
// replaced one move by other than whole pages.
Workload packing(const std::string& id, const std::string& title,
                 const std::vector<Archive>& archives, std::size_t replaced,
                 const Options& o, uint64_t grow = 0) {
  Workload w{id, title, {}, false};
  w.packing = true;
  const std::string program =
      archives.front().type == 1 ? "TRNPACK1" : "TRNPACK2";
  std::vector<std::string> names = {program, kByHand};
  if (!o.compare_bin.empty()) names.push_back(program + kCompared);
  for (const std::string& name : names) {
    Contestant c;
    c.name = name;
    c.is_program = name == program;
    const bool compared = name == program + kCompared;
    c.dest = o.scratch / "out" / id / file_name_of(name);
    for (const Archive& a : archives) {
      const fs::path copy = c.dest / a.path.filename();
      const fs::path sources = c.dest / (a.path.stem().string() + "-files");
      fs::create_directories(sources);
      fs::copy_file(a.path, copy);
      const Entry& e = a.entries[replaced];
      ArchiveWriter(sources / e.name).put_pattern(e.size + grow, 5);
      if (c.is_program || compared) {
        c.commands.push_back(
            {((compared ? o.compare_bin : o.bin) / program).string(),
             copy.string(), sources.string() + "/", copy.string()});
      } else {
        c.commands.push_back(
            {"sh", "-c",
             "cp \"$1\" \"$1.tmp\" && sync \"$1.tmp\" && mv \"$1.tmp\" "
             "\"$1\"",
             "by-hand", copy.string()});
      }
      // The entries after it and the end move by `grow`, rounded up as the
      // Type1 packer rounds them.
      const uint64_t alignment = a.type == 1 ? type1_alignment(a) : 1;
      const uint64_t moved = (grow + alignment - 1) / alignment * alignment;
      c.expect_bytes += a.size + e.size + grow + (name != kByHand ? moved : 0);
    }
    w.contestants.push_back(std::move(c));
  }
  return w;
}

// ---------------------------------------------------------------------------
// Figures

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The median of the ratios of `a`'s wall time to `b`'s in the same round:
// runs made side by side share the machine's load of the moment, which a
// shared machine changes from minute to minute.
double paired_median(const Contestant& a, const Contestant& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.samples.size() && i < b.samples.size(); ++i) {
    ratios.push_back(a.samples[i].wall / b.samples[i].wall);
  }
  return median(ratios);
}

struct Summary {
  double wall_median, wall_min, wall_max, user, sys;
  long peak_rss_kib;
};

Summary summarise(const std::vector<Sample>& samples) {
  std::vector<double> wall, user, sys;
  Summary s{};
  for (const Sample& x : samples) {
    wall.push_back(x.wall);
    user.push_back(x.user);
    sys.push_back(x.sys);
    s.peak_rss_kib = std::max(s.peak_rss_kib, x.peak_rss_kib);
  }
  s.wall_median = median(wall);
  s.wall_min = *std::min_element(wall.begin(), wall.end());
  s.wall_max = *std::max_element(wall.begin(), wall.end());
  s.user = median(user);
  s.sys = median(sys);
  return s;
}

std::string seconds(double v) { return fixed(v, v < 10 ? 3 : 2); }

std::string read_first_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0)
      return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

// The file system that holds `path`: the longest mount point above it, with
// its mount options, which can decide what removing a file costs (online
// discard, for one).
std::string file_system_of(const fs::path& path) {
  const std::string target = fs::canonical(path).string();
  std::ifstream in("/proc/self/mounts");
  std::string best_dir, best;
  for (std::string dev, dir, type, options, rest;
       in >> dev >> dir >> type >> options;) {
    std::getline(in, rest);
    const bool above = target.rfind(dir, 0) == 0 &&
                       (dir == "/" || target.size() == dir.size() ||
                        target[dir.size()] == '/');
    if (above && dir.size() >= best_dir.size()) {
      best_dir = dir;
      best = type + " (" + dev + " on " + dir + "; " + options + ")";
    }
  }
  return best.empty() ? "unknown" : best;
}

std::string pinned_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
  std::string out;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    int last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    if (!out.empty()) out += ",";
    out += std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
    cpu = last;
  }
  return out;
}

// Busy and total jiffies per CPU, from /proc/stat.
std::map<int, std::pair<uint64_t, uint64_t>> cpu_times() {
  std::map<int, std::pair<uint64_t, uint64_t>> out;
  std::ifstream in("/proc/stat");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || !isdigit(line[3])) {
      continue;
    }
    std::istringstream fields(line.substr(3));
    int cpu;
    fields >> cpu;
    std::vector<uint64_t> v;
    for (uint64_t x; fields >> x;) v.push_back(x);
    uint64_t total = 0;
    for (uint64_t x : v) total += x;
    const uint64_t idle = v.size() > 4 ? v[3] + v[4] : 0;
    out[cpu] = {total - idle, total};
  }
  return out;
}

// "cpu N: P %" for every CPU outside the pinned set that was busier than 5 %
// between the two readings.
std::string other_load(const std::map<int, std::pair<uint64_t, uint64_t>>& a,
                       const std::map<int, std::pair<uint64_t, uint64_t>>& b) {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::string out;
  for (const auto& [cpu, end] : b) {
    const auto it = a.find(cpu);
    if (it == a.end() || CPU_ISSET(cpu, &set)) continue;
    const double total = static_cast<double>(end.second - it->second.second);
    const double busy = static_cast<double>(end.first - it->second.first);
    if (total > 0 && busy / total > 0.05) {
      out += (out.empty() ? "" : ", ") + std::string("cpu ") +
             std::to_string(cpu) + " " + fixed(100 * busy / total, 0) + " %";
    }
  }
  return out.empty() ? "none above 5 %" : out;
}

std::string utc_now() {
  const std::time_t t = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
  return text;
}

// The program's peak RSS when it only prints its usage: its own footprint.
long usage_only_rss(const Options& o, const std::string& program) {
  const fs::path commands = o.scratch / ("usage-" + program + ".txt");
  write_commands(commands, {{(o.bin / program).string()}});
  long peak = 0;
  for (int i = 0; i < 7; ++i) {
    const int exit_status_2 = 2 << 8;
    peak = std::max(
        peak, run_commands(o, commands, o.scratch / "report.txt", exit_status_2)
                  .peak_rss_kib);
  }
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  fs::remove_all(o.scratch);
  fs::create_directories(o.scratch / "archives");
  const auto load_before = cpu_times();
  const std::string started = utc_now();
  const std::string loadavg_before = read_first_line("/proc/loadavg");

  std::cerr << "bench: making archives of " << o.size_mib << " MiB in "
            << o.scratch << "\n";
  const uint64_t total = o.size_mib * kMiB;
  const fs::path dir = o.scratch / "archives";
  const Archive w1 = make_type1(
      dir / "W1.PAK", std::vector<uint64_t>(255, (total - 4088) / 255));
  const Archive w2 =
      make_type1(dir / "W2.PAK", std::vector<uint64_t>(8, (total - 136) / 8));
  std::vector<uint64_t> w3_sizes(254, 4096);
  w3_sizes.push_back(total - 4088 - 254 * 4096);
  const Archive w3 = make_type1(dir / "W3.PAK", w3_sizes);
  // Type2 offsets are 16 bits wide, so 254 entries before the last one can be
  // at most 258 bytes each; 256 is the largest round size that fits.
  const Archive w4 = make_type2(dir / "W4.DAT", 254, 256, total);
  std::vector<Archive> w5;
  fs::create_directories(dir / "W5");
  for (int i = 0; i < o.w5_archives; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "A%04d.PAK", i);
    w5.push_back(make_small_type1(dir / "W5" / name, static_cast<uint32_t>(i)));
  }
  // Names decoded from code page 932 beside ASCII ones, on archives that
  // are mostly names: 255 entries of 4 KiB each, in a fiftieth as many
  // archives as W5 divides.
  const int named_archives = std::max(1, o.w5_archives / 50);
  std::vector<Archive> w7;
  std::vector<Archive> w8;
  for (const auto& [id, japanese, archives] :
       {std::tuple{"W7", true, &w7}, std::tuple{"W8", false, &w8}}) {
    fs::create_directories(dir / id);
    for (int i = 0; i < named_archives; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "N%04d.PAK", i);
      archives->push_back(make_type1(dir / id / name,
                                     std::vector<uint64_t>(255, 4096),
                                     names_of_255(japanese)));
    }
  }

  const std::string mib = std::to_string(o.size_mib) + " MiB";
  std::vector<Workload> workloads;
  workloads.push_back(single_archive(
      "W1", "Type1 archive of " + mib + ", 255 equal entries", w1, o, true));
  workloads.push_back(
      single_archive("W2", "Type1 archive of " + mib + ", 8 entries", w2, o));
  workloads.push_back(single_archive(
      "W3", "Type1 archive of " + mib + ", 254 entries of 4 KiB and the rest",
      w3, o));
  workloads.push_back(single_archive(
      "W4", "Type2 archive of " + mib + ", 254 entries of 256 B and the rest",
      w4, o));
  workloads.push_back(many_archives(
      "W5",
      std::to_string(o.w5_archives) +
          " Type1 archives of 20 entries of 2 KiB, one after another",
      w5, o));
  {
    // Every contestant writes over the same files, which the first run made;
    // the floor once more on fresh files is what a rerun should cost.
    Workload w =
        single_archive("W6", "W1 again, over the files of a first run", w1, o);
    w.fresh_outputs = false;
    const auto move_outputs = [](Contestant& c, const fs::path& dest) {
      for (auto& command : c.commands) {
        for (std::string& word : command) {
          if (word.rfind(c.dest.string(), 0) == 0) {
            word = dest.string() + word.substr(c.dest.string().size());
          }
        }
      }
      c.dest = dest;
    };
    Contestant fresh =
        *std::find_if(w.contestants.begin(), w.contestants.end(),
                      [](const Contestant& c) { return c.name == "floor"; });
    const fs::path shared = o.scratch / "out" / "W6";
    for (Contestant& c : w.contestants) {
      move_outputs(c, shared);
      c.expect_bytes = w1.size + entry_bytes(w1);
    }
    // Removing the old files frees their blocks, which costs what it costs
    // on the file system at hand: the floor after an `rm` of the old files,
    // timed together, is the least any remove-and-create rerun can take.
    Contestant removing = fresh;
    removing.name = "rm, then floor";
    move_outputs(removing, shared);
    removing.expect_bytes = w1.size + entry_bytes(w1);
    for (auto& command :
         removing.commands) {  // bench_floor TYPE ARCHIVE PREFIX
      command = {"sh",       "-c",       "rm -f -- \"$4\"*; exec \"$@\"",
                 "rm-floor", command[0], command[1],
                 command[2], command[3]};
    }
    fresh.name = "floor, fresh files";
    fresh.fresh_outputs = true;
    move_outputs(fresh, o.scratch / "out" / "W6-fresh");
    w.contestants.push_back(std::move(fresh));
    w.contestants.push_back(std::move(removing));
    workloads.push_back(std::move(w));
  }

  const std::string named = std::to_string(named_archives) +
                            " Type1 archives of 255 entries of 4 KiB with ";
  workloads.push_back(many_archives(
      "W7", named + "Japanese names (code page 932), one after another", w7,
      o));
  workloads.push_back(many_archives(
      "W8", named + "ASCII names of the same length, one after another", w8,
      o));
  // The packing workloads copy their archives when they are made; only
  // those asked for are.
  auto wanted = [&](const std::string& id) {
    return o.only.empty() ||
           ("," + o.only + ",").find("," + id + ",") != std::string::npos;
  };
  if (wanted("P1")) {
    workloads.push_back(packing(
        "P1", "W1 rebuilt in place with one entry replaced", {w1}, 127, o));
  }
  if (wanted("P2")) {
    workloads.push_back(packing(
        "P2", "W4 rebuilt in place with one entry replaced", {w4}, 100, o));
  }
  // The same with the replacement 3 bytes longer: what follows it moves by 3
  // bytes in W4 and by 8, the alignment, in W1 of 1 and 2 GiB.
  if (wanted("P4")) {
    workloads.push_back(packing("P4", "P1 with the replacement 3 bytes longer",
                                {w1}, 127, o, 3));
  }
  if (wanted("P5")) {
    workloads.push_back(packing("P5", "P2 with the replacement 3 bytes longer",
                                {w4}, 100, o, 3));
  }
  if (wanted("P3")) {
    Workload w = packing("P3",
                         "the " + std::to_string(o.w5_archives) +
                             " archives of W5 rebuilt in place, one entry "
                             "of each replaced",
                         w5, 10, o);
    w.touch_cap_mib = 512;
    workloads.push_back(std::move(w));
  }

  const long usage1 = usage_only_rss(o, "TRNCUT1");
  const long usage2 = usage_only_rss(o, "TRNCUT2");
  if (!o.only.empty()) {
    std::erase_if(workloads, [&](const Workload& w) {
      return ("," + o.only + ",").find("," + w.id + ",") == std::string::npos;
    });
  }
  for (Workload& w : workloads) run_workload(w, o);

  const std::string loadavg_after = read_first_line("/proc/loadavg");
  const auto load_after = cpu_times();
  const bool by_median = o.touch_mib > 0;

  // -------------------------------------------------------------------------
  std::ostringstream md;
  struct utsname uts;
  uname(&uts);
  md << "# Benchmark results\n\n"
     << "Made by `bench/run.sh";
  if (o.size_mib != 2048) md << " --size " << o.size_mib;
  md << "` on " << started << ".\n\n"
     << "## Machine\n\n"
     << "- CPU: " << cpu_model() << "; " << sysconf(_SC_NPROCESSORS_ONLN)
     << " cores online; runs pinned to cores " << pinned_cpus() << "\n"
     << "- memory: "
     << sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE) / (1024 * kMiB)
     << " GiB\n"
     << "- kernel: " << uts.sysname << " " << uts.release << " " << uts.machine
     << "\n"
     << "- file system of archives and outputs: " << file_system_of(o.scratch)
     << "\n"
     << "- load average before: " << loadavg_before
     << "; after: " << loadavg_after << "\n"
     << "- other cores busy during the runs: "
     << other_load(load_before, load_after) << "\n";
  if (!o.note.empty()) md << "- note: " << o.note << "\n";
  md << "\n## Method\n\n"
     << "Every workload runs each contestant once to warm the page cache and "
        "check how many bytes it wrote, then "
     << o.runs
     << " counted times, the contestants alternating and their order turning "
        "each round. Outputs are deleted (in W6 only those of `floor, fresh "
        "files`) and the disk synced before every run, outside the timed "
        "part. Standard output goes to a "
        "file, as in a script that keeps a log: each report line and each "
        "mark is then one write(2) to that file; `> /dev/null` rows send "
        "it to /dev/null instead. ";
  if (by_median) {
    md << "Before every run " << o.touch_mib
       << " MiB of memory (at most 512 MiB in W5, W7 and W8, which write "
          "little) are "
          "touched and freed, so that the run gets pages the host has "
          "already handed over; ratios compare median wall times.\n\n";
  } else {
    md << "No memory is touched before the runs; ratios compare minimum wall "
          "times.\n\n";
  }
  md << "Columns: wall time median and min–max, user and system CPU (median), "
        "the largest peak RSS of any one process, and the wall time divided by "
        "that of `cp` and of the floor. `floor` is `bench/floor.cc`: the same "
        "opens, one seek per entry and the same 32 KiB reads and writes, with "
        "no report and no checks. `dd loop` runs `dd bs=32k skip=… count=…` "
        "once per entry from a shell loop; `stdio` is `bench/stdio_copy.cc`, "
        "32 KiB `fread`/`fwrite` with default buffering. `floor + marks` adds "
        "the programs' one-byte write per block to the floor. In W6 `cp` "
        "copies onto the copy of the run before, the floor, `dd loop` and "
        "`stdio` truncate its files and the programs remove and make them "
        "anew; `floor, fresh files` is the floor writing into an empty "
        "destination, the yardstick for a rerun, and `rm, then floor` the "
        "floor after an `rm` of the old files, timed together: the least a "
        "rerun that removes the old files can cost.";
  if (!o.compare_bin.empty()) {
    md << " Rows named `(compared)` run the programs of "
       << o.compare_bin.string() << " beside those of " << o.bin.string()
       << ", in the same rounds.";
  }
  md << "\n\n";
  md << "Usage-only peak RSS: TRNCUT1 " << usage1 << " KiB, TRNCUT2 " << usage2
     << " KiB.\n\n";

  const bool comparing = !o.compare_bin.empty();
  std::ostringstream targets;
  targets << "## Targets\n\n"
          << (by_median ? "Time ratios by median, with the ratio of the "
                          "minimum times after the slash.\n\n"
                        : "Time ratios by minimum.\n\n")
          << "| workload | program ÷ floor (≤ 1.05) | the same, report to "
             "/dev/null | program ÷ floor + marks | ÷ dd loop (< 1) | ÷ stdio "
             "(< 1) | peak RSS over usage-only (≤ 256 KiB) | rerun ÷ floor, "
             "fresh files, paired median / ratio | rerun ÷ rm, then "
             "floor (≤ 1.10), paired median / ratio |"
          << (comparing ? " ÷ compared, paired median / ratio |\n"
                          "|---|---|---|---|---|---|---|---|---|---|\n"
                        : "\n|---|---|---|---|---|---|---|---|---|\n");
  std::ostringstream pack_targets;
  pack_targets << "| workload | packer ÷ cp, sync, mv (≤ 1.10), paired median "
                  "| ratio | system time ÷ by hand's |"
               << (comparing ? " ÷ compared, paired median | system time ÷ "
                               "compared's |\n|---|---|---|---|---|---|\n"
                             : "\n|---|---|---|---|\n");
  auto mark = [](bool met) { return met ? " (met)" : " (missed)"; };
  for (const Workload& w : workloads) {
    if (w.packing) {
      md << "## " << w.id << ": " << w.title << "\n\n"
         << "| | wall median s | wall min–max s | user s | sys s | peak RSS "
            "KiB | ÷ "
         << kByHand << " |\n"
         << "|---|---|---|---|---|---|---|\n";
      std::map<std::string, Summary> sums;
      const Contestant* by_hand_runs = nullptr;
      const Contestant* compared_runs = nullptr;
      for (const Contestant& c : w.contestants) {
        sums[c.name] = summarise(c.samples);
        if (c.name == kByHand) by_hand_runs = &c;
        if (c.name.ends_with(kCompared)) compared_runs = &c;
      }
      for (const Contestant& c : w.contestants) {
        const Summary& s = sums[c.name];
        const Summary& by_hand = sums[kByHand];
        const double r = by_median ? s.wall_median / by_hand.wall_median
                                   : s.wall_min / by_hand.wall_min;
        md << "| " << (c.is_program ? "**" + c.name + "**" : c.name) << " | "
           << seconds(s.wall_median) << " | " << seconds(s.wall_min) << "–"
           << seconds(s.wall_max) << " | " << seconds(s.user) << " | "
           << seconds(s.sys) << " | " << s.peak_rss_kib << " | " << fixed(r, 3)
           << " |\n";
        if (c.is_program) {
          const double p = paired_median(c, *by_hand_runs);
          pack_targets << "| " << w.id << " " << c.name << " | " << fixed(p, 3)
                       << mark(p <= 1.10) << " | " << fixed(r, 3) << " | "
                       << fixed(s.sys / by_hand.sys, 3) << " |";
          if (compared_runs) {
            pack_targets << " " << fixed(paired_median(c, *compared_runs), 3)
                         << " | "
                         << fixed(s.sys / sums[compared_runs->name].sys, 3)
                         << " |";
          }
          pack_targets << "\n";
        }
      }
      md << "\n";
      continue;
    }
    md << "## " << w.id << ": " << w.title << "\n\n"
       << "| | wall median s | wall min–max s | user s | sys s | peak RSS "
          "KiB | ÷ cp | ÷ floor |\n"
       << "|---|---|---|---|---|---|---|---|\n";
    std::map<std::string, Summary> sums;
    std::map<std::string, const Contestant*> runs;
    for (const Contestant& c : w.contestants) {
      sums[c.name] = summarise(c.samples);
      runs[c.name] = &c;
    }
    auto ratio = [&](const std::string& a, const std::string& b) {
      return by_median ? sums[a].wall_median / sums[b].wall_median
                       : sums[a].wall_min / sums[b].wall_min;
    };
    // "by median / by minimum", and whether the first meets `limit`.
    auto both = [&](const std::string& a, const std::string& b, double limit) {
      const double r = ratio(a, b);
      std::string text = fixed(r, 3);
      if (by_median) {
        text += " / " + fixed(sums[a].wall_min / sums[b].wall_min, 3);
      }
      return limit > 0 ? text + mark(r <= limit) : text;
    };
    // "paired median / by medians", and whether the first meets `limit`.
    auto paired = [&](const std::string& a, const std::string& b,
                      double limit) {
      if (!runs.count(b)) return std::string("–");
      const double p = paired_median(*runs[a], *runs[b]);
      std::string text = fixed(p, 3) + " / " + fixed(ratio(a, b), 3);
      return limit > 0 ? text + mark(p <= limit) : text;
    };
    for (const Contestant& c : w.contestants) {
      const Summary& s = sums[c.name];
      md << "| " << (c.is_program ? "**" + c.name + "**" : c.name) << " | "
         << seconds(s.wall_median) << " | " << seconds(s.wall_min) << "–"
         << seconds(s.wall_max) << " | " << seconds(s.user) << " | "
         << seconds(s.sys) << " | " << s.peak_rss_kib << " | "
         << fixed(ratio(c.name, "cp"), 2) << " | "
         << fixed(ratio(c.name, "floor"), 3) << " |\n";
      if (c.is_program) {
        const long usage = c.name == "TRNCUT1" ? usage1 : usage2;
        const double to_dd = ratio(c.name, "dd loop");
        const double to_stdio = ratio(c.name, "stdio");
        const long over = s.peak_rss_kib - usage;
        targets << "| " << w.id << " " << c.name << " | "
                << both(c.name, "floor", 1.05) << " | "
                << both(c.name + " > /dev/null", "floor", 1.05) << " | "
                << (sums.count("floor + marks")
                        ? both(c.name, "floor + marks", 0)
                        : "–")
                << " | " << fixed(to_dd, 2) << mark(to_dd < 1) << " | "
                << fixed(to_stdio, 2) << mark(to_stdio < 1) << " | " << over
                << mark(over <= 256) << " | "
                << paired(c.name, "floor, fresh files", 0) << " | "
                << paired(c.name, "rm, then floor", 1.10) << " |";
        if (comparing)
          targets << " " << paired(c.name, c.name + kCompared, 0) << " |";
        targets << "\n";
      }
    }
    md << "\n";
  }
  md << targets.str();
  if (std::any_of(workloads.begin(), workloads.end(),
                  [](const Workload& w) { return w.packing; })) {
    md << "\n" << pack_targets.str();
  }

  std::cout << md.str();
  fs::create_directories(fs::absolute(o.results).parent_path());
  std::ofstream(o.results) << md.str();
  std::cerr << "bench: results written to " << o.results << "\n";
  if (!o.keep) fs::remove_all(o.scratch);
  return 0;
}
