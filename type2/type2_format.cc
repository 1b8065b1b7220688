#include "formats/format.h"
#include "type2/trncut2_profile.h"
#include "type2/trnpack2_profile.h"
#include "type2/type2_reader.h"

namespace type2 {
namespace {

constexpr const common::FormatFaultKind* kFaultKinds[] = {&NOT_TYPE2,
                                                          &TABLE_CUT_SHORT};

// Type2 has no magic: a file whose table its reader rejects is taken for
// none of its archives.
bool rejected(const common::Fault&) { return true; }

}  // namespace

extern const formats::Format FORMAT;
const formats::Format FORMAT = {
    "type2", "Type2", TRNCUT2_PROFILE, TRNPACK2_PROFILE, kFaultKinds, rejected,
};

}  // namespace type2
