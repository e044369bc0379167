/*
 * Builds the error outcome for a subcommand that this build leaves out.
 */
#include <string>

#include "tavrine/output.h"
#include "tavrine/roads.h"

namespace tavrine::cmd {

RoadOutcome notAvailable(std::string_view subcommand) {
  return errorOutcome(std::string(subcommand) + " is not available in this build");
}

}  // namespace tavrine::cmd
