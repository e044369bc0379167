#include <string>

#include "tavrine/output.h"
#include "tavrine/roads.h"

namespace tavrine::cmd {

void notAvailable(std::string_view subcommand) {
  errorExit(std::string(subcommand) + " is not available in this build");
}

// The roads below come with the compiler and the virtual machine.
int checkRoad(const std::string&) { notAvailable("check"); }
int runRoad(const std::string&, std::span<const std::string>) { notAvailable("run"); }

}  // namespace tavrine::cmd
