#ifndef TYPE2_TRNPACK2_PROFILE_H_
#define TYPE2_TRNPACK2_PROFILE_H_

#include "packer/profile.h"

namespace type2 {

// TRNPACK2: rebuilds Type2 archives.
extern const packer::PackerProfile TRNPACK2_PROFILE;

}  // namespace type2

#endif  // TYPE2_TRNPACK2_PROFILE_H_
