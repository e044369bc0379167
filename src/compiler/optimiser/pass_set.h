// The optimiser's pass set: one switch per pass, carried by each
// compilation in its options.
#pragma once

#include <span>
#include <string_view>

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

}  // namespace tavrine::compiler
