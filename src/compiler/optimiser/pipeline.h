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
#include <vector>

#include "bytecode/module.h"
#include "compiler/optimiser/pass_set.h"
#include "compiler/optimiser/scratch.h"
#include "compiler/optimiser/typed_ir.h"

namespace tavrine::compiler {

// `constants` is the compilation's pool, to which folding may append;
// `functionIndex` is the function's final place in the module's function
// table (0 for the entry function), which the self-tail-call fusion
// compares call targets with: hand a negative index when the place is not
// known yet, never a provisional one. The scratch records belong to the
// compilation and are reused for each of its functions.
bytecode::Function lowerTypedFunctionIR(std::vector<bytecode::Constant>& constants, int32_t functionIndex,
                                        registerCompactionScratch& registerScratch,
                                        functionPruneScratch& pruneScratch, typedFlowScratch& flowScratch,
                                        typedFunctionIR ir, const OptimiserPasses& passes);

}  // namespace tavrine::compiler
