/*
 * Runs finished functions through the typed optimiser with working storage that hangs on the
 * compiler, created on first use and shared by later calls. Folding and direct interning use the
 * same constant index in that storage, so they agree on which pool entry a value gets.
 */
#include "compiler/optimise_hook.h"

#include "compiler/optimiser/pipeline.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

struct optimiserScratch {
  registerCompactionScratch registers;
  functionPruneScratch prune;
  typedFlowScratch flow;
};

namespace {

optimiserScratch& scratchOf(programCompiler& program) {
  if (!program.optimiser) program.optimiser = std::make_shared<optimiserScratch>();
  return *program.optimiser;
}

}  // namespace

void internFoldedConstant(programCompiler& program, const bytecode::Constant& value) {
  scratchOf(program).flow.constants.intern(program.constants, value);
}

void journalPoolChanges(programCompiler& program, std::vector<poolStep>* steps) {
  // The compiler and the interner get the same list, so their steps land in one sequence; null
  // stops the noting of interned values.
  program.poolJournal = steps;
  scratchOf(program).flow.constants.setJournal(steps);
}

bytecode::Function optimiseFinishedFunction(programCompiler& program, uint32_t functionIndex, bytecode::Function function,
                                            std::vector<valueKind> registerKinds) {
  optimiserScratch& s = scratchOf(program);
  OptimiserPasses passes = program.options.passes;
  if (program.loweringLight) {
    // The folds intern values into the pool, and what they leave decides
    // what the second fold sees; nothing after them touches the pool.
    OptimiserPasses light = OptimiserPasses::none();
    // Copied rather than set, so a fold switched off in the options stays off in a light lowering.
    light.foldWithinBlocks = passes.foldWithinBlocks;
    light.foldAcrossBlocks = passes.foldAcrossBlocks;
    light.removeUnreachable = passes.removeUnreachable;
    passes = light;
  }
  return lowerTypedFunctionIR(program.constants, static_cast<int32_t>(functionIndex), s.registers, s.prune, s.flow,
                              typedFunctionIR{std::move(function), std::move(registerKinds)}, passes);
}

}  // namespace tavrine::compiler
