// Differential harness for the frameless integer collection kernels: one
// program runs through the executor (the callbacks in frames) and through a
// small stand-in for the interpreter loop that hands the collection
// instruction to the kernels; both must give the same outcome and count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/int_collection_kernels.h"

namespace tavrine::bytecode::testing {

enum class InputForm { Generic, Int, NonnegativeInt };

struct KernelProgram {
  std::vector<Constant> constants;
  std::vector<Fn> functions;  // function 0 takes the input vector in r0
  std::vector<value::Value> elements;
  InputForm form = InputForm::Int;
  uint64_t maxInstructions = 1'000'000;
  bool belowDepthLimit = true;
  bool withCancellation = false;  // kernels then stay within the next poll
};

struct KernelRun {
  Outcome plain;   // through the executor
  Outcome kernel;  // through the kernels
  bool valid = false;    // the module passed validation (else nothing ran)
  bool handled = false;  // some collection instruction ran in a kernel
  bool fused = false;    // and skipped the instructions after it
  std::vector<value::Value> registers;  // the entry's registers after the kernel run
};

// A module that fails validation fails the test unless `mayBeInvalid`.
KernelRun runBothWays(const KernelProgram& p, bool mayBeInvalid = false);

// Element lists.
std::vector<value::Value> ints(std::initializer_list<int64_t> xs);
std::vector<value::Value> intRange(int64_t from, int64_t count);

// The entry of a single collection instruction over r0 with callback 1:
// MAP or FILTER: LOAD_FUNCTION r1; op r2 r1 r0; RETURN r2. REDUCE also loads
// constant `initialConstant` into r3 first and reduces into r2.
Fn singleCollectionEntry(Opcode op, int32_t initialConstant = 0);

}  // namespace tavrine::bytecode::testing
