/*
 * Turns the samples of finished runs into one Markdown report, returned as a string; no contestant
 * is run here, so the workloads must already hold their samples. The machine and method sections
 * come first, then one pass over the workloads summarises each one's samples and writes its table.
 * The same pass collects the target rows of dividers and packers in two side streams, because
 * those tables are printed after the last workload. by_median decides both the wording of the
 * method and which times the ratios divide, which keeps the text true to the figures.
 */
#include "bench/results.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "bench/statistics.h"
#include "bench/workloads.h"

namespace bench {
namespace {

// Three digits below 10 s, two from there on: 1.5 gives 1.500 and 12.345 gives two decimals. The
// test is on the unrounded value, so 9.9996 still prints as 10.000.
std::string seconds(double v) { return fixed(v, v < 10 ? 3 : 2); }

// Ratios compare median wall times when memory is touched before every run,
// minimum ones otherwise.
bool by_median(const Options& o) { return o.touch_mib > 0; }

// Reads the CPU, memory, kernel and file system at the time of the call; only the start time, the
// load averages and the per-CPU times come from `c`, whose "after" half must have been taken by
// then.
void machine_section(std::ostringstream& md, const Options& o,
                     const Conditions& c) {
  struct utsname uts;
  uname(&uts);
  md << "# Benchmark results\n\n"
     << "Made by `bench/run.sh";
  // The code span opened above is still open, so the option lands inside it and the next piece
  // closes it. 2048 is the default in Options and has to change with it.
  if (o.size_mib != 2048) md << " --size " << o.size_mib;
  // The memory figure is floored to whole GiB, so 15.6 shows as 15. max() with 0 keeps a negative
  // product, as when sysconf returns -1 for the page count, from turning into a huge unsigned
  // number.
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

// The prose describes what the runner and the contestants do, so a change to the rounds, the copy
// sizes or the contestant names has to be repeated here.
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
  // The same test picks the times in render_results, so each branch names the statistic that its
  // ratios really use.
  if (by_median(o)) {
    md << "Before every run " << o.touch_mib
       << " MiB of memory (at most 512 MiB in W5, W7, W8 and W9, which write "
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
  // kCompared is appended straight to a program's name to form its rival's, so its first character
  // is dropped to show the suffix by itself.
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
  // at() throws when a key is absent, so the caller must supply both programs' figures, as main
  // does.
  md << "Usage-only peak RSS: TRNCUT1 " << usage.at("TRNCUT1")
     << " KiB, TRNCUT2 " << usage.at("TRNCUT2") << " KiB.\n\n";
}

using Summaries = std::map<std::string, Summary>;

// The contestant of `w` named `name`, or null.
const Contestant* contestant_named(const Workload& w, const std::string& name) {
  // The pointer leads into w.contestants and holds only while that vector is left unchanged. Names
  // are compared whole, suffixes such as " > /dev/null" included.
  for (const Contestant& c : w.contestants) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Keyed by name, so names must be unique within a workload: a second contestant of the same name
// would replace the first one's summary, while contestant_named would still find the first.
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
  // Six cells for the six fixed columns; the loop adds one cell to the heading and one to the rule
  // per ratio column, since a Markdown table needs equal counts in both.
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
  // The cells follow the order of table_head, and `ratios` must have as many items as the
  // `ratio_columns` given there. Programs are set in bold to stand out from their baselines.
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
// `limit`, or the median alone when the rounds are too few for a range; "–"
// without a ratio.
std::string with_interval(const std::vector<double>& ratios, double limit) {
  // Returns before judge_paired, which is thus never given an empty list.
  if (ratios.empty()) return "–";
  const PairedVerdict verdict = judge_paired(ratios, limit);
  std::string text = fixed(verdict.median, 3);
  if (verdict.range) {
    text += " [" + fixed(verdict.range->first, 3) + "–" +
            fixed(verdict.range->second, 3) + "]";
  }
  return text + mark(verdict.met);
}

}  // namespace

// Each workload takes one of three paths: packing, a loop baseline, or dividing, which is the
// rest. The first two end in `continue`, so the dividers' baselines are looked up only for the
// third.
std::string render_results(const Options& o, const Conditions& c,
                           const std::vector<Workload>& workloads,
                           const UsageRss& usage) {
  const bool use_median = by_median(o);
  const bool comparing = !o.compare_bin.empty();
  std::ostringstream md;
  machine_section(md, o, c);
  method_section(md, o, usage);

  // Nine columns, or ten when another build is compared. The heading, the rule and the rows
  // written in the loop each add the last cell under the same condition, and must go on matching.
  std::ostringstream targets;
  targets << "| workload | program ÷ floor (≤ 1.05) | the same, report to "
             "/dev/null | program ÷ floor + marks | ÷ dd loop (< 1) | ÷ stdio "
             "(< 1) | peak RSS over usage-only (≤ 256 KiB) | rerun ÷ floor, "
             "fresh files, paired median / ratio | rerun ÷ rm, then floor (≤ "
             "1.10), paired median / ratio |"
          << (comparing ? " ÷ compared, paired median / ratio |\n"
                          "|---|---|---|---|---|---|---|---|---|---|\n"
                        : "\n|---|---|---|---|---|---|---|---|---|\n");
  // Four columns, or six with a compared build, which adds both a wall time and a system time
  // cell.
  std::ostringstream pack_targets;
  pack_targets << "| workload | packer ÷ its baseline, paired median "
                  "[90 % range] / ratio | system time ÷ baseline's, paired "
                  "median [90 % range] | target |"
               << (comparing
                       ? " ÷ compared, paired median / ratio | system "
                         "time ÷ compared's |\n|---|---|---|---|---|---|\n"
                       : "\n|---|---|---|---|\n");
  for (const Workload& w : workloads) {
    // Not const, because the lambdas below read it with operator[]. That inserts an empty Summary
    // for an unknown name, so a name that may be absent is checked first, with sums.count or
    // contestant_named.
    Summaries sums = summaries_of(w);
    // Divides two summaries rather than pairing rounds: medians of 2.10 s and 2.00 s give 1.050.
    auto ratio = [&](const std::string& a, const std::string& b) {
      return use_median ? sums[a].wall_median / sums[b].wall_median
                        : sums[a].wall_min / sums[b].wall_min;
    };
    // "paired median / ratio", and whether the first meets `limit`; "–"
    // without the contestant `b`.
    auto paired = [&](const Contestant& a, const std::string& b, double limit) {
      const Contestant* other = contestant_named(w, b);
      if (other == nullptr) return std::string("–");
      // The two figures can differ. With times 2, 3, 4 against 2, 1, 4, the rounds' ratios are 1,
      // 3, 1 and their median is 1, while the ratio of the medians is 3 / 2 = 1.5.
      const double p = paired_median(a, *other);
      const std::string text = fixed(p, 3) + " / " + fixed(ratio(a.name, b), 3);
      // A limit of 0 asks for the figures without a verdict. Otherwise the paired median alone is
      // judged, and one equal to the limit is met.
      return limit > 0 ? text + mark(p <= limit) : text;
    };
    // w.pack_baseline must name a contestant of this workload, as the pointer found for it is
    // dereferenced below.
    if (w.packing) {
      md << table_head(w, {"÷ " + w.pack_baseline});
      for (const Contestant& k : w.contestants) {
        const double r = ratio(k.name, w.pack_baseline);
        md << table_row(k, sums[k.name], {fixed(r, 3)});
        // Baselines get a row in the workload's table but none among the targets.
        if (!k.is_program) continue;
        const double sys = sums[k.name].sys;
        // Both the wall time and the system time are held to the target.
        const Contestant& base = *contestant_named(w, w.pack_baseline);
        const std::vector<double> walls = paired_ratios(k, base);
        // Judged apart from the wall times against the same limit, so one row can show a wall time
        // met and a system time missed.
        const std::vector<double> syss = paired_ratios(k, base, &Sample::sys);
        pack_targets << "| " << w.id << " " << k.name << " | "
                     << with_interval(walls, w.pack_limit) << " / "
                     << fixed(ratio(k.name, w.pack_baseline), 3) << " | "
                     << with_interval(syss, w.pack_limit) << " | ÷ "
                     << w.pack_baseline << " ≤ " << fixed(w.pack_limit, 2)
                     << " |";
        if (comparing) {
          // Found by name alone. A program without such a rival gets a dash in both cells; with
          // one, neither cell carries a verdict, as no limit is set for it.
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
    // These workloads write their targets right under their own table, not into `targets`, which
    // is why `dividing` leaves them out at the end.
    if (!w.loop_baseline.empty()) {
      md << table_head(w, {"÷ " + w.loop_baseline});
      for (const Contestant& k : w.contestants) {
        md << table_row(k, sums[k.name],
                        {fixed(ratio(k.name, w.loop_baseline), 3)});
      }
      for (const Contestant& k : w.contestants) {
        if (!k.is_program) continue;
        // paired() accepts a value equal to its limit, so 0.999 stands for "< 1" here: a median of
        // exactly 1 misses, and so does 0.9995.
        md << "\nTarget: " << k.name << " ÷ " << w.loop_baseline
           << " < 1, paired median / ratio: "
           << paired(k, w.loop_baseline, 0.999) << "\n";
      }
      md << "\n";
      continue;
    }
    // "by median / by minimum", and whether the first meets `limit`.
    auto both = [&](const std::string& a, const std::string& b, double limit) {
      const double r = ratio(a, b);
      std::string text = fixed(r, 3);
      // Without medians `r` is already the ratio of the minimums, so a second figure would repeat
      // it. With them, 1.040 / 1.060 against a limit of 1.05 is met, because only the first
      // counts.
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
        // What the program needs beyond printing its usage: 1900 KiB against 1700 gives 200,
        // within the 256 allowed. at() throws for a program name that `usage` lacks.
        const long over = s.peak_rss_kib - usage.at(k.name);
        // The verdicts on this and the next ratio use the unrounded value and a strict < 1, so
        // 0.997 prints as 1.00 and is still met.
        const double to_dd = ratio(k.name, "dd loop");
        const double to_stdio = ratio(k.name, "stdio");
        // The cells follow the heading of `targets`. The floor with marks and the two rerun
        // baselines may be missing from a workload, which leaves a dash; the marks and fresh-files
        // cells carry no verdict.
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
  // The side streams hold their headings from the start, so their text is never empty and cannot
  // tell whether a row was added; the kinds of the workloads decide instead.
  const bool dividing = std::any_of(
      workloads.begin(), workloads.end(),
      [](const Workload& w) { return !w.packing && w.loop_baseline.empty(); });
  md << "## Targets\n\n"
     << (use_median ? "Time ratios by median, with the ratio of the "
                      "minimum times after the slash; after a paired "
                      "median, the ratio by median.\n\n"
                    : "Time ratios by minimum, also after a paired "
                      "median's slash.\n\n")
     << (dividing ? targets.str() : "");
  if (std::any_of(workloads.begin(), workloads.end(), packing)) {
    // The blank line keeps Markdown from reading the packers' table as further rows of the
    // dividers'.
    md << (dividing ? "\n" : "") << pack_targets.str();
  }
  return md.str();
}

}  // namespace bench
