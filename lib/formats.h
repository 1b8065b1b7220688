#ifndef LIB_FORMATS_H_
#define LIB_FORMATS_H_

// The one table of formats, made from formats/list.h: what the library, the
// programs' command line, the Python module and the fuzzing look a format
// up in.

#include <span>
#include <string_view>

#include "formats/format.h"

namespace formats {

// Every format, in the order a file opened without a format is tried.
std::span<const Format* const> all();

// The format called `name`, or nullptr when none is.
const Format* find(std::string_view name);

// The format called `name`; ends the process, saying so, when none is.
const Format& named(std::string_view name);

// The format whose divider, or packer, is `profile`: a program's run is
// handed a format's profile, and asks the library for that format. Ends the
// process, saying so, when no format of the table has it.
const Format& with_profile(const divider::DividerProfile& profile);
const Format& with_profile(const packer::PackerProfile& profile);

}  // namespace formats

#endif  // LIB_FORMATS_H_
