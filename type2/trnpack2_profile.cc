#include "type2/trnpack2_profile.h"

#include "type2/type2_layout.h"
#include "type2/type2_reader.h"

namespace type2 {

const packer::PackerProfile TRNPACK2_PROFILE = {
    "TRNPACK2",
    "VANTORIA Type2 File Packer\n",
    "usage: TRNPACK2 <archive> <source_dir> <new_archive>\n",
    read_type2_index,
    plan_type2_layout,
    "type2",
};

}  // namespace type2
