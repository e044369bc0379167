// What the frameless integer kernels share: constant divisors with their
// magics resolved once, the per-instruction charge, and the delivery of a
// callback's result into the MAP, FILTER or REDUCE being computed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytecode/vm/int_collection_kernels.h"
#include "bytecode/vm/int_ops.h"
#include "value/builders.h"

namespace tavrine::bytecode::vm::kernels {

inline constexpr const char* kLimitExceeded = "instruction limit exceeded";
inline constexpr const char* kFilterNotBool = "filter function must return Bool";

inline uint64_t magnitudeOf(int64_t d) {
  return d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
}

// x mod m for x >= 0 through the magic of m (m > 0).
inline uint64_t unsignedRemainder(uint64_t x, uint64_t m, uint64_t multiplier) {
  if (m == 1) return 0;
  if (x < m) return x;
  uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(x) * multiplier) >> 64);
  uint64_t r = x - m * q;
  if (r >= m) r -= m;
  return r;
}

// A constant divisor whose magic is looked up once per operation.
struct ConstantDivisor {
  int64_t divisor = 0;
  uint64_t magnitude = 0;
  uint64_t multiplier = 0;
  bool magic = false;

  ConstantDivisor() = default;
  ConstantDivisor(const Module& m, int64_t index) {
    divisor = m.Constants[index].Int;
    magnitude = magnitudeOf(divisor);
    if (static_cast<size_t>(index) < m.plans.intRemainders.size()) {
      const intRemainderMagic& e = m.plans.intRemainders[index];
      magic = e.valid && e.divisor == divisor && divisor != 0;
      multiplier = e.multiplier;
    }
  }
  // Truncated remainder of a non-zero divisor.
  int64_t remainder(int64_t x) const {
    return magic ? fastRemainderInt64(x, magnitude, multiplier) : checked::remainder(x, divisor);
  }
  // The same for x >= 0.
  int64_t nonnegativeRemainder(int64_t x) const {
    return magic ? static_cast<int64_t>(unsignedRemainder(static_cast<uint64_t>(x), magnitude, multiplier))
                 : checked::remainder(x, divisor);
  }
};

inline bool isIntConstant(const Module& m, int64_t index) {
  return index >= 0 && static_cast<size_t>(index) < m.Constants.size() &&
         m.Constants[index].Kind == ConstantKind::Int;
}

inline IntKernelOutcome failAt(uint32_t function, int64_t instruction, std::string message) {
  IntKernelOutcome o;
  o.status = IntKernelStatus::Failed;
  o.failure = {function, instruction, std::move(message)};
  return o;
}
inline IntKernelOutcome finished(value::Value v) {
  IntKernelOutcome o;
  o.status = IntKernelStatus::Finished;
  o.value = std::move(v);
  return o;
}
inline IntKernelOutcome declined() { return {}; }

// The storage a MAP's result takes from its callback's last INT_RETURN:
// Int for operations 0 to 4, Bool for 5 to 10, generic for a declared
// result type the machine keeps in generic vectors.
value::VectorStorage intReturnResultStorage(const Function& callback);

// Collects callback results as the plain advance would: MAP appends,
// FILTER keeps the input's element when the result is true, REDUCE
// replaces the accumulator.
class ResultSink {
 public:
  // A FILTER over Int storage whose register `movableInput` gives it up
  // keeps its elements in that storage, as in frames, when nothing else
  // holds it.
  ResultSink(const IntCollectionCall& call, value::VectorStorage mapStorage, value::Value* movableInput = nullptr);
  bool filtersInPlace() const { return filterInPlace_; }

  // False: a FILTER result that is not a Bool.
  bool deliver(size_t index, const value::Value& result);
  bool deliverInt(size_t index, int64_t result);
  bool deliverBool(size_t index, bool result);
  value::Value finish();
  // A MAP of undecided storage over Int storage, at its first result, an
  // Int: builds over the input's own storage when the register `source`
  // gives it up and nothing else holds it, as the frames' advance does.
  bool takeOverInput(value::Value& source);

 private:
  void keep(size_t index);

  Opcode op_;
  const value::CollectionValues& input_;
  bool intInput_;
  value::VectorStorage storage_;
  std::vector<int64_t> ints_;
  std::vector<uint8_t> bools_;
  value::VectorBuilder builder_;
  value::Value accumulator_;
  value::Value heldInput_;  // keeps a taken input alive while its view is read
  bool filterInPlace_ = false;
};

// Inline: the kernels deliver a result for every element.
inline void ResultSink::keep(size_t index) {
  // In place, the element is read before its position can be written.
  if (filterInPlace_) builder_.appendInt(input_.integers[index]);
  else if (intInput_) ints_.push_back(input_.integers[index]);
  else builder_.append(input_.at(index));
}

inline bool ResultSink::deliverInt(size_t, int64_t result) {
  switch (op_) {
    case Opcode::MAP:
      if (storage_ == value::VectorStorage::Int) ints_.push_back(result);
      else builder_.appendInt(result);
      return true;
    case Opcode::FILTER: return false;
    default:
      if (accumulator_.isInt()) accumulator_.setPayload(static_cast<uint64_t>(result));
      else accumulator_ = value::Value::integer(result);
      return true;
  }
}

inline bool ResultSink::deliverBool(size_t index, bool result) {
  switch (op_) {
    case Opcode::MAP:
      if (storage_ == value::VectorStorage::Bool) bools_.push_back(result ? 1 : 0);
      else builder_.append(value::Value::boolean(result));
      return true;
    case Opcode::FILTER:
      if (result) keep(index);
      return true;
    default: accumulator_ = value::Value::boolean(result); return true;
  }
}

inline bool ResultSink::deliver(size_t index, const value::Value& result) {
  if (result.isInt()) return deliverInt(index, result.asInt());
  if (result.isBool()) return deliverBool(index, result.asBool());
  switch (op_) {
    case Opcode::MAP: builder_.append(result); return true;
    case Opcode::FILTER: return false;
    default: accumulator_ = result; return true;
  }
}

// Whether the raw map's interval proof holds for `callback` over `xs` with
// a result of at least 0 (the fused map-filter-reduce needs both).
bool rawIntMapProvesNonnegative(const Module& m, const Function& callback, std::span<const int64_t> xs);

// Whether `perElement` instructions per element plus `extra` end at or
// before the next poll; always true without a cancellation signal, where
// the kernels meet the limit exactly themselves.
inline bool worstCaseFits(const IntCollectionCall& call, uint64_t perElement, uint64_t extra = 0) {
  if (call.budgetEnd >= call.maxInstructions) return true;
  unsigned __int128 worst = static_cast<unsigned __int128>(perElement) * call.input->len() + extra;
  return *call.count + worst <= call.budgetEnd;
}

}  // namespace tavrine::bytecode::vm::kernels
