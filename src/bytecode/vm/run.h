// The state of one run of the interpreter loop, shared by the files that
// implement instruction families. Nothing here leaves a run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bytecode/vm/executor.h"
#include "bytecode/vm/machine_values.h"
#include "bytecode/vm/register_pool.h"
#include "value/builders.h"
#include "value/collection.h"

namespace tavrine::bytecode {

struct ConstantGlobalValues {
  std::unordered_map<uint32_t, value::Value> values;
};

}  // namespace tavrine::bytecode

namespace tavrine::value {
class TransientViewExecutionArena;
}

namespace tavrine::bytecode::vm {

// A running MAP, FILTER or REDUCE whose callback runs in frames.
struct CollectionOperation {
  Opcode op = Opcode::MAP;
  bool reusesCallbackScratch = false;  // registers above the parameters need no clearing
  value::VectorStorage callbackResultStorage = value::VectorStorage::Undecided;
  Callee callee;
  Value calleeHolder;              // keeps the callee's captures alive
  value::CollectionValues values;  // the elements
  Value input;                     // keeps the storage `values` reads alive (none when `output` took it over)
  value::VectorBuilder output;     // MAP and FILTER results
  Value accumulator;               // REDUCE; a view run's MAP: the assembled view vector
  // A view run's MAP: where a first keyed-view result takes its vector from.
  value::TransientViewExecutionArena* viewVectors = nullptr;
  size_t index = 0;                // element whose callback runs next
  size_t length = 0;               // of `values`, read once
  // A MAP whose result storage is decided by its first result: when that is
  // an Int, `output` takes over the Int input held (alone) by `input`.
  bool takeOverOnIntResult = false;
  uint8_t destination = 0;
  int64_t offset = 0;              // the collection instruction
};

// Records of operations pending in frames come from a process-wide pool
// and go back to it, cleared, when the frame lets go of them.
struct ReleaseCollectionOperation {
  void operator()(CollectionOperation* op) const;
};
using PendingOperation = std::unique_ptr<CollectionOperation, ReleaseCollectionOperation>;
PendingOperation retainedCollectionOperation(CollectionOperation&& record);
size_t pooledCollectionOperations();  // for tests

// MAP, FILTER and REDUCE decisions that depend only on the callback.
std::optional<std::string> validateCollectionCallback(Opcode op, const Function& callee);
value::VectorStorage collectionCallbackResultStorage(const Function& callee);
bool canReuseCollectionCallbackScratch(const Function& callee);
// Feeds one callback result to the operation; a message on failure.
std::optional<std::string> advanceCollectionOperation(CollectionOperation& op, const Value& result);
// The finished operation's value.
Value directCollectionResult(CollectionOperation& op);

struct Frame {
  uint32_t function = 0;
  const Function* definition = nullptr;
  const Instruction* code = nullptr;  // definition's code, or a copy ending in the escape sentinel
  int64_t pc = 0;
  RegisterArray registers;
  Value captures;  // CapturedFunction or FunctionValue of the running closure, or nil
  uint8_t result = 0;
  // The slot is free and its registers may hold the scalars that the
  // direct-call loop left (see kWritesBeforeReads); nil otherwise.
  bool staleScalars = false;
  // Registers from this one up are nil, free slot or not: the most that
  // the functions the frame ran (its own and those it handed itself to by
  // tail calls) use. A return clears only these, however large the array
  // the slot kept.
  uint16_t used = 0;
  PendingOperation pending;
  int32_t initializes = -1;
  // Set while the frame runs a standard module's function that a program's
  // function entered by a tail call: that call's function and instruction,
  // where a failure the arguments caused is placed (the frame that made the
  // call is gone).
  const Function* enteredBy = nullptr;
  int64_t enteredAt = 0;
};

struct RunParameters {
  Executor* executor = nullptr;
  uint32_t function = 0;
  std::vector<Value> args;
  Value captures;
  TransientViewArena* transient = nullptr;
  bool stateDictionary = false;
  bool useCountCell = false;
};

// Runs one function to its result (a plain value) or a run-time error.
ExecResult executeRun(RunParameters params);

// The error of a failed instruction: located at `index` of `function`.
RuntimeError runtimeError(const Function& function, int64_t index, std::string message);

}  // namespace tavrine::bytecode::vm
