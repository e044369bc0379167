// The state of one run of the interpreter loop, shared by the files that
// implement instruction families. Nothing here leaves a run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bytecode/vm/executor.h"
#include "bytecode/vm/machine_values.h"
#include "bytecode/vm/register_pool.h"

namespace tavrine::bytecode {

struct ConstantGlobalValues {
  std::unordered_map<uint32_t, value::Value> values;
};

}  // namespace tavrine::bytecode

namespace tavrine::bytecode::vm {

// A running MAP, FILTER or REDUCE whose callback runs in frames.
struct CollectionOperation {
  Opcode op = Opcode::MAP;
  Callee callee;
  Value calleeHolder;             // keeps the callee's captures alive
  Ref<value::List> input;         // the elements
  std::vector<Value> output;      // MAP and FILTER results
  Value accumulator;              // REDUCE
  size_t index = 0;               // element whose callback runs next
  uint8_t destination = 0;
  int64_t offset = 0;             // the collection instruction
};

struct Frame {
  uint32_t function = 0;
  const Function* definition = nullptr;
  int64_t pc = 0;
  RegisterArray registers;
  Value captures;  // CapturedFunction or FunctionValue of the running closure, or nil
  uint8_t result = 0;
  std::unique_ptr<CollectionOperation> pending;
  int32_t initializes = -1;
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

// Instructions counted by the last run that ended on this thread; tests and
// benchmarks read it, the machine never does.
uint64_t lastRunInstructionCount();

// Whether the fast paths that need no prepared data (the direct closure
// call, in-place updates of owned collections) are taken on this thread;
// on by default, switched off by the differential tests.
void setFastPaths(bool on);
bool fastPathsEnabled();

// The error of a failed instruction: located at `index` of `function`.
RuntimeError runtimeError(const Function& function, int64_t index, std::string message);

}  // namespace tavrine::bytecode::vm
