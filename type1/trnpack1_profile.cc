/*
 * Joins TRNPACK1's texts to the Type1 layout planner in one constant.
 */
#include "type1/trnpack1_profile.h"

#include "type1/type1_layout.h"

namespace type1 {

// The tests compare banner and usage text exactly.
const packer::PackerProfile TRNPACK1_PROFILE = {
    "TRNPACK1",
    "VANTORIA Type1 File Packer\n",
    "usage: TRNPACK1 <archive> <source_dir> <new_archive>\n",
    plan_type1_layout,
};

}  // namespace type1
