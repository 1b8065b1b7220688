/*
 * Hands the command line to the shared packer run with the Type2 profile.
 */
#include "cli/packer_run.h"
#include "type2/trnpack2_profile.h"

int main(int argc, char** argv) {
  return cli::packer_main(type2::TRNPACK2_PROFILE, argc, argv);
}
