/*
 * Fills one constant divider profile with TRNCUT1's name, banner, usage line and index reader.
 */
#include "type1/trncut1_profile.h"

#include "type1/type1_reader.h"

namespace type1 {

const divider::DividerProfile TRNCUT1_PROFILE = {
    "TRNCUT1",
    "VANTORIA Type1 File Divider 070718 (c)Quessly\n",
    "usage: TRNCUT1 <filename> <dest_dir>\n",
    read_type1_index,
};

}  // namespace type1
