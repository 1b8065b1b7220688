#ifndef TYPE1_TRNCUT1_PROFILE_H_
#define TYPE1_TRNCUT1_PROFILE_H_

#include "divider/profile.h"

namespace type1 {

// TRNCUT1: divides Type1 archives.
extern const divider::DividerProfile TRNCUT1_PROFILE;

}  // namespace type1

#endif  // TYPE1_TRNCUT1_PROFILE_H_
