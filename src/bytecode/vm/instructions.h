// The out-of-line bodies of the value instructions. Each reads its operands
// from the frame's registers, writes register A and returns true, or leaves
// every register as it was, sets `message` and returns false; the loop turns
// the message into a run-time error at the instruction.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bytecode/module.h"
#include "value/builders.h"
#include "value/collection.h"
#include "value/dicts.h"
#include "value/plain.h"
#include "value/records.h"
#include "value/transient.h"

namespace tavrine::value {
class TransientViewExecutionArena;
}

namespace tavrine::bytecode::vm {

struct RunScreenArenas;

// The shape a MAKE_RECORD made last in this run, found by the instruction's
// address: the next record made there with the same name Strings shares it.
struct RecordShapeSlot {
  const Instruction* site = nullptr;
  value::Ref<value::RecordShape> shape;
};

struct OpContext {
  const Module& module;
  std::string message;
  uint32_t dictionariesMade = 0;  // dictionaries made outside the run's arena
  // The run's dictionaries and transient Int vectors.
  value::DictValueArena* dicts = nullptr;
  value::TransientVectorArena* integers = nullptr;
  // Prepared permissions of the instruction being executed, set by the loop
  // for the instructions that read them.
  bool ephemeral = false;   // its vector result is consumed at once
  bool freshPatch = false;  // DICT_MERGE: prepared as consuming the patch literal just made
  bool deadSource = false;  // an update whose source register is never read again
  // The run's Limits::FastPaths, read once when the run starts.
  bool fastPaths = true;
  // The executor's view arena when the run was given it, else null.
  value::TransientViewExecutionArena* transient = nullptr;
  // The wrapper and terminal arenas of a run without `transient`, made on
  // first need.
  std::shared_ptr<RunScreenArenas> ownScreen;
  std::array<RecordShapeSlot, 16> recordShapes;
  // A compact record that died at a field read overwriting its register,
  // kept (its object fields already released) for the next MAKE_RECORD of
  // its shape to fill: a loop that makes one record from the last then
  // allocates nothing. Only this slot holds it.
  value::Value spareRecord;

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
// CONCAT_STRING whose window slots marked in `intSlots` (preparation's Int
// text marks) may hold an Int standing for its decimal text.
bool execConcat(OpContext& cx, const Instruction& in, Value* r, uint8_t intSlots);
// STRING_SPLIT whose parts are only counted: the number of parts, found
// without making them. False, with nothing written, for an empty separator
// and for every case the plain instruction reports on.
bool countSplitParts(const Instruction& in, const Value* r, int64_t& parts);

// Vectors and dictionaries.
bool execCollection(OpContext& cx, const Instruction& in, Value* r);
// Runs the SLICE `slice` and the VECTOR_CONCAT `concat` right after it as
// one step when the slice only feeds the concatenation, onto an Int
// vector that dies there (`deadSource`: preparation's flag for `concat`):
// the range is appended straight from the sliced vector. False, with
// nothing changed, in any other case.
bool sliceOntoDyingVector(OpContext& cx, const Instruction& slice, const Instruction& concat, bool deadSource,
                          Value* r);
// SLICE of an Int vector with valid bounds, made as slice() makes it (the
// ephemeral flag changes nothing for Ints), without the general
// instruction's dispatch and out-of-line bounds check: a merge sort's
// halves. False, with nothing changed, for any other operands.
bool sliceIntVector(const Instruction& in, Value* r);

// Records, variants, dynamic values and JSON_STRINGIFY.
bool execNominal(OpContext& cx, const Instruction& in, Value* r);
// Whether UNBOX_DYNAMIC with dynamic tag `tag` accepts `v`.
bool unboxDynamicTagMatches(const Value& v, uint8_t tag);
// The type and case names of a MAKE_VARIANT descriptor ("Type", NUL,
// "Case"); false when the constant is not one.
bool variantDescriptorNames(const Constant& c, std::string_view& typeName, std::string_view& caseName);
// The interned case of a descriptor constant; null when it is not a
// descriptor or the budget of interned cases ran out.
const value::VariantCase* internedVariantCase(const Constant& c);

// The plain map of a register that counts as a dictionary (VM dictionaries,
// lazy JSON objects and source tokens through their plain maps, kept alive
// by `holder`), or nullptr.
const value::Map* dictOf(const Value& v, Value& holder);
// A model result of a state-dictionary run as a DictValue of the run's arena.
Value compactModel(const Value& map, value::DictValueArena& arena);
// DICT_ASSOC into the register that holds the dictionary: changes it in
// place when nothing else can see it (fast paths only); false otherwise.
bool assocInPlace(const OpContext& cx, Value& reg, std::string_view key, const Value& value);
// After an update made in place in register B: the result moves to A
// (preparation proved B is not read again, so nothing sees it emptied).
inline bool takeOverSource(const Instruction& in, Value* r) {
  if (in.A != in.B) r[in.A] = std::move(r[in.B]);
  return true;
}
// The one empty generic vector that every empty result shares.
const Value& emptyGenericVector();
// What appending the Int `x` to an empty generic vector makes when the fast
// paths are on: an Int vector of one, with room to grow.
Value intVectorOfOne(int64_t x);
// The one empty view element vector of MAKE_VECTOR with C = 1.
const Value& emptyViewElements();
// A builder's storage for output read from a view of `storage` (lazy JSON
// and token lists have no typed list of their own).
value::VectorStorage builderStorage(value::VectorStorage storage);
// Elements [start, end) of a view as a new vector; with `shareStorage` a
// String vector's slice reads its source in place.
Value sliceVector(const value::CollectionValues& view, size_t start, size_t end, bool shareStorage);

}  // namespace tavrine::bytecode::vm
