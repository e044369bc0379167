// The optimisation pipeline: every function the lowering finishes passes
// through `lowerTypedFunctionIR` once, with the static kinds of its
// registers, and the function that comes back is the one the module keeps.
// It folds constants within and across blocks, removes unreachable and
// dead instructions, fuses integer and tail-call patterns into
// superinstructions, compacts the registers and prunes what cannot run.
// Each pass preserves what the function computes (values, run-time errors
// with their positions, host tasks); only the instructions executed change.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bytecode/module.h"
#include "compiler/optimiser/scratch.h"
#include "compiler/optimiser/typed_ir.h"

namespace tavrine::compiler {

// One switch per pass; the pipeline is correct with any of them off.
struct OptimiserPasses {
  bool foldWithinBlocks = true;
  bool foldAcrossBlocks = true;
  bool removeUnreachable = true;
  bool removeDead = true;
  bool fuseMultiplyRemainders = true;
  bool fuseAddRemainders = true;
  bool fuseCompareJumps = true;
  bool fuseIntegerReturns = true;
  bool fuseDirectTailCalls = true;
  bool fuseSelfTailCalls = true;
  bool compactRegisters = true;
  bool pruneCode = true;

  static OptimiserPasses none();
  friend bool operator==(const OptimiserPasses&, const OptimiserPasses&) = default;
};

// The switches by name, in pipeline order, for tests and harnesses that
// turn each off in turn.
struct OptimiserPassSwitch {
  std::string_view name;
  bool OptimiserPasses::*flag;
};
std::span<const OptimiserPassSwitch> optimiserPassSwitches();

// The passes a compilation on this thread runs when it names none: all of
// them unless a test or harness changed it.
const OptimiserPasses& optimiserPasses();
void setOptimiserPasses(const OptimiserPasses& passes);

// Sets the thread's passes for its lifetime and restores them after.
class OptimiserPassesScope {
 public:
  explicit OptimiserPassesScope(const OptimiserPasses& passes);
  ~OptimiserPassesScope();
  OptimiserPassesScope(const OptimiserPassesScope&) = delete;
  OptimiserPassesScope& operator=(const OptimiserPassesScope&) = delete;

 private:
  OptimiserPasses saved_;
};

// `constants` is the compilation's pool, to which folding may append;
// `functionIndex` is the function's final place in the module's function
// table (0 for the entry function), which the self-tail-call fusion
// compares call targets with: hand a negative index when the place is not
// known yet, never a provisional one. The scratch records belong to the
// compilation and are reused for each of its functions.
bytecode::Function lowerTypedFunctionIR(std::vector<bytecode::Constant>& constants, int32_t functionIndex,
                                        registerCompactionScratch& registerScratch,
                                        functionPruneScratch& pruneScratch, typedFlowScratch& flowScratch,
                                        typedFunctionIR ir, const OptimiserPasses& passes = optimiserPasses());

}  // namespace tavrine::compiler
