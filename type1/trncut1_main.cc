#include "divider/run.h"
#include "type1/trncut1_profile.h"

int main(int argc, char** argv) {
  return divider::divider_main(type1::TRNCUT1_PROFILE, argc, argv);
}
