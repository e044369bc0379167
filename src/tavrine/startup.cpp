#include "tavrine/startup.h"

#include "phase0/stdmodules/standard_modules.h"

namespace tavrine::cmd {

// Tables join here as their subsystems land (the compiler's arity tables,
// the patterns of the host and servers).
void prepareStartupValues() { phase0::PrepareStandardModules(); }

}  // namespace tavrine::cmd
