#include <string>
#include <vector>

#include "divider/file_io.h"
#include "divider/run.h"
#include "type1/trncut1_profile.h"

int main(int argc, char** argv) {
  divider::prepare_process();
  const std::vector<std::string> args = divider::argument_words(argc, argv);
  return divider::run_divider(type1::TRNCUT1_PROFILE, args,
                              divider::standard_output());
}
