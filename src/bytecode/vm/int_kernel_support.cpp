/*
 * Chooses the vector storage for a collection kernel's results and gathers them into the final
 * value. A sink is built for one call, takes results through its inline deliver methods, and is
 * emptied by finish. The constructor decides where results gather: the plain Int or Bool array, a
 * builder, or just the accumulator for REDUCE. Delivery and finish repeat those tests on operation
 * and storage, so all three must change together.
 */
#include "bytecode/vm/int_kernel_support.h"

#include "value/vectors.h"

namespace tavrine::bytecode::vm::kernels {

using value::VectorStorage;

VectorStorage intReturnResultStorage(const Function& callback) {
  const std::string& t = callback.ResultType;
  // Float and Number pass too, so a callback declared Number that ends in operation 2 still gets
  // Int storage.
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

// The storage initializer reads op_, so op_ must stay declared before storage_.
ResultSink::ResultSink(const IntCollectionCall& call, VectorStorage mapStorage, value::Value* movableInput)
    : op_(call.op),
      input_(*call.input),
      intInput_(call.input->storage == VectorStorage::Int),
      storage_(op_ == Opcode::MAP ? mapStorage : filterStorage(call.input->storage)),
      accumulator_(call.initial) {
  size_t n = input_.len();
  if (op_ == Opcode::REDUCE) return;
  if (op_ == Opcode::FILTER && intInput_ && movableInput) {
    heldInput_ = std::move(*movableInput);
    if (auto moved = value::movedVectorBuilder(VectorStorage::Int, input_, std::move(heldInput_))) {
      builder_ = std::move(*moved);
      // Switches both keep and finish from ints_ to the builder; without a moved builder, the
      // filter falls through to ints_ below.
      filterInPlace_ = true;
      return;
    }
  }
  if (op_ == Opcode::MAP && storage_ == VectorStorage::Int) ints_.reserve(n);
  else if (op_ == Opcode::MAP && storage_ == VectorStorage::Bool) bools_.reserve(n);
  else if (op_ == Opcode::FILTER && intInput_) ints_.reserve(n);
  else builder_ = value::newVectorBuilder(n, storage_);
}

bool ResultSink::takeOverInput(value::Value& source) {
  if (op_ != Opcode::MAP || storage_ != VectorStorage::Undecided || !intInput_) return false;
  heldInput_ = std::move(source);
  auto moved = value::movedVectorBuilder(VectorStorage::Int, input_, std::move(heldInput_));
  if (!moved) return false;
  // Replaces the builder the constructor made, so this must come before any delivery or earlier
  // results would be lost.
  builder_ = std::move(*moved);
  return true;
}

value::Value ResultSink::finish() {
  if (op_ == Opcode::REDUCE) return std::move(accumulator_);
  if (op_ == Opcode::MAP && storage_ == VectorStorage::Int) return value::makeIntVector(std::move(ints_));
  if (op_ == Opcode::MAP && storage_ == VectorStorage::Bool) return value::makeBoolVector(std::move(bools_));
  if (op_ == Opcode::FILTER && intInput_ && !filterInPlace_) return value::makeIntVector(std::move(ints_));
  return builder_.registerValue();
}

}  // namespace tavrine::bytecode::vm::kernels
