// Writes the sample archives that ship in samples/: a Type1 archive DATA.PAK
// and a Type2 archive VOICE.DAT, into the directory given as the one
// argument. The output is the same on every run.

#include <cstdio>
#include <fstream>
#include <string>

#include "testing/archive_builder.h"

namespace {

using testing_support::Bytes;

bool write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_samples <dir>\n", stderr);
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  using testing_support::pattern_bytes;

  const Bytes data_pak = testing_support::make_type1_archive({
      {"LOGO.BMP", pattern_bytes(70000, 1)},
      {"MAP.DAT", pattern_bytes(40000, 2)},
      {"TEXT.TXT", text("Welcome, traveller.\r\nThe gate opens at dawn.\r\n")},
      {"EMPTY", {}},
  });
  const Bytes voice_dat = testing_support::make_type2_archive({
      pattern_bytes(1000, 3),
      pattern_bytes(20000, 4),
      {},
      pattern_bytes(50000, 5),
  });
  if (!write_file(dir + "DATA.PAK", data_pak) ||
      !write_file(dir + "VOICE.DAT", voice_dat)) {
    std::fputs("make_samples: cannot write\n", stderr);
    return 1;
  }
  return 0;
}
