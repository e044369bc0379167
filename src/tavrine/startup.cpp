#include "tavrine/startup.h"

#include "phase0/stdmodules/standard_modules.h"
#include "tavrine/projects/project_commands.h"

namespace tavrine::cmd {

// Tables join here as their subsystems land (the compiler's arity tables,
// the patterns of the host and servers).
void prepareStartupValues() {
  phase0::PrepareStandardModules();
  prepareProjectNamePattern();
}

}  // namespace tavrine::cmd
