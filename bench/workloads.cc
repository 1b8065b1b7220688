#include "bench/workloads.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

namespace bench {
namespace {

namespace fs = std::filesystem;

std::string dd_loop_script() {
  return "while read -r n o s; do "
         "dd if=\"$1\" of=\"$2$n\" bs=32k skip=\"$o\" count=\"$s\" "
         "iflag=skip_bytes,count_bytes status=none || exit 1; "
         "done < \"$3\"";
}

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

// `archives` each into a folder of its own, made by the run: the README's
// shell loop, one mkdir and one divider process per archive, against one
// process for all of them (--into). Both reports go to the run's file.
Workload folder_each(const std::string& id, const std::string& title,
                     const std::vector<Archive>& archives, const Options& o) {
  Workload w{id, title, {}, true, 512};
  w.loop_baseline = "for loop";
  const std::string program =
      archives.front().type == 1 ? "TRNCUT1" : "TRNCUT2";
  const std::string bin = (o.bin / program).string();
  uint64_t bytes = 0;
  for (const Archive& a : archives) bytes += entry_bytes(a);
  const auto contestant = [&](const std::string& name) {
    Contestant c;
    c.name = name;
    c.dest = o.scratch / "out" / id / file_name_of(name);
    c.expect_bytes = bytes;
    return c;
  };
  Contestant loop = contestant("for loop");
  std::vector<std::string> loop_command = {
      "sh",
      "-c",
      "p=\"$1\"; d=\"$2\"; shift 2; for f in \"$@\"; do n=\"${f##*/}\"; "
      "mkdir -p \"$d/${n%.*}\" && \"$p\" \"$f\" \"$d/${n%.*}/\" || exit 1; "
      "done",
      "for-loop",
      bin,
      loop.dest.string()};
  Contestant into = contestant(program + " --into");
  into.is_program = true;
  std::vector<std::string> into_command = {bin, "--into", into.dest.string()};
  for (const Archive& a : archives) {
    loop_command.push_back(a.path.string());
    into_command.push_back(a.path.string());
  }
  loop.commands.push_back(std::move(loop_command));
  into.commands.push_back(std::move(into_command));
  w.contestants.push_back(std::move(loop));
  w.contestants.push_back(std::move(into));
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

// What the source directory of a rebuild holds.
enum class Sources {
  kDivided,       // every entry's file, as the divider wrote them
  kReplacedOnly,  // only the replaced entry's
};

// An in-place rebuild of each of `archives`, entry `replaced` taken from a
// file of other bytes, `grow` bytes longer than the entry, against the
// durable replacement by hand: `cp` of the archive to a temporary file,
// `sync` of that file, `mv` onto the archive. Each contestant works on copies
// of its own, made here beside its source directory, which every run
// replaces in place. kDivided divides each copy with the divider first, as
// users do before they edit, so that every entry's file is there. Before
// each run the replaced file gets other bytes than the archive now holds
// (the run before put the last ones in), outside the timed part: every run
// rebuilds with one file edited. With `grow` not a multiple of the page
// size, the entries after the replaced one move by other than whole pages.
Workload packing(const std::string& id, const std::string& title,
                 const std::vector<Archive>& archives, std::size_t replaced,
                 const Options& o, Sources held, uint64_t grow = 0) {
  Workload w{id, title, {}, false};
  w.packing = true;
  // Users divide, edit a few files and rebuild: every file is there, and
  // the rebuild reads them all.
  if (held == Sources::kDivided) w.pack_limit = 1.15;
  const std::string program =
      archives.front().type == 1 ? "TRNPACK1" : "TRNPACK2";
  const std::string divider =
      archives.front().type == 1 ? "TRNCUT1" : "TRNCUT2";
  struct Side {
    std::string name;
    fs::path bin;  // where its packer is; empty: by hand
  };
  std::vector<Side> sides = {{program, o.bin}, {kByHand, {}}};
  if (!o.compare_bin.empty()) {
    sides.push_back({program + kCompared, o.compare_bin});
  }
  // The copies and their source directories, made when the workload runs.
  struct Copy {
    fs::path archive;
    fs::path copy;
    fs::path sources;
  };
  std::vector<Copy> copies;
  for (const Side& side : sides) {
    Contestant c;
    c.name = side.name;
    c.is_program = side.name == program;
    c.dest = o.scratch / "out" / id / file_name_of(side.name);
    std::vector<fs::path> edited;
    for (const Archive& a : archives) {
      const fs::path copy = c.dest / a.path.filename();
      const fs::path sources = c.dest / (a.path.stem().string() + "-files");
      copies.push_back({a.path, copy, sources});
      const Entry& e = a.entries[replaced];
      if (held == Sources::kDivided) c.expect_bytes += entry_bytes(a) - e.size;
      edited.push_back(sources / e.name);
      if (!side.bin.empty()) {
        c.commands.push_back({(side.bin / program).string(), copy.string(),
                              sources.string() + "/", copy.string()});
      } else {
        c.commands.push_back(
            {"sh", "-c",
             "cp \"$1\" \"$1.tmp\" && sync \"$1.tmp\" && mv \"$1.tmp\" "
             "\"$1\"",
             "by-hand", copy.string()});
      }
      // A packer's archive grows by `grow`, rounded up as a Type1 packer
      // rounds the entries after it and the end; by hand it stays as it was.
      const uint64_t alignment = a.type == 1 ? type1_alignment(a) : 1;
      const uint64_t moved = (grow + alignment - 1) / alignment * alignment;
      c.expect_bytes += a.size + e.size + grow + (side.bin.empty() ? 0 : moved);
    }
    const uint64_t size = archives.front().entries[replaced].size + grow;
    c.before_run = [edited, size, seed = uint32_t{5}]() mutable {
      for (const fs::path& file : edited) write_pattern_file(file, size, seed);
      seed ^= 1;
    };
    w.contestants.push_back(std::move(c));
  }
  const std::string divide =
      held == Sources::kDivided ? (o.bin / divider).string() : std::string();
  w.set_up = [copies, divide] {
    for (const Copy& c : copies) {
      fs::create_directories(c.sources);
      fs::copy_file(c.archive, c.copy);
      if (!divide.empty()) {
        run_quietly({divide, c.copy.string(), c.sources.string() + "/"});
      }
    }
  };
  return w;
}

// P4: 255 records that share one entry of `entry` bytes, each file edited in
// its last byte, rebuilt into a new archive, against the same rebuild of an
// archive of 255 entries of that size that share nothing. Each file is
// compared with the shared bytes once, so sharing may cost at most 1.5 x.
Workload sharing(const Options& o, uint64_t entry) {
  Workload w{"P4",
             "255 records sharing one entry of " +
                 std::to_string(entry / 1024) +
                 " KiB, each file edited in its last byte",
             {},
             false};
  w.packing = true;
  w.pack_baseline = "TRNPACK1, nothing shared";
  w.pack_limit = 1.5;
  struct Side {
    std::string name;
    bool shared;
    fs::path bin;  // where its TRNPACK1 is
  };
  const std::string program = "TRNPACK1, shared";
  std::vector<Side> sides = {{program, true, o.bin},
                             {w.pack_baseline, false, o.bin}};
  if (!o.compare_bin.empty()) {
    sides.push_back({program + kCompared, true, o.compare_bin});
  }
  for (const Side& side : sides) {
    Contestant c;
    c.name = side.name;
    c.is_program = side.name == program;
    c.dest = o.scratch / "out" / "P4" / file_name_of(c.name);
    const fs::path files = c.dest / "files";
    fs::create_directories(c.dest);
    const Archive a = make_sharing(c.dest / "S.PAK", files, entry, side.shared);
    c.commands.push_back({(side.bin / "TRNPACK1").string(), a.path.string(),
                          files.string() + "/", (c.dest / "NEW.PAK").string()});
    // The archive, the files and the rebuild, which holds every file.
    c.expect_bytes = fs::file_size(a.path) + fs::file_size(a.list) +
                     2 * 255 * entry + (8 + 16 * 255);
    w.contestants.push_back(std::move(c));
  }
  return w;
}

// `a` divided over the files of a first run: every contestant writes over
// the same files, which the first run made; the floor once more on fresh
// files is what a rerun should cost.
Workload rerun(const std::string& id, const std::string& title,
               const Archive& a, const Options& o) {
  Workload w = single_archive(id, title, a, o);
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
  const fs::path shared = o.scratch / "out" / id;
  for (Contestant& c : w.contestants) {
    move_outputs(c, shared);
    c.expect_bytes = a.size + entry_bytes(a);
  }
  // Removing the old files frees their blocks, which costs what it costs
  // on the file system at hand: the floor after an `rm` of the old files,
  // timed together, is the least any remove-and-create rerun can take.
  Contestant removing = fresh;
  removing.name = "rm, then floor";
  move_outputs(removing, shared);
  removing.expect_bytes = a.size + entry_bytes(a);
  for (auto& command : removing.commands) {  // bench_floor TYPE ARCHIVE PREFIX
    command = {"sh",       "-c",       "rm -f -- \"$4\"*; exec \"$@\"",
               "rm-floor", command[0], command[1],
               command[2], command[3]};
  }
  fresh.name = "floor, fresh files";
  fresh.fresh_outputs = true;
  move_outputs(fresh, o.scratch / "out" / (id + "-fresh"));
  w.contestants.push_back(std::move(fresh));
  w.contestants.push_back(std::move(removing));
  return w;
}

}  // namespace

std::vector<Workload> make_workloads(const Archives& archives,
                                     const Options& o) {
  const std::string mib = std::to_string(o.size_mib) + " MiB";
  std::vector<Workload> workloads;
  workloads.push_back(
      single_archive("W1", "Type1 archive of " + mib + ", 255 equal entries",
                     archives.w1, o, true));
  workloads.push_back(single_archive(
      "W2", "Type1 archive of " + mib + ", 8 entries", archives.w2, o));
  workloads.push_back(single_archive(
      "W3", "Type1 archive of " + mib + ", 254 entries of 4 KiB and the rest",
      archives.w3, o));
  workloads.push_back(single_archive(
      "W4", "Type2 archive of " + mib + ", 254 entries of 256 B and the rest",
      archives.w4, o));
  workloads.push_back(many_archives(
      "W5",
      std::to_string(o.w5_archives) +
          " Type1 archives of 20 entries of 2 KiB, one after another",
      archives.w5, o));
  workloads.push_back(
      rerun("W6", "W1 again, over the files of a first run", archives.w1, o));

  const std::string named = std::to_string(archives.w7.size()) +
                            " Type1 archives of 255 entries of 4 KiB with ";
  workloads.push_back(many_archives(
      "W7", named + "Japanese names (code page 932), one after another",
      archives.w7, o));
  workloads.push_back(many_archives(
      "W8", named + "ASCII names of the same length, one after another",
      archives.w8, o));
  workloads.push_back(
      folder_each("W9",
                  "the " + std::to_string(o.w5_archives) +
                      " archives of W5, each into a folder of its own",
                  archives.w5, o));
  // The packing workloads copy their archives when they are made; only
  // those asked for are.
  if (is_wanted(o, "P1")) {
    workloads.push_back(
        packing("P1", "W1 divided, one file replaced, rebuilt in place",
                {archives.w1}, 127, o, Sources::kDivided));
  }
  if (is_wanted(o, "P2")) {
    workloads.push_back(
        packing("P2", "W4 divided, one file replaced, rebuilt in place",
                {archives.w4}, 100, o, Sources::kDivided));
  }
  if (is_wanted(o, "P3")) {
    Workload w = packing("P3",
                         "the " + std::to_string(o.w5_archives) +
                             " archives of W5 divided, one file of each "
                             "replaced, rebuilt in place",
                         archives.w5, 10, o, Sources::kDivided);
    w.touch_cap_mib = 512;
    workloads.push_back(std::move(w));
  }
  if (is_wanted(o, "P4")) {
    // An entry of 1/512 of --size (4 MiB at 2 GiB), so that the baseline's
    // 255 entries that share nothing come to about half of it.
    workloads.push_back(sharing(o, o.size_mib * kMiB / 512));
  }
  // P1 and P2 with the replacement 3 bytes longer: what follows it moves by
  // 3 bytes in W4 and by W1's alignment (8 at 1 and 2 GiB) in W1.
  if (is_wanted(o, "P5")) {
    workloads.push_back(packing("P5", "P1 with the replacement 3 bytes longer",
                                {archives.w1}, 127, o, Sources::kDivided, 3));
  }
  if (is_wanted(o, "P6")) {
    workloads.push_back(packing("P6", "P2 with the replacement 3 bytes longer",
                                {archives.w4}, 100, o, Sources::kDivided, 3));
  }
  // P1 with only the replaced file beside the archive: every other entry is
  // kept from it in runs, and nothing is compared. The difference to P1 is
  // what reading every file costs.
  if (is_wanted(o, "P7")) {
    workloads.push_back(
        packing("P7", "W1 rebuilt in place from the replaced file alone",
                {archives.w1}, 127, o, Sources::kReplacedOnly));
  }
  std::erase_if(workloads,
                [&](const Workload& w) { return !is_wanted(o, w.id); });
  return workloads;
}

}  // namespace bench
