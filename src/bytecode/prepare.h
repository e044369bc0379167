// Module preparation: the step that fills the preparation metadata for the
// virtual machine's fast paths. The real preparation belongs to the virtual
// machine (a library above this one), so it is handed to the decoder as a
// function; the default here only clears the metadata, and an unprepared
// module runs all the same.
#pragma once

#include "bytecode/module.h"

namespace tavrine::bytecode {

// Takes a validated module and returns it prepared; cannot fail.
using PrepareFunction = Module (*)(Module);

// The default: the module unchanged, its metadata cleared.
Module Prepare(Module m);

}  // namespace tavrine::bytecode
