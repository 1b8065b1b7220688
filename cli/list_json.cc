/*
 * Prints an archive's listing as JSON Lines. The library opens and lists the archive into a report
 * that drops its text, while the notes, subdirectories and unfinished files are gathered in a
 * Listing; that and the archive's entries are then formatted, the archive's line first. Names and
 * messages pass through json_text, which keeps the output valid UTF-8 whatever bytes they hold,
 * and raw names go out as hex.
 */
#include "cli/list_json.h"

#include <optional>
#include <string_view>
#include <vector>

#include "cli/program_report.h"
#include "common/fault.h"
#include "common/platform.h"
#include "common/string_printf.h"
#include "file_divider/file_divider.h"
#include "lib/formats.h"

namespace cli {

namespace {

// The text report, which this form replaces: names shown as a file would
// take them (unmasked), the text itself dropped.
class UnshownReport final : public file_divider::Report,
                            public common::Console {
 public:
  void write(std::string_view) override {}
};

// The length of the UTF-8 sequence at `text[i]`, or 0 where none is.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned char lead = byte(i);
  // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin an overlong form, so
  // none of them is a lead.
  std::size_t n = lead < 0x80                   ? 1
                  : lead >= 0xC2 && lead < 0xE0 ? 2
                  : lead >= 0xE0 && lead < 0xF0 ? 3
                  : lead >= 0xF0 && lead < 0xF5 ? 4
                                                : 0;
  // Must come before the reads at i + k, which would otherwise pass the end: E3 81 82 gives 3, but
  // E3 81 at the end of the text gives 0.
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // Overlong three- and four-byte forms, surrogates and past U+10FFFF.
  if ((lead == 0xE0 && byte(i + 1) < 0xA0) ||
      (lead == 0xED && byte(i + 1) >= 0xA0) ||
      (lead == 0xF0 && byte(i + 1) < 0x90) ||
      (lead == 0xF4 && byte(i + 1) >= 0x90)) {
    return 0;
  }
  return n;
}

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t n = utf8_length(text, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += common::string_printf("\\u%04x", static_cast<unsigned char>(c));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out + "\"";
}

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += json_text(items[i]);
  }
  return out + "]";
}

std::string hex_of(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Without the cast a negative char would be sign-extended, and 0x8A would print as ffffff8a
    // instead of 8a.
    out += common::string_printf("%02x", static_cast<unsigned char>(c));
  }
  return out;
}

}  // namespace

bool is_json_list_request(std::span<const std::string> args) {
  // The count is tested first, so the indexing is in range; callers rely on it too when they take
  // the archive from args[2].
  return args.size() == 3 && args[0] == "--list" && args[1] == "--json" &&
         !common::path_exists(args[0]) && !common::path_exists(args[1]);
}

int list_json(const divider::DividerProfile& profile,
              const std::string& archive, common::Console& console) {
  // The text listing is the one judgement of every note; this only gives
  // what it says another form.
  UnshownReport report;
  file_divider::Options options;
  // `report` is declared before `opened`, so it outlives the archive opened with this pointer to
  // it.
  options.report = &report;
  file_divider::Opened opened =
      file_divider::open(archive, formats::with_profile(profile).name, options);
  if (!opened.archive) {
    console.write("{\"error\": " + json_text(opened.error->message) + "}\n");
    return file_divider::exit_status(*opened.error);
  }
  file_divider::Archive::Listing listing;
  // Runs before anything is printed, since the first line already needs the cut_short result and
  // the lists filled here.
  const bool cut_short = opened.archive->list(report, listing);
  const std::vector<file_divider::Entry>& entries = opened.archive->entries();

  // The casts make each number fit %lu whatever the width of its own type; the strings behind
  // c_str() are temporaries that live until the whole statement ends.
  console.write(common::string_printf(
      "{\"archive\": %s, \"format\": \"%s\", \"size\": %lu, \"count\": %lu, "
      "\"subdirectories\": %s, \"unfinished_files\": %s, \"cut_short\": "
      "%s}\n",
      json_text(common::shown_word(archive, report)).c_str(),
      opened.archive->format().c_str(),
      static_cast<unsigned long>(opened.archive->size()),
      static_cast<unsigned long>(entries.size()),
      json_list(listing.subdirectories).c_str(),
      json_list(listing.unfinished_files).c_str(),
      cut_short ? "true" : "false"));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const file_divider::Entry& e = entries[i];
    // listing.notes runs parallel to the entries, so one index serves both. A missing output path
    // becomes a bare null, while a present one brings its own quotes from json_text.
    console.write(common::string_printf(
        "{\"index\": %lu, \"ordinal\": %lu, \"raw_name\": \"%s\", \"name\": "
        "%s, \"offset\": %lu, \"size\": %lu, \"held\": %lu, \"cut_short\": "
        "%s, \"path\": %s, \"notes\": %s}\n",
        static_cast<unsigned long>(i), static_cast<unsigned long>(i + 1),
        hex_of(e.raw_name).c_str(), json_text(e.name).c_str(),
        static_cast<unsigned long>(e.offset),
        static_cast<unsigned long>(e.size), static_cast<unsigned long>(e.held),
        e.cut_short ? "true" : "false",
        e.output_path ? json_text(*e.output_path).c_str() : "null",
        json_list(listing.notes[i]).c_str()));
  }
  return cut_short ? common::EXIT_CUT_SHORT : common::EXIT_COMPLETE;
}

}  // namespace cli
