// Where every finished function meets the optimiser.
#pragma once

#include <cstdint>
#include <vector>

#include "bytecode/module.h"
#include "compiler/value_kind.h"

namespace tavrine::compiler {

class programCompiler;

// The function as the module keeps it, given its final index and the kind
// of each of its registers.
bytecode::Function optimiseFinishedFunction(programCompiler& program, uint32_t functionIndex,
                                            bytecode::Function function, std::vector<valueKind> registerKinds);

}  // namespace tavrine::compiler
