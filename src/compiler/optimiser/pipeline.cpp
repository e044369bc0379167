/*
 * Runs one function through the optimiser and keeps the table of pass switches. Folding and
 * removal work on the typed function; its bytecode is then moved out for fusion, register
 * compaction and pruning. Each stage relies on the shape the earlier ones leave, so the order
 * matters even though each pass can be switched off.
 */
#include "compiler/optimiser/pipeline.h"

#include <array>

#include "compiler/optimiser/passes.h"

namespace tavrine::compiler {

namespace {

// A flag absent from this table would stay on in none(), which clears only what is listed here.
constexpr std::array<OptimiserPassSwitch, 12> kSwitches = {{
    {"fold within blocks", &OptimiserPasses::foldWithinBlocks},
    {"fold across blocks", &OptimiserPasses::foldAcrossBlocks},
    {"remove unreachable code", &OptimiserPasses::removeUnreachable},
    {"remove dead code", &OptimiserPasses::removeDead},
    {"fuse multiply remainders", &OptimiserPasses::fuseMultiplyRemainders},
    {"fuse add remainders", &OptimiserPasses::fuseAddRemainders},
    {"fuse compare jumps", &OptimiserPasses::fuseCompareJumps},
    {"fuse integer returns", &OptimiserPasses::fuseIntegerReturns},
    {"fuse direct tail calls", &OptimiserPasses::fuseDirectTailCalls},
    {"fuse self tail calls", &OptimiserPasses::fuseSelfTailCalls},
    {"compact registers", &OptimiserPasses::compactRegisters},
    {"prune code", &OptimiserPasses::pruneCode},
}};

}  // namespace

OptimiserPasses OptimiserPasses::none() {
  OptimiserPasses p;
  for (const OptimiserPassSwitch& s : kSwitches) p.*s.flag = false;
  return p;
}

std::span<const OptimiserPassSwitch> optimiserPassSwitches() { return kSwitches; }

bytecode::Function lowerTypedFunctionIR(std::vector<bytecode::Constant>& constants, int32_t functionIndex,
                                        registerCompactionScratch& registerScratch,
                                        functionPruneScratch& pruneScratch, typedFlowScratch& flowScratch,
                                        typedFunctionIR ir, const OptimiserPasses& passes) {
  foldedConstantPool pool(constants, flowScratch.constants);
  bool withinFolded = passes.foldWithinBlocks && foldTypedConstants(pool, ir);
  // Folding reports only jumps it made unconditional, since those are what can cut off code.
  if (withinFolded && passes.removeUnreachable) eliminateUnreachableTypedCode(ir);
  bool acrossFolded = passes.foldAcrossBlocks && foldDominatingTypedConstants(pool, flowScratch, ir);
  if (acrossFolded && passes.removeUnreachable) eliminateUnreachableTypedCode(ir);
  if (passes.removeDead) eliminateDeadTypedCode(ir);
  // Dead code removal may leave a JUMP leading to the next instruction, so this runs once more.
  if ((withinFolded || acrossFolded) && passes.removeUnreachable) eliminateUnreachableTypedCode(ir);

  bytecode::Function f = std::move(ir.function);
  // Fusions come before compaction because they count reads per register number: once values share
  // a register, its count could exceed one and block them.
  if (passes.fuseMultiplyRemainders) fuseIntegerMultiplyRemainders(constants, f);
  if (passes.fuseAddRemainders) fuseIntegerAddRemainders(constants, f);
  if (passes.fuseCompareJumps) fuseIntegerCompareJumps(f);
  if (passes.fuseIntegerReturns) fuseIntegerReturns(f);
  if (passes.fuseDirectTailCalls) fuseDirectTailCall3(f);
  // Consumes what the add-remainder and direct-tail-call fusions made.
  if (passes.fuseSelfTailCalls) fuseIntegerAddRemainderTailSelf3(constants, functionIndex, f);
  if (passes.compactRegisters) compactFunctionRegisters(registerScratch, f);
  // Pruning comes last because compaction can give a move the same source and destination.
  if (passes.pruneCode) pruneFunctionCodeWithScratch(pruneScratch, f);
  return f;
}

}  // namespace tavrine::compiler
