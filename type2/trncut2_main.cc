#include "divider/run.h"
#include "type2/trncut2_profile.h"

int main(int argc, char** argv) {
  return divider::divider_main(type2::TRNCUT2_PROFILE, argc, argv);
}
