#ifndef TYPE2_TRNCUT2_PROFILE_H_
#define TYPE2_TRNCUT2_PROFILE_H_

#include "divider/profile.h"

namespace type2 {

// TRNCUT2: divides Type2 archives.
extern const divider::DividerProfile TRNCUT2_PROFILE;

}  // namespace type2

#endif  // TYPE2_TRNCUT2_PROFILE_H_
