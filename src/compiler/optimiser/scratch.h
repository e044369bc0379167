// The reusable working storage of the passes. A compilation holds one of
// each record and hands it to every function in turn: the buffers grow to
// the largest function seen, and no pass relies on what they held before.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "compiler/optimiser/constant_interning.h"
#include "compiler/optimiser/register_model.h"

namespace tavrine::compiler {

// A group of registers that keeps its layout (a window and whatever shares
// a register with it).
struct registerComponent {
  uint8_t root = 0;  // the lowest member
  registerSet members;
  int minimum = 0;
  int maximum = 0;
  bool pinned = false;  // holds a parameter
  int degree = 0;       // registers outside the group that interfere with a member
};

// One register of straight-line code with its live interval: a read at
// instruction l is position 2l, a write 2l + 1.
struct linearRegisterComponent {
  uint8_t root = 0;
  int minimum = 0;
  int maximum = 0;
  int start = -1;
  int end = -1;
  int base = -1;  // the new register, once placed
  bool pinned = false;
  bool referenced = false;  // a parameter or written somewhere
};

struct registerCompactionScratch {
  std::vector<registerSet> liveIn;  // one per instruction, and one for the end
  std::vector<registerComponent> components;
  std::vector<linearRegisterComponent> linear;
  std::array<registerSet, 256> interference;  // empty between functions
  // Per new register: the old ones placed there; those from `occupied` on
  // are empty.
  std::array<registerSet, 256> occupants;
  int occupied = 256;
};

struct functionPruneScratch {
  std::vector<uint8_t> reachable;
  std::vector<int32_t> work;
  std::vector<uint8_t> removed;
  std::vector<int32_t> targetIndex;  // where a jump to each index lands in the new code
};

struct typedFlowScratch {
  std::vector<uint8_t> leaders;
  std::vector<int32_t> starts;     // first instruction of each block
  std::vector<uint8_t> blockOf;    // block of each instruction
  std::vector<uint64_t> pred;      // bit p: block p is a predecessor
  std::vector<uint64_t> dominators;
  // The index of the compilation's constant pool that folding interns into.
  constantInterner constants;
};

}  // namespace tavrine::compiler
