// `Validate`: whether a module may be written, printed or run. It stops at
// the first violation, in a fixed order, and never changes the module.
#pragma once

#include "bytecode/module.h"
#include "support/error.h"

namespace tavrine::bytecode {

Result<void> Validate(const Module& m);

}  // namespace tavrine::bytecode
