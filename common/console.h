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

 protected:
  ~Console() = default;
};

// Collects the report in memory, for callers that check it.
class StringConsole final : public Console {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// printf-style formatting into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace common

#endif  // COMMON_CONSOLE_H_
