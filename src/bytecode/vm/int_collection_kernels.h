// Frameless integer collection kernels: MAP, FILTER and REDUCE whose
// callback is a small integer function run inside a native loop instead of
// frames, and a kernel that fuses a MAP with the FILTER and REDUCE after
// it. Every kernel gives the value, the first error (message and
// instruction) and the instruction count that running the callbacks in
// frames gives; where it cannot, it declines before the first element and
// changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "bytecode/module.h"
#include "value/collection.h"
#include "value/value.h"

namespace tavrine::bytecode::vm {

enum class IntKernelStatus : uint8_t {
  Declined,  // nothing changed: run the operation the ordinary way
  Finished,  // `value` is the collection instruction's result, for its register A
  Fused,     // registers written and `skipped` instructions after it executed
  Failed,    // `failure` ends the run
};

struct IntKernelFailure {
  uint32_t function = 0;    // the callback, the reducer, or the caller for "filter function must return Bool"
  int64_t instruction = 0;  // instruction index in that function
  std::string message;
};

struct IntKernelOutcome {
  IntKernelStatus status = IntKernelStatus::Declined;
  // Finished: a MAP's Int results in Int storage (a NonnegativeIntVector
  // when every result is known to be at least 0) and its Bool results in
  // Bool storage; a FILTER's kept elements in the input's storage; a
  // REDUCE's accumulator.
  value::Value value;
  int64_t skipped = 0;  // Fused: the caller's pc moves past this many more instructions
  IntKernelFailure failure;
};

// One MAP, FILTER or REDUCE as the kernels see it.
struct IntCollectionCall {
  const Module* module = nullptr;
  Opcode op = Opcode::MAP;                         // MAP, FILTER or REDUCE
  const value::CollectionValues* input = nullptr;  // the Vector operand's view
  uint32_t callee = 0;                             // function index of register B's function
  bool calleeIsClosure = false;                    // closures never fuse
  const value::Value* calleeHolder = nullptr;      // register B, whose captures LOAD_CAPTURE reads; may be null
  // The Vector operand's register where preparation proved it is not read
  // again (a MAP may then build over its storage, as in frames), else null.
  value::Value* movableInput = nullptr;
  value::Value initial;                            // REDUCE: register C, the initial accumulator
  // The caller's frame: its function, the collection instruction's index
  // and its registers. Fused kernels read the instructions after `at` and
  // write the registers those instructions write.
  uint32_t callerFunction = 0;
  int64_t at = 0;
  value::Value* registers = nullptr;
  // The run's instruction count, already charged for the collection
  // instruction itself; kernels add exactly what the plain path adds.
  uint64_t* count = nullptr;
  // The run's count of collections built in their input's storage, or none.
  uint32_t* moves = nullptr;
  uint64_t maxInstructions = 0;
  // The next cancellation poll when the run has a signal (one before it
  // when it falls on `maxInstructions`, where the poll comes first), else
  // `maxInstructions`: a kernel whose worst case passes it declines, so the
  // loop still polls where the plain instructions would.
  uint64_t budgetEnd = 0;
  bool belowDepthLimit = false;  // the frame stack is below MaxCallDepth
};

// The one call site: the MAP, FILTER and REDUCE instruction, after it has
// counted itself, read its Vector operand into a `CollectionValues` view,
// found register B's function in the module and checked it synchronous
// (and, for MAP, after the fused string kernel), and before its own
// empty-input, parameter-count and call-depth checks and before it pushes
// a frame. In order it tries the fused map-filter-reduce (MAP over Int
// storage) and, for a non-empty input whose callback takes the right number
// of parameters below the depth limit, the single-INT_RETURN, raw Int map
// and straight-line kernels. On
// - Declined: go on with the ordinary checks and frames;
// - Finished: store `value` into register A (the view is not read again);
// - Fused: the registers are written (nor is the view read again); move
//   the pc, which already points past the collection instruction,
//   `skipped` instructions further;
// - Failed: fail the run with runtimeError(module.Functions[function],
//   instruction, message).
// After any outcome but Declined the count has moved: recompute the loop's
// next event (limit or poll) before the next step.
IntKernelOutcome tryFramelessIntCollection(const IntCollectionCall& call);

// The kernels one by one (the dispatcher's preconditions are the caller's).
IntKernelOutcome executeDirectIntReturnCollection(const IntCollectionCall& call);
bool canExecuteRawIntMap(const Module& module, const Function& callback);
IntKernelOutcome executeRawIntMap(const IntCollectionCall& call);
bool canExecuteDirectStraightLineIntCollection(const Function& callback);
IntKernelOutcome executeDirectStraightLineIntCollection(const IntCollectionCall& call);
// MAP then FILTER then REDUCE as one pass.
IntKernelOutcome executeFusedIntCollection(const IntCollectionCall& call);

}  // namespace tavrine::bytecode::vm
