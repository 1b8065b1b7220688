/*
 * Turns the command line into Options and holds the helpers the driver shares. Ranges are checked
 * after the whole line is read, so the order of the options does not matter.
 */
#include "bench/options.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace bench {

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "bench: " << why << "\n";
  std::exit(1);
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep") {
      o.keep = true;
      continue;
    }
    if (arg == "--drop-caches") {
      o.drop_caches = true;
      continue;
    }
    // Every option from here on takes a value, so an unknown word at the very end is reported as a
    // missing value.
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
  // 4095 MiB is 4,293,918,720 bytes, just under 2^32, so the offsets and sizes in Type1 records
  // still fit in 32 bits.
  if (o.size_mib < 4 || o.size_mib > 4095) fail("--size must be 4 to 4095");
  if (o.runs < 1 || o.w5_archives < 1) fail("--runs and --w5-archives >= 1");
  return o;
}

std::string fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

bool is_wanted(const Options& o, const std::string& id) {
  // Commas on both sides make only whole ids match: "W1" is not found in "W10,W5".
  return o.only.empty() ||
         ("," + o.only + ",").find("," + id + ",") != std::string::npos;
}

}  // namespace bench
