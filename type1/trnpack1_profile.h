#ifndef TYPE1_TRNPACK1_PROFILE_H_
#define TYPE1_TRNPACK1_PROFILE_H_

#include "packer/profile.h"

namespace type1 {

// TRNPACK1: rebuilds Type1 archives.
extern const packer::PackerProfile TRNPACK1_PROFILE;

}  // namespace type1

#endif  // TYPE1_TRNPACK1_PROFILE_H_
