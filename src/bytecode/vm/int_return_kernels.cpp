// Callbacks that are one INT_RETURN: the whole callback is one operation
// on its parameters and a constant, so each element costs one counted
// instruction and no frame.
#include <algorithm>

#include "bytecode/vm/int_kernel_support.h"
#include "bytecode/vm/int_return.h"
#include "value/vectors.h"

namespace tavrine::bytecode::vm {

using namespace kernels;

namespace {

// Instructions left before the limit; 0 at or past it.
uint64_t budgetOf(const IntCollectionCall& call) {
  uint64_t count = *call.count;
  return count >= call.maxInstructions ? 0 : call.maxInstructions - count;
}

// The add kernel's REDUCE over Int storage: every operand is an Int, so the
// elements that fit in the budget run as one loop.
IntKernelOutcome typedIntAddReduce(const IntCollectionCall& call, const Instruction& in) {
  std::span<const int64_t> xs = call.input->integers;
  const bool rightConstant = in.Imm >= 0;
  const int64_t constant = rightConstant ? call.module->Constants[in.Imm].Int : 0;
  const bool leftElement = in.A == 1, rightElement = !rightConstant && in.B == 1;
  const size_t k = static_cast<size_t>(std::min<uint64_t>(xs.size(), budgetOf(call)));
  int64_t acc = call.initial.asInt();
  for (size_t i = 0; i < k; ++i) {
    int64_t left = leftElement ? xs[i] : acc;
    int64_t right = rightConstant ? constant : rightElement ? xs[i] : acc;
    if (!checked::add(left, right, acc)) {
      *call.count += i + 1;
      return failAt(call.callee, 0, kOverflow);
    }
  }
  *call.count += k;
  if (k < xs.size()) return failAt(call.callee, 0, kLimitExceeded);
  return finished(value::Value::integer(acc));
}

// FILTER over non-negative Int storage by a constant with a magic: the
// remainder is unsigned and the budget is charged at once.
IntKernelOutcome nonnegativeRemainderFilter(const IntCollectionCall& call, const ConstantDivisor& d, bool zero) {
  std::span<const int64_t> xs = call.input->integers;
  const size_t k = static_cast<size_t>(std::min<uint64_t>(xs.size(), budgetOf(call)));
  std::vector<int64_t> kept;
  kept.reserve(k);
  for (size_t i = 0; i < k; ++i) {
    uint64_t r = unsignedRemainder(static_cast<uint64_t>(xs[i]), d.magnitude, d.multiplier);
    if ((r == 0) == zero) kept.push_back(xs[i]);
  }
  *call.count += k;
  if (k < xs.size()) return failAt(call.callee, 0, kLimitExceeded);
  return finished(value::makeIntVector(std::move(kept), value::ObjectKind::NonnegativeIntVector));
}

IntKernelOutcome typedRemainderFilter(const IntCollectionCall& call, const Instruction& in) {
  const ConstantDivisor d(*call.module, in.Imm);
  const bool zero = in.C == 9;
  if (call.input->nonnegative && d.magic) return nonnegativeRemainderFilter(call, d, zero);
  std::span<const int64_t> xs = call.input->integers;
  std::vector<int64_t> kept;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (*call.count >= call.maxInstructions) return failAt(call.callee, 0, kLimitExceeded);
    ++*call.count;
    if (d.divisor == 0) return failAt(call.callee, 0, kDivideByZero);
    if ((d.remainder(xs[i]) == 0) == zero) kept.push_back(xs[i]);
  }
  return finished(value::makeIntVector(std::move(kept)));
}

// MAP over Int storage whose INT_RETURN reads only the element and a
// constant: no register value per element.
IntKernelOutcome typedIntMap(const IntCollectionCall& call, const Instruction& in) {
  std::span<const int64_t> xs = call.input->integers;
  const int64_t k = call.module->Constants[in.Imm].Int;
  std::vector<int64_t> out;
  out.reserve(xs.size());
  for (int64_t x : xs) {
    if (*call.count >= call.maxInstructions) return failAt(call.callee, 0, kLimitExceeded);
    ++*call.count;
    int64_t y;
    if (const char* msg = evaluateRawIntOperation(in.C, x, k, y, call.module, in.Imm))
      return failAt(call.callee, 0, msg);
    out.push_back(y);
  }
  return finished(value::makeIntVector(std::move(out)));
}

}  // namespace

IntKernelOutcome executeDirectIntReturnCollection(const IntCollectionCall& call) {
  const Instruction& in = call.module->Functions[call.callee].Code[0];
  const bool intInput = call.input->storage == value::VectorStorage::Int;
  const bool constantRight = intReturnRightIsConstant(in.C, in.Imm);
  if (in.C == 0 && call.op == Opcode::REDUCE && intInput && in.A <= 1 && (in.Imm >= 0 || in.B <= 1) &&
      call.initial.isInt())
    return typedIntAddReduce(call, in);
  if ((in.C == 9 || in.C == 10) && call.op == Opcode::FILTER && intInput && in.A == 0)
    return typedRemainderFilter(call, in);
  if (in.C <= 4 && call.op == Opcode::MAP && intInput && in.A == 0 && constantRight &&
      intReturnResultStorage(call.module->Functions[call.callee]) == value::VectorStorage::Int)
    return typedIntMap(call, in);
  // Every other shape runs as any straight-line callback.
  const Function& callback = call.module->Functions[call.callee];
  return canExecuteDirectStraightLineIntCollection(callback) ? executeDirectStraightLineIntCollection(call)
                                                             : declined();
}

}  // namespace tavrine::bytecode::vm
