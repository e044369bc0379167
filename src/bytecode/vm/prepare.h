// Module preparation: the data, derived once per module and shared
// read-only by every run, that lets the machine take shorter paths with the
// same results, messages, positions and instruction counts.
#pragma once

#include "bytecode/module.h"

namespace tavrine::bytecode::vm {

// Takes a validated module and returns it prepared (the decoder's hook).
Module Prepare(Module m);

// Whether the prepared constant registers (and static vector literals)
// still describe the module's constants and code; empty data is current.
bool preparedConstantRegistersCurrent(const Module& m);
bool preparedStaticVectorsCurrent(const Module& m);

// Fills `viewDescriptors` (a slot per constant named by a MAKE_VIEW) and
// `hasStylesheetViews`.
void prepareViewDescriptors(Module& m);

}  // namespace tavrine::bytecode::vm
