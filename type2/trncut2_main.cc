/*
 * Hands the command line to the shared divider run with the Type2 profile.
 */
#include "cli/divider_run.h"
#include "type2/trncut2_profile.h"

int main(int argc, char** argv) {
  return cli::divider_main(type2::TRNCUT2_PROFILE, argc, argv);
}
