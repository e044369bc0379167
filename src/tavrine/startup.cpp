#include "tavrine/startup.h"

namespace tavrine::cmd {

// Tables join here as their subsystems land (the standard-module table, the
// compiler's arity tables, the patterns of the host and servers).
void prepareStartupValues() {}

}  // namespace tavrine::cmd
