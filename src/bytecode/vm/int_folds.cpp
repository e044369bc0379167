/*
 * Runs certain small tail-recursive integer functions as native loops. The prepare functions
 * compare bytecode with fixed shapes and, on an exact match, return a plan of indexes into the
 * constant table. The run functions take a plan and the live registers, complete as many whole
 * iterations as the budget and the integer range allow, and charge the count for them. They leave
 * the registers as at the start of an iteration, so the plain code can go on from there with the
 * base case, an overflow or the limit. The quadratic map shape is recognised here but not run.
 */
#include "bytecode/vm/int_folds.h"

#include <algorithm>

#include "bytecode/vm/int_kernel_support.h"
#include "bytecode/vm/int_ops.h"

namespace tavrine::bytecode::vm {

namespace {

using enum Opcode;

bool isIntConstant(const std::vector<Constant>& constants, int64_t index) {
  return index >= 0 && static_cast<size_t>(index) < constants.size() &&
         constants[index].Kind == ConstantKind::Int;
}

bool matches(const Instruction& in, Opcode op, uint8_t a, uint8_t b, uint8_t c) {
  return in.Op == op && in.A == a && in.B == b && in.C == c;
}

// The shape is f(x, n, acc): return acc once x > n, else tail-call f with x + step, n and (acc +
// x*x % P) % T. Registers 0 to 2 hold the parameters and register 3 the next x, hence at least
// four registers.
std::optional<intRangeFoldPlan> rangeShape(const std::vector<Constant>& constants, const Function& function) {
  const std::vector<Instruction>& c = function.Code;
  if (function.Parameters != 3 || function.Registers < 4 || c.size() != 7) return std::nullopt;
  // A false compare jumps to the iteration at 3; a true one falls into the base case, which moves
  // acc to register 0 and jumps to the RETURN.
  if (!matches(c[0], INT_COMPARE_JUMP_FALSE, 1, 0, 6) || c[0].Imm != 3) return std::nullopt;
  if (c[1].Op != MOVE || c[1].A != 0 || c[1].B != 2) return std::nullopt;
  if (c[2].Op != JUMP || c[2].Imm != 6) return std::nullopt;
  // The next x has to be saved in register 3 first, since the instruction after it overwrites
  // register 0 with the reduced square.
  if (!matches(c[3], INT_BINARY_CONST, 3, 0, 0)) return std::nullopt;
  if (!matches(c[4], INT_MULTIPLY_REMAINDER_CONST, 0, 0, 0)) return std::nullopt;
  if (!matches(c[5], INT_ADD_REMAINDER_TAIL_SELF_3, 2, 0, 3) || IntAddRemainderTailSelf3Second(c[5].Imm) != 1)
    return std::nullopt;
  if (c[6].Op != RETURN || c[6].A != 0) return std::nullopt;
  int64_t step = c[3].Imm, product = c[4].Imm, total = IntAddRemainderTailSelf3Constant(c[5].Imm);
  if (!isIntConstant(constants, step) || !isIntConstant(constants, product) || !isIntConstant(constants, total))
    return std::nullopt;
  // A remainder by zero gets no plan, so it stays with the plain instructions.
  if (constants[product].Int == 0 || constants[total].Int == 0) return std::nullopt;
  intRangeFoldPlan plan;
  plan.enabled = true;
  plan.quadraticRecurrence = constants[step].Int == 1;
  plan.stepConstant = static_cast<int32_t>(step);
  plan.productRemainderConstant = static_cast<int32_t>(product);
  plan.totalRemainderConstant = static_cast<int32_t>(total);
  return plan;
}

// f's base case is instructions 0 to 3 and 9; an iteration is 0, 1, 4 to 8
// and g's three.
std::optional<intRangeFoldPlan> affineCallShape(size_t functionIndex, const std::vector<Function>& functions,
                                                const std::vector<Constant>& constants, const Function& function) {
  // The shape is f(i, acc): return acc when i equals the limit, else tail-call f with i + step and
  // (acc + g(i)) % T, where g(i) is (i * scale + offset) % P.
  const std::vector<Instruction>& c = function.Code;
  if (function.Parameters != 2 || function.Registers < 3 || c.size() != 10) return std::nullopt;
  if (!matches(c[0], INT_BINARY_CONST, 2, 0, 5)) return std::nullopt;
  if (c[1].Op != JUMP_FALSE || c[1].A != 2 || c[1].Imm != 4) return std::nullopt;
  if (c[2].Op != MOVE || c[2].A != 0 || c[2].B != 1) return std::nullopt;
  if (c[3].Op != JUMP || c[3].Imm != 9) return std::nullopt;
  if (!matches(c[4], INT_BINARY_CONST, 2, 0, 0)) return std::nullopt;
  if (!matches(c[5], CALL_DIRECT, 0, 0, 1) || c[5].Imm < 0 || static_cast<size_t>(c[5].Imm) >= functions.size())
    return std::nullopt;
  if (!matches(c[6], INT_ADD_REMAINDER_CONST, 1, 1, 0)) return std::nullopt;
  if (c[7].Op != MOVE || c[7].A != 0 || c[7].B != 2) return std::nullopt;
  // The tail call must name this very function; only then is the recursion a loop over the same
  // registers.
  if (c[8].Op != TAIL_CALL_DIRECT || c[8].A != 0 || c[8].B != 2 || c[8].Imm < 0 ||
      static_cast<size_t>(c[8].Imm) != functionIndex)
    return std::nullopt;
  if (c[9].Op != RETURN || c[9].A != 0) return std::nullopt;
  const Function& g = functions[c[5].Imm];
  const std::vector<Instruction>& gc = g.Code;
  if (g.Parameters != 1 || g.Registers != 1 || gc.size() != 3) return std::nullopt;
  if (!matches(gc[0], INT_BINARY_CONST, 0, 0, 2) || !matches(gc[1], INT_BINARY_CONST, 0, 0, 0)) return std::nullopt;
  if (gc[2].Op != INT_RETURN || gc[2].A != 0 || gc[2].C != 4) return std::nullopt;
  for (int64_t k : {c[0].Imm, c[4].Imm, c[6].Imm, gc[0].Imm, gc[1].Imm, gc[2].Imm})
    if (!isIntConstant(constants, k)) return std::nullopt;
  if (constants[c[6].Imm].Int == 0 || constants[gc[2].Imm].Int == 0) return std::nullopt;
  intRangeFoldPlan plan;
  plan.enabled = true;
  plan.affineCall = true;
  plan.limitConstant = c[0].Imm;
  plan.stepConstant = c[4].Imm;
  plan.totalRemainderConstant = c[6].Imm;
  plan.affineScaleConstant = gc[0].Imm;
  plan.affineOffsetConstant = gc[1].Imm;
  plan.productRemainderConstant = gc[2].Imm;
  return plan;
}

// Whether a range fold with step 1 from x to n can keep x*x mod |P| by
// increments: the counter and the square stay in range, every term plus
// 2x + 1 stays below 2|P| and every accumulator plus term below 2|T|. All
// values are then non-negative, where truncated remainders ignore the
// divisor's sign.
bool incrementalSquares(int64_t x, int64_t n, int64_t acc, int64_t step, uint64_t p, uint64_t t) {
  // The largest integer whose square fits int64_t; with n capped here, neither a square nor the
  // counter's final n + 1 overflows.
  constexpr int64_t kLargestSquareRoot = 3037000499;
  if (step != 1 || x < 0 || n < x || acc < 0 || n > kLargestSquareRoot) return false;
  // For x below n, 2x + 1 is at most 2n - 1 and so below p: one subtraction brings the next term
  // back under p. The term computed after x = n is not used.
  if (p < 2 || static_cast<uint64_t>(n) * 2 > p) return false;
  if (t > (uint64_t{1} << 62) || static_cast<uint64_t>(acc) >= t) return false;
  uint64_t largestTerm = std::min(static_cast<uint64_t>(n) * static_cast<uint64_t>(n), p - 1);
  return largestTerm < t;
}

}  // namespace

std::optional<intRangeFoldPlan> prepareIntRangeFoldPlan(size_t functionIndex, const std::vector<Function>& functions,
                                                        const std::vector<Constant>& constants,
                                                        const Function& function) {
  if (auto plan = rangeShape(constants, function)) return plan;
  return affineCallShape(functionIndex, functions, constants, function);
}

std::optional<intQuadraticMapPlan> prepareIntQuadraticMapPlan(const std::vector<Constant>& constants,
                                                              const Function& function) {
  // The shape computes (x*x + coefficient*x + offset) % divisor, keeping the square in register 1
  // while register 0 is reused. With coefficient 3, offset 1 and divisor 7, x = 2 gives 4 + 6 + 1
  // = 11, hence 4.
  const std::vector<Instruction>& c = function.Code;
  if (function.Parameters != 1 || function.Registers < 2 || c.size() != 5) return std::nullopt;
  if (!matches(c[0], MULTIPLY_INT, 1, 0, 0) || !matches(c[1], INT_BINARY_CONST, 0, 0, 2) ||
      !matches(c[2], ADD_INT, 0, 1, 0) || !matches(c[3], INT_BINARY_CONST, 0, 0, 0))
    return std::nullopt;
  if (c[4].Op != INT_RETURN || c[4].A != 0 || c[4].C != 4 || c[4].Imm < 0) return std::nullopt;
  for (int64_t k : {c[1].Imm, c[3].Imm, c[4].Imm})
    if (!isIntConstant(constants, k)) return std::nullopt;
  intQuadraticMapPlan plan;
  plan.enabled = true;
  plan.coefficientConstant = c[1].Imm;
  plan.offsetConstant = c[3].Imm;
  plan.divisorConstant = c[4].Imm;
  return plan;
}

// Returns the number of iterations done; 0 means that neither the registers nor count changed. The
// closing test that finds x > n is neither run nor charged here.
uint64_t runIntRangeFold(const Module& module, const intRangeFoldPlan& plan, value::Value* r, int registerCount,
                         uint64_t& count, uint64_t budgetEnd) {
  // Having count below budgetEnd keeps the unsigned subtraction further down from wrapping.
  if (!r[0].isInt() || !r[1].isInt() || !r[2].isInt() || count >= budgetEnd) return 0;
  int64_t x = r[0].asInt(), n = r[1].asInt(), acc = r[2].asInt();
  const int64_t step = module.Constants[plan.stepConstant].Int;
  const kernels::ConstantDivisor product(module, plan.productRemainderConstant);
  const kernels::ConstantDivisor total(module, plan.totalRemainderConstant);
  // Each iteration is instructions 0, 3, 4 and 5; a partial one is left to
  // the plain loop so the limit fails at the instruction it names.
  uint64_t iterations = (budgetEnd - count) / 4;
  uint64_t done = 0;
  if (incrementalSquares(x, n, acc, step, product.magnitude, total.magnitude)) {
    // No step can overflow, and each reduction is one subtraction:
    // (x + 1)^2 mod P = x^2 mod P + 2x + 1, less P once.
    done = std::min(iterations, static_cast<uint64_t>(n - x) + 1);
    const uint64_t p = product.magnitude, t = total.magnitude;
    // From x = 1, n = 3, acc = 0 with P = 7 and T = 100, the terms are 1, 4 and 9 - 7 = 2; the sum
    // ends at 7, x at 4, and count grows by 12.
    uint64_t term = static_cast<uint64_t>(x) * static_cast<uint64_t>(x) % p;
    uint64_t sum = static_cast<uint64_t>(acc);
    uint64_t i = static_cast<uint64_t>(x);
    for (uint64_t end = i + done; i < end; ++i) {
      sum += term;
      if (sum >= t) sum -= t;
      term += 2 * i + 1;
      if (term >= p) term -= p;
    }
    x = static_cast<int64_t>(i);
    acc = static_cast<int64_t>(sum);
  }
  // After the incremental loop nothing is left to do here: either the iterations are used up or x
  // is n + 1.
  while (done < iterations && n >= x) {
    int64_t next, square, sum;
    // Results go to temporaries first, so a break on overflow leaves x and acc at the start of the
    // failing iteration, and the plain instructions meet the overflow themselves.
    if (!checked::add(x, step, next) || !checked::multiply(x, x, square)) break;
    if (!checked::add(acc, product.remainder(square), sum)) break;
    acc = total.remainder(sum);
    x = next;
    ++done;
  }
  if (done == 0) return 0;
  count += 4 * done;
  r[0].setPayload(static_cast<uint64_t>(x));
  r[2].setPayload(static_cast<uint64_t>(acc));
  for (int i = 3; i < registerCount; ++i) r[i] = value::Value();
  return done;
}

// With limit 3, step 1, scale 2, offset 1, P = 5 and T = 100, starting from i = 0 and acc = 0
// gives the terms 1, 3 and 0: i ends at 3, acc at 4, and count is 30 higher. If just 25
// instructions remain, two iterations run and 5 instructions are left to the plain code.
uint64_t runIntAffineCallFold(const Module& module, const intRangeFoldPlan& plan, value::Value* r, int registerCount,
                              uint64_t& count, uint64_t budgetEnd, bool canCall) {
  if (!canCall || !r[0].isInt() || !r[1].isInt() || count >= budgetEnd) return 0;
  int64_t i = r[0].asInt(), acc = r[1].asInt();
  const int64_t limit = module.Constants[plan.limitConstant].Int;
  const int64_t step = module.Constants[plan.stepConstant].Int;
  const int64_t scale = module.Constants[plan.affineScaleConstant].Int;
  const int64_t offset = module.Constants[plan.affineOffsetConstant].Int;
  const kernels::ConstantDivisor product(module, plan.productRemainderConstant);
  const kernels::ConstantDivisor total(module, plan.totalRemainderConstant);
  // Ten instructions per iteration; the call's depth does not change
  // between iterations, so one check covers them all.
  uint64_t iterations = (budgetEnd - count) / 10;
  uint64_t done = 0;
  // The test is for equality, as in the bytecode: a step that jumps over the limit keeps the loop
  // going until the budget or an overflow stops it.
  while (done < iterations && i != limit) {
    int64_t next, scaled, shifted, sum;
    if (!checked::add(i, step, next) || !checked::multiply(i, scale, scaled) ||
        !checked::add(scaled, offset, shifted))
      break;
    if (!checked::add(acc, product.remainder(shifted), sum)) break;
    acc = total.remainder(sum);
    i = next;
    ++done;
  }
  if (done == 0) return 0;
  count += 10 * done;
  r[0].setPayload(static_cast<uint64_t>(i));
  r[1].setPayload(static_cast<uint64_t>(acc));
  for (int k = 2; k < registerCount; ++k) r[k] = value::Value();
  return done;
}

}  // namespace tavrine::bytecode::vm
