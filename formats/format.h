#ifndef FORMATS_FORMAT_H_
#define FORMATS_FORMAT_H_

#include <span>
#include <string_view>

#include "common/fault.h"
#include "divider/profile.h"
#include "packer/profile.h"

namespace formats {

// Everything the library, the programs, the Python module and the fuzzing
// know of one format. Its folder defines it as FOLDER::FORMAT, and one line
// of formats/list.h lists it.
struct Format {
  // The library's and the Python module's word for it ("type1").
  std::string_view name;
  // Its name in messages ("Type1"): "neither a Type1 nor a Type2 archive".
  std::string_view title;
  // Its divider's words and reader, its packer's words and layout.
  const divider::DividerProfile& divider;
  const packer::PackerProfile& packer;
  // Every kind of fault its reader returns as Fault::Kind::kFormat.
  std::span<const common::FormatFaultKind* const> fault_kinds;
  // How a file is recognised as this format when none is named: true when
  // `fault`, from its reader, says no more than that the file is not of
  // this format, so that the next format is tried; false when the file is
  // this format, damaged.
  bool (*is_other_format)(const common::Fault& fault);
};

}  // namespace formats

#endif  // FORMATS_FORMAT_H_
