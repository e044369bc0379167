#include "compiler/optimise_hook.h"

#include "compiler/program_compiler.h"

namespace tavrine::compiler {

struct optimiserScratch {};

// The optimiser is not in this build yet: functions are kept as lowered.
bytecode::Function optimiseFinishedFunction(programCompiler&, uint32_t, bytecode::Function function,
                                            std::vector<valueKind>) {
  return function;
}

}  // namespace tavrine::compiler
