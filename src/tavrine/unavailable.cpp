#include <string>

#include "tavrine/output.h"
#include "tavrine/roads.h"

namespace tavrine::cmd {

void notAvailable(std::string_view subcommand) {
  errorExit(std::string(subcommand) + " is not available in this build");
}

}  // namespace tavrine::cmd
