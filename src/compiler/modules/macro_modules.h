// The expander's module and trace records, under the compiler's names.
#pragma once

#include "expander/macro_module.h"

namespace tavrine::compiler {

using phase0::MacroExpansionStep;
using phase0::MacroModule;

}  // namespace tavrine::compiler
