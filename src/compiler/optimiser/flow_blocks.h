// The basic blocks of a function for the cross-block folding: leaders,
// blocks, predecessor and dominator sets as 64-bit words.
#pragma once

#include <vector>

#include "bytecode/module.h"
#include "compiler/optimiser/scratch.h"

namespace tavrine::compiler {

inline constexpr int kMaxFlowBlocks = 64;

// Fills `leaders`, `starts`, `blockOf`, `pred` and `dominators` and gives
// the number of blocks; 0 when the pass must decline: no jump at all, a
// jump outside the code, or more than 64 blocks.
int buildFlowBlocks(const std::vector<bytecode::Instruction>& code, typedFlowScratch& s);

// The blocks reachable from block 0.
uint64_t reachableFlowBlocks(const typedFlowScratch& s, int blocks);

}  // namespace tavrine::compiler
