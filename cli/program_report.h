#ifndef CLI_PROGRAM_REPORT_H_
#define CLI_PROGRAM_REPORT_H_

// What a program's run hands the library: its console as the report.

#include <string_view>

#include "common/console.h"
#include "file_divider/file_divider.h"

namespace cli {

// The report of a program's run, on its console.
class ConsoleReport final : public file_divider::Report {
 public:
  explicit ConsoleReport(common::Console& console) : console_(console) {}
  void write(std::string_view text) override { console_.write(text); }
  bool is_terminal() const override { return console_.is_terminal(); }

 private:
  common::Console& console_;
};

}  // namespace cli

#endif  // CLI_PROGRAM_REPORT_H_
