#include "compiler/optimise_hook.h"

#include "compiler/optimiser/pipeline.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

struct optimiserScratch {
  registerCompactionScratch registers;
  functionPruneScratch prune;
  typedFlowScratch flow;
};

bytecode::Function optimiseFinishedFunction(programCompiler& program, uint32_t functionIndex, bytecode::Function function,
                                            std::vector<valueKind> registerKinds) {
  if (!program.optimiser) program.optimiser = std::make_shared<optimiserScratch>();
  optimiserScratch& s = *program.optimiser;
  return lowerTypedFunctionIR(program.constants, static_cast<int32_t>(functionIndex), s.registers, s.prune, s.flow,
                              typedFunctionIR{std::move(function), std::move(registerKinds)}, program.options.passes);
}

}  // namespace tavrine::compiler
