#ifndef COMMON_CONSOLE_H_
#define COMMON_CONSOLE_H_

#include <string>
#include <string_view>

namespace common {

// Where a run's report goes. write() delivers its text before it returns, so
// a progress mark is on the console while its entry is still being copied.
// Text uses "\n" for the line end; a console that needs another line end
// translates it.
class Console {
 public:
  virtual void write(std::string_view text) = 0;

  // True when the text goes to a terminal (a console on Windows), which
  // acts on control characters instead of showing them: names are then
  // shown with those masked (shown_entry_name).
  virtual bool is_terminal() const { return false; }

 protected:
  ~Console() = default;
};

// Collects the report in memory, for callers that check it; it stands for a
// terminal when made with `terminal` true.
class StringConsole final : public Console {
 public:
  explicit StringConsole(bool terminal = false) : terminal_(terminal) {}
  void write(std::string_view text) override { text_.append(text); }
  bool is_terminal() const override { return terminal_; }
  const std::string& text() const { return text_; }

 private:
  bool terminal_;
  std::string text_;
};

}  // namespace common

#endif  // COMMON_CONSOLE_H_
