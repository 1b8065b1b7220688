#include "lib/formats.h"

#include <cstdio>
#include <cstdlib>

// Each format's FOLDER::FORMAT, defined in its folder.
#define FORMAT(folder)                 \
  namespace folder {                   \
  extern const formats::Format FORMAT; \
  }
#include "formats/list.h"
#undef FORMAT

namespace formats {
namespace {

#define FORMAT(folder) &folder::FORMAT,
constexpr const Format* kFormats[] = {
#include "formats/list.h"
};
#undef FORMAT

}  // namespace

std::span<const Format* const> all() { return kFormats; }

const Format* find(std::string_view name) {
  for (const Format* format : kFormats) {
    if (format->name == name) return format;
  }
  return nullptr;
}

namespace {

// Every check of the table is this one: a name or profile it lacks is a
// fault of the build, never a format to guess.
[[noreturn]] void missing(const char* what, std::string_view name) {
  std::fprintf(stderr, "error: no format in the table has the %s %.*s\n", what,
               static_cast<int>(name.size()), name.data());
  std::abort();
}

}  // namespace

const Format& with_profile(const divider::DividerProfile& profile) {
  for (const Format* format : kFormats) {
    if (&format->divider == &profile) return *format;
  }
  missing("divider", profile.name);
}

const Format& with_profile(const packer::PackerProfile& profile) {
  for (const Format* format : kFormats) {
    if (&format->packer == &profile) return *format;
  }
  missing("packer", profile.name);
}

const Format& named(std::string_view name) {
  const Format* format = find(name);
  if (!format) missing("name", name);
  return *format;
}

}  // namespace formats
