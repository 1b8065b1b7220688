/*
 * Ties TRNPACK2's name, banner and usage line to plan_type2_layout, which plans the rebuilt
 * archive.
 */
#include "type2/trnpack2_profile.h"

#include "type2/type2_layout.h"

namespace type2 {

const packer::PackerProfile TRNPACK2_PROFILE = {
    "TRNPACK2",
    "VANTORIA Type2 File Packer\n",
    "usage: TRNPACK2 <archive> <source_dir> <new_archive>\n",
    plan_type2_layout,
};

}  // namespace type2
