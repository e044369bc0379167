// Self-recursive integer functions that are loops in disguise: preparation
// recognises them by their exact instructions, and the interpreter loop runs
// whole iterations natively at instruction 0, with the registers and the
// instruction count the plain instructions would have left.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bytecode/module.h"

namespace tavrine::bytecode::vm {

// The range fold f(i, n, acc) = n < i ? acc : f(i + s, n, (acc + i*i mod P) mod T),
// else the affine-call fold
// f(i, acc) = i == N ? acc : f(i + s, (acc + g(i)) mod T) with
// g(x) = (x*k + o) mod P a separate one-register function; none when
// `function` is neither shape.
std::optional<intRangeFoldPlan> prepareIntRangeFoldPlan(size_t functionIndex, const std::vector<Function>& functions,
                                                        const std::vector<Constant>& constants,
                                                        const Function& function);

// h(x) = (x*x + x*c + o) mod d, for the integer collection kernels; none
// when `function` is not exactly that shape.
std::optional<intQuadraticMapPlan> prepareIntQuadraticMapPlan(const std::vector<Constant>& constants,
                                                              const Function& function);

// Runs as many whole iterations of a range fold as fit before `budgetEnd`
// (the instruction limit, or the next cancellation poll) and writes the
// registers back as the last iteration's self tail call leaves them. It
// never fails: an iteration that would fail, or registers of the wrong
// kind, are left to the plain instructions, which report them exactly.
// Returns the number of iterations run.
uint64_t runIntRangeFold(const Module& module, const intRangeFoldPlan& plan, value::Value* registers,
                         int registerCount, uint64_t& count, uint64_t budgetEnd);

// The same for an affine-call fold, whose iterations each call g once:
// `canCall` says the frame stack has room for that call.
uint64_t runIntAffineCallFold(const Module& module, const intRangeFoldPlan& plan, value::Value* registers,
                              int registerCount, uint64_t& count, uint64_t budgetEnd, bool canCall);

}  // namespace tavrine::bytecode::vm
