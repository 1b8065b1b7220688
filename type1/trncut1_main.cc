/*
 * Runs the common divider with the Type1 profile; its result becomes the exit status.
 */
#include "cli/divider_run.h"
#include "type1/trncut1_profile.h"

int main(int argc, char** argv) {
  return cli::divider_main(type1::TRNCUT1_PROFILE, argc, argv);
}
