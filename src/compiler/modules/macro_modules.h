// The expander's module and trace records, under the compiler's names.
#pragma once

#include "expander/macro_module.h"

namespace tavrine::compiler {

using expander::MacroExpansionStep;
using expander::MacroModule;

}  // namespace tavrine::compiler
