/*
 * Turns a fault into its message line and tells which kinds count as fatal.
 */
#include "divider/fault.h"

#include "divider/console.h"

namespace divider {

std::string describe(const Fault& fault) {
  const char* subject = fault.subject.c_str();
  switch (fault.kind) {
    case Fault::Kind::kCannotOpen:
      return format("error: can't open %s\n", subject);
    case Fault::Kind::kTooLarge:
      return format("error: %s is 4 GiB or larger\n", subject);
    case Fault::Kind::kNotPack:
      return "not PACK format.\n";
    case Fault::Kind::kCannotWrite:
      return format("error: can't write %s\n", subject);
    case Fault::Kind::kCutShort:
      // The casts match %lu, which needs unsigned long whatever the width of the fields.
      return format("error: %s is cut short (%lu of %lu bytes)\n", subject,
                    static_cast<unsigned long>(fault.written),
                    static_cast<unsigned long>(fault.size));
  }
  return {};
}

// Tests for the one exception, so a kind added later is fatal unless it is excluded here.
bool is_fatal(const Fault& fault) {
  return fault.kind != Fault::Kind::kCutShort;
}

}  // namespace divider
