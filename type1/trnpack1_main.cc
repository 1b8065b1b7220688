/*
 * Runs the packer on TRNPACK1's profile and exits with its result.
 */
#include "cli/packer_run.h"
#include "type1/trnpack1_profile.h"

int main(int argc, char** argv) {
  return cli::packer_main(type1::TRNPACK1_PROFILE, argc, argv);
}
