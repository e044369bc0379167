#include <string>

#include "tavrine/output.h"
#include "tavrine/roads.h"

namespace tavrine::cmd {

RoadOutcome notAvailable(std::string_view subcommand) {
  return errorOutcome(std::string(subcommand) + " is not available in this build");
}

// The road below comes with the language service.
RoadOutcome checkRoad(const std::string&) { return notAvailable("check"); }

}  // namespace tavrine::cmd
