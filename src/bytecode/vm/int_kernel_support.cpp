#include "bytecode/vm/int_kernel_support.h"

#include "value/vectors.h"

namespace tavrine::bytecode::vm::kernels {

using value::VectorStorage;

VectorStorage intReturnResultStorage(const Function& callback) {
  const std::string& t = callback.ResultType;
  if (!(t.empty() || t == "Any" || t == "Int" || t == "Bool" || t == "Float" || t == "Number"))
    return VectorStorage::Generic;
  if (callback.Code.empty() || callback.Code.back().Op != Opcode::INT_RETURN) return VectorStorage::Generic;
  uint8_t op = callback.Code.back().C;
  if (op <= 4) return VectorStorage::Int;
  if (op <= 10) return VectorStorage::Bool;
  return VectorStorage::Generic;
}

namespace {

// A FILTER keeps the input's storage; kinds without a typed list of their
// own collect generically.
VectorStorage filterStorage(VectorStorage input) {
  switch (input) {
    case VectorStorage::Int:
    case VectorStorage::Float:
    case VectorStorage::Bool: return input;
    default: return VectorStorage::Generic;
  }
}

}  // namespace

ResultSink::ResultSink(const IntCollectionCall& call, VectorStorage mapStorage)
    : op_(call.op),
      input_(*call.input),
      intInput_(call.input->storage == VectorStorage::Int),
      storage_(op_ == Opcode::MAP ? mapStorage : filterStorage(call.input->storage)),
      accumulator_(call.initial) {
  size_t n = input_.len();
  if (op_ == Opcode::REDUCE) return;
  if (op_ == Opcode::MAP && storage_ == VectorStorage::Int) ints_.reserve(n);
  else if (op_ == Opcode::MAP && storage_ == VectorStorage::Bool) bools_.reserve(n);
  else if (op_ == Opcode::FILTER && intInput_) ints_.reserve(n);
  else builder_ = value::newVectorBuilder(n, storage_);
}

void ResultSink::keep(size_t index) {
  if (intInput_) ints_.push_back(input_.integers[index]);
  else builder_.append(input_.at(index));
}

bool ResultSink::deliverInt(size_t, int64_t result) {
  switch (op_) {
    case Opcode::MAP:
      if (storage_ == VectorStorage::Int) ints_.push_back(result);
      else builder_.append(value::Value::integer(result));
      return true;
    case Opcode::FILTER: return false;
    default:
      if (accumulator_.isInt()) accumulator_.setPayload(static_cast<uint64_t>(result));
      else accumulator_ = value::Value::integer(result);
      return true;
  }
}

bool ResultSink::deliverBool(size_t index, bool result) {
  switch (op_) {
    case Opcode::MAP:
      if (storage_ == VectorStorage::Bool) bools_.push_back(result ? 1 : 0);
      else builder_.append(value::Value::boolean(result));
      return true;
    case Opcode::FILTER:
      if (result) keep(index);
      return true;
    default: accumulator_ = value::Value::boolean(result); return true;
  }
}

bool ResultSink::deliver(size_t index, const value::Value& result) {
  if (result.isInt()) return deliverInt(index, result.asInt());
  if (result.isBool()) return deliverBool(index, result.asBool());
  switch (op_) {
    case Opcode::MAP: builder_.append(result); return true;
    case Opcode::FILTER: return false;
    default: accumulator_ = result; return true;
  }
}

bool ResultSink::takeOverInput(value::Value& source) {
  if (op_ != Opcode::MAP || storage_ != VectorStorage::Undecided || !intInput_) return false;
  heldInput_ = std::move(source);
  auto moved = value::movedVectorBuilder(VectorStorage::Int, input_, std::move(heldInput_));
  if (!moved) return false;
  builder_ = std::move(*moved);
  return true;
}

value::Value ResultSink::finish() {
  if (op_ == Opcode::REDUCE) return std::move(accumulator_);
  if (op_ == Opcode::MAP && storage_ == VectorStorage::Int) return value::makeIntVector(std::move(ints_));
  if (op_ == Opcode::MAP && storage_ == VectorStorage::Bool) return value::makeBoolVector(std::move(bools_));
  if (op_ == Opcode::FILTER && intInput_) return value::makeIntVector(std::move(ints_));
  return builder_.registerValue();
}

}  // namespace tavrine::bytecode::vm::kernels
