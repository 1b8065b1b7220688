// Writes the fuzzers' seed archives: one per edge case of each format, into
// <dir>/type1/ and <dir>/type2/, where <dir> is the one argument. The
// harnesses' scratch directory holds the subdirectories D, out and out/D,
// so the names below that use them can succeed.

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/archive_builder.h"

namespace {

using testing_support::Bytes;
using testing_support::concat;
using testing_support::make_type1_archive;
using testing_support::make_type2_archive;
using testing_support::pattern_bytes;
using testing_support::type1_header;
using testing_support::type1_record;

using Seeds = std::vector<std::pair<std::string, Bytes>>;

// Each pair is a seed's file name and its bytes. Names must differ within a list and hold no
// slash, since write_all opens one file per name and truncates what an equal name wrote before.
Seeds type1_seeds() {
  Seeds s;
  s.push_back(
      {"three_entries", make_type1_archive({{"A.BIN", pattern_bytes(300, 1)},
                                            {"B.TXT", pattern_bytes(10, 2)},
                                            {"EMPTY", {}}})});
  s.push_back({"magic_lower_case", {'V', 'N', 'T', 'p', 'a', 'c', 'k', 1}});
  s.push_back({"magic_shifted", {'V', 'N', 'P', 'A', 'C', 'K', 0, 1}});
  s.push_back({"count_0", type1_header(0)});
  std::vector<testing_support::NamedEntry> many;
  // The sizes run from 0 to 6, so E0, E7, E14 and so on are empty entries among filled ones.
  for (uint32_t i = 0; i < 255; ++i) {
    many.push_back({"E" + std::to_string(i), pattern_bytes(i % 7, i)});
  }
  s.push_back({"count_255", make_type1_archive(many)});
  s.push_back({"name_8_letters", make_type1_archive({{"ABCDEFGH", {1, 2}}})});
  {
    // Offset 24 is the 8-byte header plus one 16-byte record, so the data starts right behind the
    // index.
    Bytes a = concat(type1_header(1), type1_record("AB", 2, 24));
    a[8 + 3] = 'X';  // after the 0 byte that ends the name
    s.push_back({"name_inner_zero", concat(a, {7, 8})});
  }
  s.push_back({"name_empty", concat(type1_header(1), type1_record("", 1, 24))});
  // The high word of a size comes first: 0x00011234 is stored as 01 00 34 12, which a plain
  // little-endian read would take for 0x12340001. The entry claims 70196 bytes, but 100 follow.
  s.push_back(
      {"size_word_order",
       concat(concat(type1_header(1), type1_record("BIG", 0x00011234, 24)),
              pattern_bytes(100, 3))});
  s.push_back(
      {"same_name_twice", make_type1_archive({{"SAME", pattern_bytes(3, 1)},
                                              {"SAME", pattern_bytes(4, 2)}})});
  // 0xFFFFFFF0 + 32 is 0x100000010, which 32 bits cut to 16: an end computed that way would seem
  // to lie inside the file.
  s.push_back({"end_wraps",
               concat(type1_header(1), type1_record("WRAP", 32, 0xFFFFFFF0))});
  s.push_back({"seven_bytes", {'V', 'N', 'T', 'P', 'A', 'C', 'K'}});
  s.push_back({"eight_bytes_count_2", type1_header(2)});
  {
    // Three records end the index at 8 + 3 * 16 = 56, and 8 data bytes make the file 64 long. HEAD
    // covers the start of the header, TAIL wants 60 to 70 and finds 4 bytes, and MID, listed after
    // it, fits exactly.
    Bytes a = concat(type1_header(3), type1_record("HEAD", 4, 0));
    a = concat(a, type1_record("TAIL", 10, 60));
    a = concat(a, type1_record("MID", 8, 56));
    s.push_back({"cut_short_then_whole", concat(a, pattern_bytes(8, 5))});
  }
  s.push_back({"empty_entry_past_end",
               concat(type1_header(1), type1_record("NIL", 0, 1000))});
  s.push_back({"offset_past_end",
               concat(type1_header(1), type1_record("GONE", 5, 1000))});
  for (const std::size_t n : {32768u, 32769u, 65536u, 65537u}) {
    s.push_back({"blocks_" + std::to_string(n),
                 make_type1_archive({{"BLOCKS", pattern_bytes(n, 9)}})});
  }
  // The index ends at 40. EARLY covers 40 to 70 and LATE 50 to 70, so they share 20 bytes, and the
  // record listed first starts later.
  s.push_back(
      {"overlapping_out_of_order",
       concat(concat(concat(type1_header(2), type1_record("LATE", 20, 50)),
                     type1_record("EARLY", 30, 40)),
              pattern_bytes(60, 4))});
  for (const char* name :
       {"..\\X", "/ABS", "\\ABS", "C:X", "D\\..\\X", "..", "D/../X"}) {
    // The seed is numbered by its place in the list, because the entry's own name can hold
    // slashes, which would break the path write_all builds.
    s.push_back(
        {std::string("refused_") + std::to_string(s.size()),
         make_type1_archive({{"OK", {1}}, {name, {2}}, {"LATER", {3}}})});
  }
  for (const char* name :
       {"D\\A.BMP", "D/A.BMP", "NO\\A.BMP", "OK\\", ".", "NO\\.", "D\\.",
        "D\\\\X", ".\\A.PAK", "A.PAK", "out", "D", "A..B", "OK\\X", ".\\X",
        "./X", ".A", "..A"}) {
    s.push_back(
        {std::string("path_") + std::to_string(s.size()),
         make_type1_archive({{"OK", {1}}, {name, {2}}, {"LATER", {3}}})});
  }
  // The divider stops at the middle name, so the file OK is the first OK's.
  for (const char* name : {"..\\X", "NO\\A.BMP", ""}) {
    s.push_back({std::string("stop_between_shared_") + std::to_string(s.size()),
                 make_type1_archive({{"OK", {1}}, {name, {2}}, {"OK", {3}}})});
  }
  // Code page 932 names: the second byte of ソ, 表 and 能 is a backslash's;
  // one lacks its trail byte, one has a lead byte before a dot, and one is
  // UTF-8 already.
  for (const char* name :
       {"\x83\x5C.BIN", "\x95\x5C\\\x83\x5C.B", "\x83\x5C..", "..\\\x83\x5C",
        "\x94\x5C\x97\xCD.DAT", "\xB1\xB2.TXT", "AB\x83", "\xE9.BIN",
        "\xE8\xA1\xA8.TXT", "D\\\x83\x7C"}) {
    s.push_back(
        {std::string("japanese_") + std::to_string(s.size()),
         make_type1_archive({{"OK", {1}}, {name, {2}}, {"LATER", {3}}})});
  }
  return s;
}

// A Type2 archive is a count byte, one 16-bit little-endian offset per entry, counted from the end
// of that table, and the data. No sizes are stored: an entry runs to the next one's start, the
// last to the end of the file.
Seeds type2_seeds() {
  Seeds s;
  s.push_back({"four_entries", make_type2_archive({pattern_bytes(100, 3),
                                                   pattern_bytes(2000, 4),
                                                   {},
                                                   pattern_bytes(500, 5)})});
  s.push_back({"empty", {}});
  s.push_back({"count_0_then_bytes", {0, 1, 2, 3}});
  s.push_back({"count_1", make_type2_archive({pattern_bytes(40, 1)})});
  std::vector<Bytes> many;
  for (uint32_t i = 0; i < 255; ++i) many.push_back(pattern_bytes(i % 5, i));
  s.push_back({"count_255", make_type2_archive(many)});
  s.push_back(
      {"equal_offsets",
       make_type2_archive({pattern_bytes(4, 1), {}, pattern_bytes(4, 2)})});
  // The offsets are 3 and 9 over 9 data bytes: the first three bytes belong to no entry, and the
  // last entry starts at the very end and is empty.
  s.push_back(
      {"first_offset_above_0", {2, 3, 0, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
  s.push_back({"table_only_zero_offsets", {3, 0, 0, 0, 0, 0, 0}});
  // Five entries need 10 table bytes, but 3 follow: one offset and half of the next.
  s.push_back({"table_cut_short", {5, 0x10, 0, 7}});
  s.push_back(
      {"decreasing_offsets", {2, 9, 0, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}});
  s.push_back({"empty_entry_past_end", {2, 0xFF, 0, 0xFF, 0, 1}});
  s.push_back({"last_start_past_end", {1, 0xFF, 0x00, 1, 2}});
  // The last entry starts at the largest offset there is: one byte more
  // before it no longer fits (fuzz/make_inputs.sh adds that edit).
  s.push_back({"offset_limit",
               make_type2_archive({pattern_bytes(65534, 6), pattern_bytes(1, 7),
                                   pattern_bytes(1, 8)})});
  // Only starts are bound to 16 bits, so a last entry can be longer than 65535 bytes.
  s.push_back(
      {"large_last_entry",
       make_type2_archive({pattern_bytes(10, 1), pattern_bytes(65537, 2)})});
  return s;
}

// Stops at the first file that fails, leaving those already written. Opening a stream makes no
// directories, so `dir` must exist beforehand.
bool write_all(const std::string& dir, const Seeds& seeds) {
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_seeds <dir>\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  // If the type1 seeds fail, the type2 ones are not tried. The exit status is 1 for that and 2 for
  // a wrong argument count.
  if (!write_all(dir + "/type1", type1_seeds()) ||
      !write_all(dir + "/type2", type2_seeds())) {
    std::fputs("make_seeds: cannot write (do type1/ and type2/ exist?)\n",
               stderr);
    return 1;
  }
  return 0;
}
