// Where every finished function meets the optimiser.
#pragma once

#include <cstdint>
#include <vector>

#include "bytecode/module.h"
#include "compiler/optimiser/constant_interning.h"
#include "compiler/value_kind.h"

namespace tavrine::compiler {

class programCompiler;

// The function as the module keeps it, given its final index and the kind
// of each of its registers.
bytecode::Function optimiseFinishedFunction(programCompiler& program, uint32_t functionIndex,
                                            bytecode::Function function, std::vector<valueKind> registerKinds);

// Interns a value into the pool as the folds would.
void internFoldedConstant(programCompiler& program, const bytecode::Constant& value);

// While `steps` is set, every change the lowering makes to the pool is
// noted there (a probe of a standard module records them so).
void journalPoolChanges(programCompiler& program, std::vector<poolStep>* steps);

}  // namespace tavrine::compiler
