#include "formats/format.h"
#include "type1/trncut1_profile.h"
#include "type1/trnpack1_profile.h"
#include "type1/type1_reader.h"

namespace type1 {
namespace {

constexpr const common::FormatFaultKind* kFaultKinds[] = {&NOT_PACK};

// Without the magic a file is some other format; with it, a Type1 archive.
bool lacks_magic(const common::Fault& fault) {
  return fault.format_kind == &NOT_PACK;
}

}  // namespace

extern const formats::Format FORMAT;
const formats::Format FORMAT = {
    "type1",          "Type1",     TRNCUT1_PROFILE,
    TRNPACK1_PROFILE, kFaultKinds, lacks_magic,
};

}  // namespace type1
