// The passes of the optimisation pipeline, in the order it runs them. Each
// one either improves the function in place or leaves it exactly as it
// was; none has an error, so the pipeline is correct with any of them left
// out. The folding and removal passes work on the typed function, the
// fusions and what follows on the function alone.
#pragma once

#include <cstdint>
#include <vector>

#include "bytecode/module.h"
#include "compiler/optimiser/constant_interning.h"
#include "compiler/optimiser/fold_rules.h"
#include "compiler/optimiser/scratch.h"
#include "compiler/optimiser/typed_ir.h"

namespace tavrine::compiler {

// Folding within basic blocks. True when a conditional jump became a JUMP.
bool foldTypedConstants(foldedConstantPool& pool, typedFunctionIR& ir);

// Folding across blocks, for registers whose one definition dominates every
// read or which every write loads with one constant. True when a
// conditional jump became a JUMP.
bool foldDominatingTypedConstants(foldedConstantPool& pool, typedFlowScratch& scratch, typedFunctionIR& ir);

// The join table of registers that hold one constant wherever they are
// read although several instructions write them; the block structure is
// the one the cross-block pass built in `scratch` (`blockCount` blocks).
knownConstantTable sameValueJoinConstants(const std::vector<bytecode::Constant>& pool,
                                                const typedFlowScratch& scratch, int blockCount,
                                                const typedFunctionIR& ir);

// Instructions no path from the entry reaches, and JUMPs to the next
// instruction.
void eliminateUnreachableTypedCode(typedFunctionIR& ir);
// Instructions whose only effect is their destination when nothing reads it.
void eliminateDeadTypedCode(typedFunctionIR& ir);
bool discardableTypedInstruction(const bytecode::Instruction& in, const typedFunctionIR& ir);

// The superinstruction fusions.
void fuseIntegerMultiplyRemainders(const std::vector<bytecode::Constant>& pool, bytecode::Function& f);
void fuseIntegerAddRemainders(const std::vector<bytecode::Constant>& pool, bytecode::Function& f);
void fuseIntegerCompareJumps(bytecode::Function& f);
void fuseIntegerReturns(bytecode::Function& f);
void fuseDirectTailCall3(bytecode::Function& f);
// `ownIndex` is the function's final place in the module; a negative index
// (not known yet) fuses nothing.
void fuseIntegerAddRemainderTailSelf3(const std::vector<bytecode::Constant>& pool, int32_t ownIndex,
                                      bytecode::Function& f);

// Register compaction: values whose lifetimes never overlap share a
// register; parameters stay where they are and windows stay contiguous.
void compactFunctionRegisters(registerCompactionScratch& scratch, bytecode::Function& f);
// The straight-line strategy; false when the general one must decide.
bool compactStraightLineRegisters(registerCompactionScratch& scratch, bytecode::Function& f);

// Code no path reaches and moves of a register onto itself.
void pruneFunctionCodeWithScratch(functionPruneScratch& scratch, bytecode::Function& f);

}  // namespace tavrine::compiler
