// MAP over Int storage with a straight-line callback in which every value
// is an Int, when interval arithmetic over the input's range proves that
// nothing before the final INT_RETURN can overflow: registers are plain
// 64-bit integers and the instructions run without tests (a recognised
// quadratic callback as one expression per element).
#include <algorithm>
#include <optional>

#include "bytecode/vm/int_kernel_support.h"
#include "value/vectors.h"

namespace tavrine::bytecode::vm {

using namespace kernels;
using enum Opcode;

namespace {

// A closed range: both ends are values the register may hold.
struct Interval {
  int64_t lo = 0, hi = 0;
};

// The bounds of the result come from the operands' bounds, so if no bound overflows, no pair of
// values inside the ranges does either. Operands count as independent: x * x for x in [-3, 4]
// gives [-12, 16], wider than the truth but never too narrow.
std::optional<Interval> rawIntIntervalOperation(Opcode op, Interval a, Interval b) {
  Interval out;
  switch (op) {
    case ADD_INT:
      if (!checked::add(a.lo, b.lo, out.lo) || !checked::add(a.hi, b.hi, out.hi))
        return std::nullopt;
      return out;
    case SUBTRACT_INT:
      // The least difference takes the largest b: [1, 5] - [2, 3] is [-2, 3].
      if (!checked::subtract(a.lo, b.hi, out.lo) || !checked::subtract(a.hi, b.lo, out.hi))
        return std::nullopt;
      return out;
    case MULTIPLY_INT: {
      // Signs can put either extreme at any corner, so all four products are needed: [-2, 3] *
      // [-5, 4] gives 10, -8, -15 and 12, hence [-15, 12].
      int64_t p[4];
      if (!checked::multiply(a.lo, b.lo, p[0]) || !checked::multiply(a.lo, b.hi, p[1]) ||
          !checked::multiply(a.hi, b.lo, p[2]) || !checked::multiply(a.hi, b.hi, p[3]))
        return std::nullopt;
      return Interval{*std::min_element(p, p + 4), *std::max_element(p, p + 4)};
    }
    default: return std::nullopt;
  }
}

// The range of the final INT_RETURN's left register for inputs in [lo, hi],
// or none when some instruction before it might overflow.
std::optional<Interval> uncheckedRawIntMapIntervalFromInput(const Module& m, const Function& callback,
                                                            Interval input) {
  std::vector<Interval> regs(callback.Registers);
  regs[0] = input;
  const std::vector<Instruction>& code = callback.Code;
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    const Instruction& in = code[i];
    std::optional<Interval> next;
    switch (in.Op) {
      case LOAD_CONST: next = Interval{m.Constants[in.Imm].Int, m.Constants[in.Imm].Int}; break;
      case MOVE: next = regs[in.B]; break;
      case ADD_INT:
      case SUBTRACT_INT:
      case MULTIPLY_INT: next = rawIntIntervalOperation(in.Op, regs[in.B], regs[in.C]); break;
      case INT_BINARY_CONST: {
        static constexpr Opcode kAs[] = {ADD_INT, SUBTRACT_INT, MULTIPLY_INT};
        // canExecuteRawIntMap also admits operations 3 and 4, which have no interval rule here;
        // they end the proof and the map is declined.
        if (in.C > 2) return std::nullopt;
        int64_t k = m.Constants[in.Imm].Int;
        next = rawIntIntervalOperation(kAs[in.C], regs[in.B], Interval{k, k});
        break;
      }
      default: return std::nullopt;
    }
    if (!next) return std::nullopt;
    // Stored after the operands were read, so A may be the same register as B or C.
    regs[in.A] = *next;
  }
  return regs[code.back().A];
}

std::optional<Interval> uncheckedRawIntMapInterval(const Module& m, const Function& callback,
                                                   std::span<const int64_t> xs) {
  // With no element nothing can overflow, so the proof holds with the range [0, 0], which also
  // counts as nonnegative.
  if (xs.empty()) return Interval{};
  auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
  return uncheckedRawIntMapIntervalFromInput(m, callback, Interval{*lo, *hi});
}

// The final INT_RETURN, with its tests; the caller reports an error at
// the last instruction.
const char* finalReturn(const Module& m, const Instruction& in, const int64_t* regs, int64_t& out) {
  // A negative Imm means the right operand is register B, otherwise Imm indexes a constant.
  int64_t right = in.Imm >= 0 ? m.Constants[in.Imm].Int : regs[in.B];
  return evaluateRawIntOperation(in.C, regs[in.A], right, out, &m, in.Imm);
}

// Wrapping arithmetic: the proof says every result fits, so it is exact.
int64_t wrap(uint64_t x) { return static_cast<int64_t>(x); }
// Unsigned arithmetic wraps modulo 2^64, where signed overflow would be undefined behaviour.
uint64_t bits(int64_t x) { return static_cast<uint64_t>(x); }

// Stops before the final INT_RETURN, which finalReturn evaluates with tests. Registers keep the
// previous element's values, harmless because canExecuteRawIntMap requires each register to be
// written before it is read.
void runUnchecked(const Module& m, const std::vector<Instruction>& code, int64_t* regs) {
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    const Instruction& in = code[i];
    switch (in.Op) {
      case LOAD_CONST: regs[in.A] = m.Constants[in.Imm].Int; break;
      case MOVE: regs[in.A] = regs[in.B]; break;
      case ADD_INT: regs[in.A] = wrap(bits(regs[in.B]) + bits(regs[in.C])); break;
      case SUBTRACT_INT: regs[in.A] = wrap(bits(regs[in.B]) - bits(regs[in.C])); break;
      case MULTIPLY_INT: regs[in.A] = wrap(bits(regs[in.B]) * bits(regs[in.C])); break;
      // The interval proof has already refused every other opcode and any C above 2.
      default: {  // INT_BINARY_CONST 0 to 2
        uint64_t x = bits(regs[in.B]), k = bits(m.Constants[in.Imm].Int);
        regs[in.A] = wrap(in.C == 0 ? x + k : in.C == 1 ? x - k : x * k);
      }
    }
  }
}

IntKernelOutcome executeUncheckedRawIntMap(const IntCollectionCall& call, const Function& callback) {
  const Module& m = *call.module;
  const std::vector<Instruction>& code = callback.Code;
  const uint64_t length = code.size();
  std::vector<int64_t> regs(callback.Registers, 0);
  std::vector<int64_t> out;
  out.reserve(call.input->integers.size());
  uint64_t& count = *call.count;
  for (int64_t x : call.input->integers) {
    if (count >= call.maxInstructions) return failAt(call.callee, 0, kLimitExceeded);
    // Compared by subtraction, so the sum cannot overflow. With 3 instructions left of a
    // 5-instruction callback, the count goes to the limit and the failure is placed at instruction
    // 3. Skipping the run hides no earlier error, since only the last instruction can fail and it
    // lies beyond the budget.
    if (call.maxInstructions - count < length) {
      int64_t covered = static_cast<int64_t>(call.maxInstructions - count);
      count = call.maxInstructions;
      return failAt(call.callee, covered, kLimitExceeded);
    }
    count += length;
    regs[0] = x;
    runUnchecked(m, code, regs.data());
    int64_t y;
    if (const char* msg = finalReturn(m, code.back(), regs.data(), y))
      return failAt(call.callee, static_cast<int64_t>(length - 1), msg);
    out.push_back(y);
  }
  return finished(value::makeIntVector(std::move(out)));
}

// Handles a callback counted as 5 instructions an element. The budget is settled before the loop,
// so the loop itself needs no limit test.
IntKernelOutcome executeUncheckedQuadraticRawIntMap(const IntCollectionCall& call, const intQuadraticMapPlan& plan,
                                                    bool nonnegative) {
  const Module& m = *call.module;
  std::span<const int64_t> xs = call.input->integers;
  uint64_t& count = *call.count;
  const uint64_t u = count >= call.maxInstructions ? 0 : call.maxInstructions - count;
  // The number of elements whose 5 instructions all fit: 12 instructions left and 4 elements give
  // 2.
  const size_t k = static_cast<size_t>(std::min<uint64_t>(u / 5, xs.size()));
  if (k == 0 && !xs.empty()) {
    count = call.maxInstructions;
    return failAt(call.callee, static_cast<int64_t>(u), kLimitExceeded);
  }
  const ConstantDivisor d(m, plan.divisorConstant);
  // Tested after the budget, because the first element would reach the limit before its division
  // at instruction 4. An empty input never divides and so does not fail.
  if (d.divisor == 0 && k > 0) {
    count += 5;
    return failAt(call.callee, 4, kDivideByZero);
  }
  const uint64_t c = bits(m.Constants[plan.coefficientConstant].Int);
  const uint64_t o = bits(m.Constants[plan.offsetConstant].Int);
  count += 5 * k;
  std::vector<int64_t> out(k);
  for (size_t i = 0; i < k; ++i) {
    uint64_t x = bits(xs[i]);
    // Equals x * x + c * x + o with one multiplication fewer. The sum c + x may itself wrap, as
    // the proof covered the callback's own steps, but modulo 2^64 the final value is the same. For
    // x = 3, c = 2, o = 1 it is 1 + 3 * 5 = 16.
    int64_t w = wrap(o + x * (c + x));
    if (!d.magic) out[i] = checked::remainder(w, d.divisor);
    else if (nonnegative) out[i] = wrap(unsignedRemainder(bits(w), d.magnitude, d.multiplier));
    else out[i] = fastRemainderInt64(w, d.magnitude, d.multiplier);
  }
  if (k == xs.size())
    return finished(value::makeIntVector(std::move(out), nonnegative ? value::ObjectKind::NonnegativeIntVector
                                                                     : value::ObjectKind::IntVector));
  // Here k is u / 5, so r is below 5 and is the instruction of the next element where the budget
  // ends: 12 left gives 12 - 10 = 2. The elements already computed are dropped.
  uint64_t r = u - 5 * k;
  count += r;
  return failAt(call.callee, static_cast<int64_t>(r), kLimitExceeded);
}

}  // namespace

// Checks what depends on the code alone, not on the input: straight-line instructions whose
// operands were all proved Int beforehand. The executor reads constants and registers as raw
// integers without asking again, so it relies on this having passed.
bool canExecuteRawIntMap(const Module& m, const Function& callback) {
  const std::vector<Instruction>& code = callback.Code;
  if (callback.Parameters != 1 || code.size() < 2 || code.back().Op != INT_RETURN) return false;
  std::vector<bool> isInt(callback.Registers, false);
  isInt[0] = true;
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    const Instruction& in = code[i];
    switch (in.Op) {
      case LOAD_CONST:
        if (!isIntConstant(m, in.Imm)) return false;
        break;
      case MOVE:
        if (!isInt[in.B]) return false;
        break;
      case INT_BINARY_CONST:
        if (in.C > 4 || !isInt[in.B] || !isIntConstant(m, in.Imm)) return false;
        break;
      case INT_MULTIPLY_REMAINDER_CONST:
      case INT_ADD_REMAINDER_CONST:
        // A zero divisor is refused here; the fallthrough then checks both register operands.
        if (!isIntConstant(m, in.Imm) || m.Constants[in.Imm].Int == 0) return false;
        [[fallthrough]];
      case ADD_INT:
      case SUBTRACT_INT:
      case MULTIPLY_INT:
      case DIVIDE_INT:
      case REMAINDER_INT:
        if (!isInt[in.B] || !isInt[in.C]) return false;
        break;
      default: return false;
    }
    // Marked after the operand checks, so an instruction cannot vouch for its own input.
    isInt[in.A] = true;
  }
  const Instruction& last = code.back();
  if (last.C > 4 || !isInt[last.A]) return false;
  if (last.Imm < 0) return isInt[last.B];
  return isIntConstant(m, last.Imm);
}

// The proof depends on the vector, so one callback may run here for some inputs and be declined
// for others: x * x fits for x up to 3037000499 but not for 4000000000. Declining comes before any
// instruction is counted.
IntKernelOutcome executeRawIntMap(const IntCollectionCall& call) {
  const Module& m = *call.module;
  const Function& callback = m.Functions[call.callee];
  std::optional<Interval> proof = uncheckedRawIntMapInterval(m, callback, call.input->integers);
  // Without the proof the callback runs as any straight-line callback.
  if (!proof) return declined();
  // The plan table may be shorter than the function list, so the index is tested first.
  if (call.callee < m.plans.intQuadraticMaps.size() && m.plans.intQuadraticMaps[call.callee].enabled)
    return executeUncheckedQuadraticRawIntMap(call, m.plans.intQuadraticMaps[call.callee], proof->lo >= 0);
  return executeUncheckedRawIntMap(call, callback);
}

// Speaks of the left operand of the final INT_RETURN, before that instruction's own operation is
// applied. A failed proof answers false, an empty input true.
bool kernels::rawIntMapProvesNonnegative(const Module& m, const Function& callback, std::span<const int64_t> xs) {
  std::optional<Interval> proof = uncheckedRawIntMapInterval(m, callback, xs);
  return proof && proof->lo >= 0;
}

}  // namespace tavrine::bytecode::vm
