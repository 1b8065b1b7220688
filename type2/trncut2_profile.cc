/*
 * Ties TRNCUT2's name, banner and usage line to read_type2_index, which reads its archives'
 * tables.
 */
#include "type2/trncut2_profile.h"

#include "type2/type2_reader.h"

namespace type2 {

const divider::DividerProfile TRNCUT2_PROFILE = {
    "TRNCUT2",
    "VANTORIA Type2 File Divider 070718 (c)Quessly\n",
    "usage: TRNCUT2 <filename> <dest_dir>\n",
    read_type2_index,
};

}  // namespace type2
