#include "fuzz/mutator.h"

#include <algorithm>
#include <random>
#include <string_view>
#include <vector>

// libFuzzer defines this function but ships no header for it, so it is declared by hand.
extern "C" std::size_t LLVMFuzzerMutate(uint8_t* data, std::size_t size,
                                        std::size_t max_size);

namespace fuzz {
namespace {

using Rng = std::mt19937;

// Gives a number from 0 to n - 1. For n of 0 it gives 0, which avoids a modulo by zero.
uint32_t pick(Rng& rng, uint32_t n) {
  return n == 0 ? 0 : static_cast<uint32_t>(rng() % n);
}

// An input while it is edited, with its fields found.
struct Input {
  std::vector<uint8_t> bytes;
  // put keeps to this limit; mutate_replacements can exceed it, which is why mutate_fields trims
  // at the end.
  std::size_t max_size;
  std::size_t archive = 0;  // where the archive starts

  // Reading past the end gives the same 0 that put would fill in, so a field reads alike before
  // and after the input grows.
  uint8_t at(std::size_t i) const { return i < bytes.size() ? bytes[i] : 0; }
  // Writes a byte, growing the input with zeros to reach it; false when
  // that would pass max_size.
  bool put(std::size_t i, uint8_t b) {
    // A refused byte leaves the input as it was, so a wider field that crosses the limit is
    // written only in part.
    if (i >= max_size) return false;
    if (i >= bytes.size()) bytes.resize(i + 1, 0);
    bytes[i] = b;
    return true;
  }
  // Bits above the low 16 are dropped: 65537 is stored as 1.
  void put16(std::size_t i, uint32_t v) {
    put(i, static_cast<uint8_t>(v & 0xFF));
    put(i + 1, static_cast<uint8_t>(v >> 8 & 0xFF));
  }
  // A Type1 field: two little-endian words, the high word first.
  uint32_t get32(std::size_t i) const {
    // The bytes 01 00 34 12 give 0x00010000 from the first word and 0x1234 from the second,
    // together 0x00011234.
    return uint32_t{at(i + 2)} | uint32_t{at(i + 3)} << 8 |
           uint32_t{at(i)} << 16 | uint32_t{at(i + 1)} << 24;
  }
  void put32(std::size_t i, uint32_t v) {
    put16(i, v >> 16);
    put16(i + 2, v & 0xFFFF);
  }
  std::size_t archive_size() const {
    return bytes.size() > archive ? bytes.size() - archive : 0;
  }
};

// Sizes and lengths on either side of the copy's 32 KiB blocks and of what
// 16 bits hold.
uint32_t interesting_size(Rng& rng) {
  static const uint32_t sizes[] = {0,     1,     2,     7,     32767, 32768,
                                   32769, 65535, 65536, 65537, 40000};
  return sizes[pick(rng, std::size(sizes))];
}

// The bytes of the replacements' header (fuzz/pack_check.h) before the
// first replacement: the first byte, and the stop's when bit 5 asks for it.
std::size_t replacements_lead(uint8_t first) { return (first & 0x20) ? 2 : 1; }

void mutate_replacements(Input& in, std::size_t header, Rng& rng) {
  if (in.bytes.size() <= header) in.bytes.resize(header + 1, 0);
  const uint8_t first = in.at(header);
  const uint32_t count = uint32_t{first} % 4;
  const std::size_t lead = replacements_lead(first);
  if (count == 0 || pick(rng, 4) == 0) {
    // Another count, which of them are a user's steps, and whether the
    // division stopped, the archive staying where it is: entries are added
    // or taken away at the header's end.
    const std::size_t now = pick(rng, 4);
    const uint8_t flags =
        pick(rng, 2)
            ? static_cast<uint8_t>(first & 0x3C)
            : static_cast<uint8_t>(rng() & (pick(rng, 2) ? 0x3C : 0x1C));
    std::vector<uint8_t> head(in.bytes.begin(),
                              in.bytes.begin() + static_cast<long>(header));
    head.push_back(static_cast<uint8_t>(now | flags));
    if (flags & 0x20) {
      head.push_back(lead == 2 && pick(rng, 2) ? in.at(header + 1)
                                               : static_cast<uint8_t>(rng()));
    }
    for (std::size_t i = 0; i < 3 * now; ++i) {
      head.push_back(i < 3 * count ? in.at(header + lead + i)
                                   : static_cast<uint8_t>(rng()));
    }
    if (in.archive < in.bytes.size()) {
      head.insert(head.end(), in.bytes.begin() + static_cast<long>(in.archive),
                  in.bytes.end());
    }
    in.bytes = std::move(head);
    return;
  }
  const uint32_t j = pick(rng, count);
  const std::size_t r = header + lead + 3 * j;
  switch (pick(rng, 4)) {
    case 0:  // another file, or the same one another way
      in.put(r, static_cast<uint8_t>(pick(rng, 8) | (rng() & 0xC0)));
      break;
    case 1:  // an edit becomes a user's step, or back
      in.put(header, static_cast<uint8_t>(first ^ (4u << j)));
      break;
    case 2:
      in.put16(r + 1, interesting_size(rng));
      break;
    default:
      in.put16(r + 1, pick(rng, 5000));
      break;
  }
}

// Names that lead to one file, into a directory, out of the destination, or
// hold a Japanese character whose second byte is a backslash.
const std::string_view kNames[] = {
    "A",  "B.TXT", "ABCDEFGH", ".\\A",   "D\\A",     "D\\..\\A",   "..\\A",
    "C:", "\\A",   "/A",       "out\\D", "\x95\x5C", "\x83\x5C.B", ".",
    "",   "D",     "a",        "A\\",    "D/A",      "..",         ":"};

void mutate_type1(Input& in, Rng& rng) {
  const std::size_t a = in.archive;
  uint32_t count = in.at(a + 7);
  // Without a record there is no field to edit, so a count of 0 always leads here.
  if (count == 0 || pick(rng, 8) == 0) {
    in.put(a + 3, 'P');
    in.put(a + 4, 'A');
    in.put(a + 5, 'C');
    in.put(a + 6, 'K');
    // A count of 255 would become 256, which the cap below keeps from turning into 0 when cast to
    // a byte.
    count = std::max<uint32_t>(1, pick(rng, 2) ? count + 1 : pick(rng, 12));
    in.put(a + 7, static_cast<uint8_t>(std::min<uint32_t>(count, 255)));
    return;
  }
  const std::size_t index_end = 8 + 16 * std::size_t{count};
  // Positions in the input include the archive's start, while index_end, like the stored offsets,
  // counts from the archive itself. Both picks may land on the same record.
  const std::size_t rec = a + 8 + 16 * pick(rng, count);
  const std::size_t other = a + 8 + 16 * pick(rng, count);
  switch (pick(rng, 3)) {
    case 0: {  // the name
      if (pick(rng, 4) == 0) {
        for (std::size_t i = 0; i < 8; ++i) in.put(rec + i, in.at(other + i));
        break;
      }
      const std::string_view name = kNames[pick(rng, std::size(kNames))];
      for (std::size_t i = 0; i < 8; ++i) {
        in.put(rec + i, i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
      }
      break;
    }
    case 1: {  // the size
      // The steps by one wrap at 32 bits, so a size of 0 can become 0xFFFFFFFF.
      const uint32_t choices[] = {interesting_size(rng), in.get32(other + 8),
                                  in.get32(rec + 8) + 1, in.get32(rec + 8) - 1,
                                  pick(rng, 300)};
      in.put32(rec + 8, choices[pick(rng, std::size(choices))]);
      break;
    }
    default: {  // the offset
      const uint32_t off = in.get32(other + 12);
      const uint32_t alignment = 1u << pick(rng, 13);
      // Among these is the first byte after the other entry's data, and its start rounded up to a
      // power of two from 1 to 4096: a start of 100 with alignment 16 gives 112, and 114 for the
      // variant just off it.
      const uint32_t choices[] = {
          0,
          static_cast<uint32_t>(index_end),
          static_cast<uint32_t>(in.archive_size()),
          off,
          off + in.get32(other + 8),
          (off + alignment - 1) / alignment * alignment,
          (off + alignment - 1) / alignment * alignment + 2,
          0xFFFFFFFF,
          0xFFFFFFF0,
          pick(rng, static_cast<uint32_t>(in.archive_size()) + 64)};
      const uint32_t offset = choices[pick(rng, std::size(choices))];
      in.put32(rec + 12, offset);
      if (pick(rng, 3) == 0) in.put32(other + 12, offset);  // shared records
      break;
    }
  }
}

void mutate_type2(Input& in, Rng& rng) {
  const std::size_t a = in.archive;
  const uint32_t count = in.at(a);
  if (count == 0 || pick(rng, 8) == 0) {
    in.put(a, static_cast<uint8_t>(pick(rng, 2) ? count + 1 : pick(rng, 120)));
    return;
  }
  const std::size_t slot = a + 1 + 2 * pick(rng, count);
  // The first slot, at a + 1, has no predecessor and counts from 0. Repeating the previous offset
  // makes the entry before this one empty; a smaller value makes the table run backwards.
  const uint32_t previous =
      slot >= a + 3 ? in.at(slot - 2) | uint32_t{in.at(slot - 1)} << 8 : 0;
  const uint32_t choices[] = {0,
                              previous,
                              previous + 1,
                              previous + interesting_size(rng),
                              static_cast<uint32_t>(in.archive_size()),
                              65535,
                              32768,
                              pick(rng, 65536)};
  in.put16(slot, choices[pick(rng, std::size(choices))] & 0xFFFF);
}

}  // namespace

std::size_t mutate_fields(const InputShape& shape, uint8_t* data,
                          std::size_t size, std::size_t max_size,
                          unsigned int seed) {
  Rng rng(seed);
  if (pick(rng, 3) == 0 || max_size < shape.plan + 16) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  Input in{std::vector<uint8_t>(data, data + size), max_size, shape.plan};
  if (shape.replacements) {
    const uint8_t first = in.at(shape.plan);
    in.archive += replacements_lead(first) + 3 * (std::size_t{first} % 4);
  }
  const uint32_t what = pick(rng, 10);
  if (shape.plan > 0 && what == 0) {
    in.put(0, static_cast<uint8_t>(rng()));
    in.put(1, static_cast<uint8_t>(pick(rng, 4) ? pick(rng, 6) : rng()));
    in.put(2, static_cast<uint8_t>(rng()));
  } else if (shape.replacements && what < 3) {
    mutate_replacements(in, shape.plan, rng);
  } else if (shape.type1) {
    mutate_type1(in, rng);
  } else {
    mutate_type2(in, rng);
  }
  if (in.bytes.size() > max_size) in.bytes.resize(max_size);
  std::copy(in.bytes.begin(), in.bytes.end(), data);
  return in.bytes.size();
}

}  // namespace fuzz
