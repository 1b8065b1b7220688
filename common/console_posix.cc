// What the POSIX programs show and take: the process's set-up, the command
// line, the standard output and the text a report shows.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/interrupts.h"
#include "common/platform.h"
#include "common/text_encoding.h"
#include "common/window.h"

namespace common {

bool prepare_process() {
  ::signal(SIGXFSZ, SIG_IGN);
  // A reader that goes away takes the rest of the report with it, not the
  // run: the write fails with EPIPE and the division goes on.
  ::signal(SIGPIPE, SIG_IGN);
  // A standard descriptor that was closed would be handed to the archive or
  // to an output file, and the report would then be written into it.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // Each open takes `fd`, the lowest one free. Without /dev (a chroot or
    // a bare container) the root directory holds the place: opened
    // read-only, it can be neither read nor written, so what goes to that
    // descriptor still goes nowhere.
    if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) >= 0) continue;
    if (::open("/", O_RDONLY | O_DIRECTORY) >= 0) continue;
    return false;
  }
  return true;
}

std::vector<std::string> argument_words(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

char shown_separator() { return '/'; }

std::string manual_place(std::string_view program) {
  const std::string name(program);
  return "man " + name + "; on Windows " + name + ".txt, beside the program";
}

std::string shown_word(const std::string& word, const Console& console) {
  return console.is_terminal() ? masked_controls(word) : word;
}

std::string shown_name_text(const std::string& text, const Console& console) {
  return shown_word(text, console);
}

std::optional<std::string> decode_entry_name(std::string_view name) {
  // Code page 932 first, as Windows reads every name: a name that is also
  // valid UTF-8 (C3 BD is "ﾃｽ" there) gets the same file on both.
  std::optional<std::string> decoded = code_page_932_to_utf8(name);
  if (decoded) return decoded;
  return std::string(name);
}

std::string shown_entry_name(std::string_view name, const Console& console) {
  const std::string text = *decode_entry_name(name);
  return console.is_terminal() ? masked_controls(text) : text;
}

std::string masked_controls(std::string_view shown) {
  return masked_controls_utf8(shown);
}

std::size_t shown_columns(std::string_view shown) {
  return utf8_columns(shown);
}

namespace {

// Waits until standard output can take more. Returns false when it cannot
// be waited on; a descriptor in error counts as ready, so that the write
// after it reports the error.
bool wait_until_writable() {
  struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
  for (;;) {
    const int n = ::poll(&out, 1, -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

class StandardOutput final : public Console {
 public:
  bool is_terminal() const override { return terminal_; }

  void write(std::string_view text) override {
    if (text.empty()) return;
    // Until a write returns, an interrupt cannot tell how much of the text
    // went out: the line counts as open unless it ends either way.
    const bool ends_open = text.back() != '\n';
    if (ends_open) set_report_line_open(true);
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n =
          ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        set_report_line_open(text[done - 1] != '\n' ||
                             (done < text.size() && ends_open));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A non-blocking pipe that is full is not a failure: its reader is
      // slow, and every byte must still arrive, in order.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
          wait_until_writable()) {
        continue;
      }
      // The reader went away, the disk under a redirected report is full,
      // an I/O error: the report cannot be delivered, but the files are the
      // work, so the run goes on without it.
      return;
    }
  }

 private:
  // Asked once: where standard output goes does not change during a run.
  const bool terminal_ = ::isatty(STDOUT_FILENO) == 1;
};

}  // namespace

Console& standard_output() {
  static StandardOutput console;
  return console;
}

// A terminal window stays open after its program ends, so there is nothing
// to hold open.
ConsoleShare console_share() { return {}; }

void wait_for_key() {}

}  // namespace common
