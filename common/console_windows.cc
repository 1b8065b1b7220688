// What the Windows programs show and take: the process's set-up, the
// command line, the standard output and the text a report shows.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/interrupts.h"
#include "common/platform.h"
#include "common/text_encoding.h"
#include "common/wide_text.h"
#include "common/window.h"

namespace common {

std::string with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void write_report(std::string_view text) {
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD put = 0;
    if (!::WriteFile(handle, text.data() + done,
                     static_cast<DWORD>(text.size() - done), &put, nullptr) ||
        put == 0) {
      // Nowhere left to report to; the files are the work, so the run goes on
      // without the report.
      return;
    }
    done += put;
  }
}

bool prepare_process() { return true; }

std::vector<std::string> argument_words(int /*argc*/, char** /*argv*/) {
  // argv holds the words in the ANSI code page, which loses every character
  // it lacks; the wide command line has them all.
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return {};
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(from_wide(words[i], CP_UTF8));
  ::LocalFree(words);
  return args;
}

char shown_separator() { return '\\'; }

std::string manual_place(std::string_view program) {
  return std::string(program) + ".txt, beside the program";
}

std::string shown_word(const std::string& word, const Console& console) {
  const std::string text = from_wide(wide_text(word), CP_ACP);
  return console.is_terminal() ? masked_controls(text) : text;
}

std::string shown_name_text(const std::string& text, const Console& console) {
  // Every such text came from a name that is code page 932, so none lacks
  // a character there.
  const std::string shown = from_wide(wide_text(text), 932);
  return console.is_terminal() ? masked_controls(shown) : shown;
}

std::optional<std::string> decode_entry_name(std::string_view name) {
  // The names are Shift-JIS whatever this Windows is set to; read in a
  // Western code page each byte of a pair would be a character of its own,
  // and a trail byte 5C a separator. The table, not the system's code page
  // 932, so that every Windows and every POSIX system reads a name alike.
  return code_page_932_to_utf8(name);
}

std::string shown_entry_name(std::string_view name, const Console& console) {
  return console.is_terminal() ? masked_controls(name) : std::string(name);
}

namespace {

// The character of the ANSI code page at the start of `text`.
ShownCharacter ansi_character(std::string_view text) {
  // A lead byte and its trail make one character, whose trail byte may look
  // like a control byte alone; a lead byte without a valid trail is tried
  // alone.
  const auto lead = static_cast<uint8_t>(text[0]);
  const bool pair = ::IsDBCSLeadByteEx(CP_ACP, lead) && text.size() > 1;
  for (std::size_t n = pair ? 2 : 1; n > 0; --n) {
    const std::wstring wide =
        to_wide(text.substr(0, n), CP_ACP, MB_ERR_INVALID_CHARS);
    if (wide.empty()) continue;
    return {n, std::any_of(wide.begin(), wide.end(), [](wchar_t c) {
              return is_control_character(static_cast<char32_t>(c));
            })};
  }
  return {};
}

}  // namespace

std::string masked_controls(std::string_view shown) {
  if (::GetACP() == CP_UTF8) return masked_controls_utf8(shown);
  return masked_characters(shown, ansi_character);
}

std::size_t shown_columns(std::string_view shown) {
  if (::GetACP() == CP_UTF8) return utf8_columns(shown);
  return shown.size();
}

namespace {

// The report's "\n" becomes the platform's "\r\n"; every other byte goes out
// as it is, entry names included.
class StandardOutput final : public Console {
 public:
  bool is_terminal() const override { return terminal_; }

  void write(std::string_view text) override {
    const std::string out = with_crlf(text);
    // An interrupt's notice is the report's last text: nothing follows it.
    const InterruptsHeld held;
    write_report(out);
    if (!out.empty()) set_report_line_open(out.back() != '\n');
  }

 private:
  // A console answers GetConsoleMode; a file, a pipe or nothing does not.
  static bool is_console() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  }
  const bool terminal_ = is_console();
};

}  // namespace

Console& standard_output() {
  static StandardOutput console;
  return console;
}

namespace {

// A console handle, not a file or a pipe it was redirected to.
bool is_console(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

ConsoleShare console_share() {
  DWORD ids[2] = {};
  // 0 without a console; a count above 2 still means "shared".
  const DWORD processes = ::GetConsoleProcessList(ids, 2);
  // A console made without a window has none; a hidden one is not visible.
  const HWND window = ::GetConsoleWindow();
  return {static_cast<unsigned>(processes), is_console(STD_INPUT_HANDLE),
          is_console(STD_OUTPUT_HANDLE),
          window != nullptr && ::IsWindowVisible(window) != FALSE};
}

void wait_for_key() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  // Keys pressed while the report ran were not meant as this answer.
  ::FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &got)) return;
    if (got == 1 && record.EventType == KEY_EVENT &&
        record.Event.KeyEvent.bKeyDown) {
      return;
    }
  }
}

}  // namespace common
