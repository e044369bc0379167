// The out-of-line bodies of the value instructions. Each reads its operands
// from the frame's registers, writes register A and returns true, or leaves
// every register as it was, sets `message` and returns false; the loop turns
// the message into a run-time error at the instruction.
#pragma once

#include <cstdint>
#include <string>

#include "bytecode/module.h"
#include "value/plain.h"

namespace tavrine::value {
class TransientViewExecutionArena;
}

namespace tavrine::bytecode::vm {

struct OpContext {
  const Module& module;
  std::string message;
  uint32_t dictionariesMade = 0;
  // The executor's view arena when the run was given it, else null.
  value::TransientViewExecutionArena* transient = nullptr;

  bool fail(std::string m) {
    message = std::move(m);
    return false;
  }
};

using value::Value;

// Scalars: Number, Float and mixed arithmetic and comparison, conversions,
// equality and the nil test.
bool execNumber(OpContext& cx, const Instruction& in, Value* r);
bool execFloat(OpContext& cx, const Instruction& in, Value* r);
bool execMixedCompare(OpContext& cx, const Instruction& in, Value* r);
bool execConversion(OpContext& cx, const Instruction& in, Value* r);
void execEqualValue(const Instruction& in, Value* r);
void execIsNil(const Instruction& in, Value* r);
Value constantValue(const Constant& c);

// Strings.
bool execString(OpContext& cx, const Instruction& in, Value* r);

// Vectors and dictionaries.
bool execCollection(OpContext& cx, const Instruction& in, Value* r);

// Records, variants, dynamic values and JSON_STRINGIFY.
bool execNominal(OpContext& cx, const Instruction& in, Value* r);

// The vector a register holds (lazy JSON arrays, token lists and ray frames
// through their plain lists, kept alive by `holder`), or nullptr.
const value::List* vectorOf(const Value& v, Value& holder);
// Likewise the dictionary (lazy JSON objects and source tokens).
const value::Map* dictOf(const Value& v, Value& holder);

}  // namespace tavrine::bytecode::vm
