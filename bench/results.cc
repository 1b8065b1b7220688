#include "bench/results.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "bench/workloads.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The ratios of `a`'s times to `b`'s in the same round, wall time or
// system time: runs made side by side share the machine's load of the
// moment, which a shared machine changes from minute to minute. A round in
// which `b` took no time by the clock asked for (system time in a small
// run) has no ratio.
std::vector<double> paired_ratios(const Contestant& a, const Contestant& b,
                                  double Sample::*time = &Sample::wall) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.samples.size() && i < b.samples.size(); ++i) {
    if (b.samples[i].*time > 0) {
      ratios.push_back(a.samples[i].*time / b.samples[i].*time);
    }
  }
  return ratios;
}

double paired_median(const Contestant& a, const Contestant& b) {
  return median(paired_ratios(a, b));
}

// A range that holds the median of the ratios' distribution with a chance of
// at least 90 %, from their order alone: the k-th smallest and the k-th
// largest of n ratios, k as large as the binomial tails allow. nullopt when
// the rounds are too few for one (under 5).
std::optional<std::pair<double, double>> median_interval(
    std::vector<double> v) {
  const std::size_t n = v.size();
  // `term` is the chance that exactly j of n rounds fall under the median,
  // `below` that at most j do.
  double term = std::pow(0.5, static_cast<double>(n));
  double below = 0;
  std::size_t k = 0;
  for (std::size_t j = 0; j < n / 2; ++j) {
    below += term;
    if (2 * below > 0.10) break;
    k = j + 1;
    term = term * static_cast<double>(n - j) / static_cast<double>(j + 1);
  }
  if (k == 0) return std::nullopt;
  std::sort(v.begin(), v.end());
  return std::pair(v[k - 1], v[n - k]);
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
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    std::size_t last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    if (!out.empty()) out += ",";
    out += std::to_string(cpu);
    if (last > cpu) {
      out += '-';
      out += std::to_string(last);
    }
    cpu = last;
  }
  return out;
}

// Busy and total jiffies per CPU, from /proc/stat.
CpuTimes cpu_times() {
  CpuTimes out;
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
std::string other_load(const CpuTimes& a, const CpuTimes& b) {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::string out;
  for (const auto& [cpu, end] : b) {
    const auto it = a.find(cpu);
    if (it == a.end() || CPU_ISSET(static_cast<std::size_t>(cpu), &set)) {
      continue;
    }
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

// Ratios compare median wall times when memory is touched before every run,
// minimum ones otherwise.
bool by_median(const Options& o) { return o.touch_mib > 0; }

void machine_section(std::ostringstream& md, const Options& o,
                     const Conditions& c) {
  struct utsname uts;
  uname(&uts);
  md << "# Benchmark results\n\n"
     << "Made by `bench/run.sh";
  if (o.size_mib != 2048) md << " --size " << o.size_mib;
  md << "` on " << c.started
     << ". Each run writes this file whole; what was made of the runs is in "
        "`bench/NOTES.md`.\n\n"
     << "## Machine\n\n"
     << "- CPU: " << cpu_model() << "; " << sysconf(_SC_NPROCESSORS_ONLN)
     << " cores online; runs pinned to cores " << pinned_cpus() << "\n"
     << "- memory: "
     << static_cast<uint64_t>(
            std::max(sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE), 0L)) /
            (1024 * kMiB)
     << " GiB\n"
     << "- kernel: " << uts.sysname << " " << uts.release << " " << uts.machine
     << "\n"
     << "- file system of archives and outputs: " << file_system_of(o.scratch)
     << "\n"
     << "- load average before: " << c.loadavg_before
     << "; after: " << c.loadavg_after << "\n"
     << "- other cores busy during the runs: "
     << other_load(c.load_before, c.load_after) << "\n";
  if (!o.note.empty()) md << "- note: " << o.note << "\n";
}

void method_section(std::ostringstream& md, const Options& o,
                    const UsageRss& usage) {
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
  if (by_median(o)) {
    md << "Before every run " << o.touch_mib
       << " MiB of memory (at most 512 MiB in W5, W7 and W8, which write "
          "little) are "
          "touched and freed, so that the run gets pages the host has "
          "already handed over; ratios compare median wall times.";
    md << (o.drop_caches ? " The page cache is emptied before every run, "
                           "after the sync, so that every run reads from "
                           "the disk.\n\n"
                         : "\n\n");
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
    md << " Rows named `" << kCompared.substr(1) << "` run the programs of "
       << o.compare_bin.string() << " beside those of " << o.bin.string()
       << ", in the same rounds.";
  }
  md << " A paired median is the median over the rounds of the ratio of two "
        "contestants' times in the same round; the range in brackets "
        "after it holds the true median ratio with a chance of at least "
        "90 %, judged from the rounds' order alone (the k-th smallest and "
        "largest ratio), so that a target inside it is met or missed by "
        "the machine's noise rather than by the program.\n\n";
  md << "Usage-only peak RSS: TRNCUT1 " << usage.at("TRNCUT1")
     << " KiB, TRNCUT2 " << usage.at("TRNCUT2") << " KiB.\n\n";
}

using Summaries = std::map<std::string, Summary>;

// The contestant of `w` named `name`, or null.
const Contestant* contestant_named(const Workload& w, const std::string& name) {
  for (const Contestant& c : w.contestants) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Summaries summaries_of(const Workload& w) {
  Summaries sums;
  for (const Contestant& c : w.contestants) {
    sums[c.name] = summarise(c.samples);
  }
  return sums;
}

// A workload's heading and the head of its table: the timing columns, then
// `ratio_columns`.
std::string table_head(const Workload& w,
                       const std::vector<std::string>& ratio_columns) {
  std::string head = "## " + w.id + ": " + w.title + "\n\n" +
                     "| | wall median s | wall min–max s | user s | sys s | "
                     "peak RSS KiB |";
  std::string rule = "|---|---|---|---|---|---|";
  for (const std::string& column : ratio_columns) {
    head += " " + column + " |";
    rule += "---|";
  }
  return head + "\n" + rule + "\n";
}

// A contestant's row: its timings, then `ratios`, formatted.
std::string table_row(const Contestant& c, const Summary& s,
                      const std::vector<std::string>& ratios) {
  std::ostringstream row;
  row << "| " << (c.is_program ? "**" + c.name + "**" : c.name) << " | "
      << seconds(s.wall_median) << " | " << seconds(s.wall_min) << "–"
      << seconds(s.wall_max) << " | " << seconds(s.user) << " | "
      << seconds(s.sys) << " | " << s.peak_rss_kib << " |";
  for (const std::string& ratio : ratios) row << " " << ratio << " |";
  row << "\n";
  return row.str();
}

std::string mark(bool met) { return met ? " (met)" : " (missed)"; }

// "median [low–high]" of paired ratios and whether the median meets
// `limit`, the range as median_interval gives it, or the median alone when
// the rounds are too few for one; "–" without a ratio.
std::string with_interval(const std::vector<double>& ratios, double limit) {
  if (ratios.empty()) return "–";
  std::string text = fixed(median(ratios), 3);
  if (const auto range = median_interval(ratios)) {
    text += " [" + fixed(range->first, 3) + "–" + fixed(range->second, 3) + "]";
  }
  return text + mark(median(ratios) <= limit);
}

}  // namespace

Conditions conditions_before() {
  Conditions c;
  c.load_before = cpu_times();
  c.started = utc_now();
  c.loadavg_before = read_first_line("/proc/loadavg");
  return c;
}

void take_conditions_after(Conditions& c) {
  c.loadavg_after = read_first_line("/proc/loadavg");
  c.load_after = cpu_times();
}

std::string render_results(const Options& o, const Conditions& c,
                           const std::vector<Workload>& workloads,
                           const UsageRss& usage) {
  const bool use_median = by_median(o);
  const bool comparing = !o.compare_bin.empty();
  std::ostringstream md;
  machine_section(md, o, c);
  method_section(md, o, usage);

  std::ostringstream targets;
  targets << "| workload | program ÷ floor (≤ 1.05) | the same, report to "
             "/dev/null | program ÷ floor + marks | ÷ dd loop (< 1) | ÷ stdio "
             "(< 1) | peak RSS over usage-only (≤ 256 KiB) | rerun ÷ floor, "
             "fresh files, paired median / ratio | rerun ÷ rm, then floor (≤ "
             "1.10), paired median / ratio |"
          << (comparing ? " ÷ compared, paired median / ratio |\n"
                          "|---|---|---|---|---|---|---|---|---|---|\n"
                        : "\n|---|---|---|---|---|---|---|---|---|\n");
  std::ostringstream pack_targets;
  pack_targets << "| workload | packer ÷ its baseline, paired median "
                  "[90 % range] / ratio | system time ÷ baseline's, paired "
                  "median [90 % range] | target |"
               << (comparing
                       ? " ÷ compared, paired median / ratio | system "
                         "time ÷ compared's |\n|---|---|---|---|---|---|\n"
                       : "\n|---|---|---|---|\n");
  for (const Workload& w : workloads) {
    Summaries sums = summaries_of(w);
    auto ratio = [&](const std::string& a, const std::string& b) {
      return use_median ? sums[a].wall_median / sums[b].wall_median
                        : sums[a].wall_min / sums[b].wall_min;
    };
    // "paired median / ratio", and whether the first meets `limit`; "–"
    // without the contestant `b`.
    auto paired = [&](const Contestant& a, const std::string& b, double limit) {
      const Contestant* other = contestant_named(w, b);
      if (other == nullptr) return std::string("–");
      const double p = paired_median(a, *other);
      const std::string text = fixed(p, 3) + " / " + fixed(ratio(a.name, b), 3);
      return limit > 0 ? text + mark(p <= limit) : text;
    };
    if (w.packing) {
      md << table_head(w, {"÷ " + w.pack_baseline});
      for (const Contestant& k : w.contestants) {
        const double r = ratio(k.name, w.pack_baseline);
        md << table_row(k, sums[k.name], {fixed(r, 3)});
        if (!k.is_program) continue;
        const double sys = sums[k.name].sys;
        // Both the wall time and the system time are held to the target.
        const Contestant& base = *contestant_named(w, w.pack_baseline);
        const std::vector<double> walls = paired_ratios(k, base);
        const std::vector<double> syss = paired_ratios(k, base, &Sample::sys);
        pack_targets << "| " << w.id << " " << k.name << " | "
                     << with_interval(walls, w.pack_limit) << " / "
                     << fixed(ratio(k.name, w.pack_baseline), 3) << " | "
                     << with_interval(syss, w.pack_limit) << " | ÷ "
                     << w.pack_baseline << " ≤ " << fixed(w.pack_limit, 2)
                     << " |";
        if (comparing) {
          const std::string compared = k.name + kCompared;
          pack_targets << " " << paired(k, compared, 0) << " | "
                       << (sums.count(compared)
                               ? fixed(sys / sums[compared].sys, 3)
                               : "–")
                       << " |";
        }
        pack_targets << "\n";
      }
      md << "\n";
      continue;
    }
    // "by median / by minimum", and whether the first meets `limit`.
    auto both = [&](const std::string& a, const std::string& b, double limit) {
      const double r = ratio(a, b);
      std::string text = fixed(r, 3);
      if (use_median) {
        text += " / " + fixed(sums[a].wall_min / sums[b].wall_min, 3);
      }
      return limit > 0 ? text + mark(r <= limit) : text;
    };
    md << table_head(w, {"÷ cp", "÷ floor"});
    for (const Contestant& k : w.contestants) {
      const Summary& s = sums[k.name];
      md << table_row(
          k, s,
          {fixed(ratio(k.name, "cp"), 2), fixed(ratio(k.name, "floor"), 3)});
      if (k.is_program) {
        const long over = s.peak_rss_kib - usage.at(k.name);
        const double to_dd = ratio(k.name, "dd loop");
        const double to_stdio = ratio(k.name, "stdio");
        targets << "| " << w.id << " " << k.name << " | "
                << both(k.name, "floor", 1.05) << " | "
                << both(k.name + " > /dev/null", "floor", 1.05) << " | "
                << (sums.count("floor + marks")
                        ? both(k.name, "floor + marks", 0)
                        : "–")
                << " | " << fixed(to_dd, 2) << mark(to_dd < 1) << " | "
                << fixed(to_stdio, 2) << mark(to_stdio < 1) << " | " << over
                << mark(over <= 256) << " | "
                << paired(k, "floor, fresh files", 0) << " | "
                << paired(k, "rm, then floor", 1.10) << " |";
        if (comparing)
          targets << " " << paired(k, k.name + kCompared, 0) << " |";
        targets << "\n";
      }
    }
    md << "\n";
  }
  // Each table of targets only where a workload of its kind ran (--only).
  const auto packing = [](const Workload& w) { return w.packing; };
  const bool dividing =
      !std::all_of(workloads.begin(), workloads.end(), packing);
  md << "## Targets\n\n"
     << (use_median ? "Time ratios by median, with the ratio of the "
                      "minimum times after the slash; after a paired "
                      "median, the ratio by median.\n\n"
                    : "Time ratios by minimum, also after a paired "
                      "median's slash.\n\n")
     << (dividing ? targets.str() : "");
  if (std::any_of(workloads.begin(), workloads.end(), packing)) {
    md << (dividing ? "\n" : "") << pack_targets.str();
  }
  return md.str();
}

}  // namespace bench
