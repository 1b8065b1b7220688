/*
 * Gives tests a directory of their own that goes when its object does, whole-file reads and
 * writes, sorted listings of what a run left, and a way to run a program and capture its output.
 * The helpers share no state beyond the file system. Listing feeds reading: files_except reads
 * what list_files finds, and run_program keeps its captures in a ScratchDir until it has read them
 * back.
 */
#include "testing/scratch.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "testing/scratch_platform.h"

namespace testing_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const fs::path& parent)
    : path_(make_unique_directory(parent)) {}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // With an error code, a failed removal leaves files behind instead of throwing out of the
  // destructor.
  fs::remove_all(path_, ec);
}

fs::path ScratchDir::operator/(const std::string& name) const {
  return path_ / path_from_text(name);
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Straight into the vector, in growing blocks: the cut-archive sweeps read
  // tens of thousands of files, also in unoptimised sanitizer builds.
  Bytes bytes;
  while (in) {
    const std::size_t have = bytes.size();
    // The block equals what is already held, so the buffer doubles: 4096, 8192, 16384. A 5000-byte
    // file takes two reads, the second yielding 904 bytes; that short read ends the loop.
    const std::size_t block = std::max<std::size_t>(have, 4096);
    bytes.resize(have + block);
    in.read(reinterpret_cast<char*>(bytes.data() + have),
            static_cast<std::streamsize>(block));
    bytes.resize(have + static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

std::string make_deep_directory(const fs::path& root, std::size_t length) {
  std::string path;
  while (length - path.size() > 201) path += std::string(200, 'd') + "/";
  // Between 1 and 201 characters remain here for any nonzero length, so the path is exactly that
  // long: 450 gives components of 200, 200 and 48 and two slashes.
  path += std::string(length - path.size(), 'd');
  fs::create_directories(root / path);
  return path;
}

std::vector<std::string> list_files(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      names.push_back(e.path().lexically_relative(root).generic_string());
    }
  }
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, Bytes> files_except(const fs::path& root,
                                          const std::string& except) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : list_files(root)) {
    if (name != except) files[name] = read_file(root / name);
  }
  return files;
}

std::vector<fs::path> hidden_outputs(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code error;
  // A directory that cannot be opened gives an empty list.
  for (const auto& e : fs::directory_iterator(dir, error)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".TRNCUT-") && name.ends_with(".tmp")) {
      found.push_back(e.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

ProgramResult run_program(const std::string& program,
                          const std::vector<std::string>& args,
                          const fs::path& cwd,
                          const std::function<void()>& in_child) {
  ScratchDir io;
  ProgramResult result;
  result.status = run_redirected(program, args, cwd, io / "stdout",
                                 io / "stderr", in_child);
  result.out = slurp(io / "stdout");
  result.err = slurp(io / "stderr");
  return result;
}

}  // namespace testing_support
