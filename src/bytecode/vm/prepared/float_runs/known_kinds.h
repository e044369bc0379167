// The registers that surely hold an Int, a Float or a Bool before each
// instruction of a function, on every path from its entry: a float run
// leaves out the operand tests that it makes sure of.
#pragma once

#include <bitset>
#include <optional>
#include <vector>

#include "bytecode/module.h"

namespace tavrine::bytecode::vm {

struct Kinds {
  std::bitset<256> ints, floats, bools;
  // Registers holding no object: a scalar of any kind, or nil.
  std::bitset<256> scalars;
  void write(uint8_t r, bool isInt, bool isFloat, bool isBool = false) {
    ints.set(r, isInt);
    floats.set(r, isFloat);
    bools.set(r, isBool);
    scalars.set(r, isInt || isFloat || isBool);
  }
  bool operator==(const Kinds&) const = default;
};

// By instruction: what is known before it on every path from the
// function's entry, or nothing where no path reaches it. At the entry
// nothing is known of the parameters' kinds, and the registers above them
// hold no object: nil, or what a tail call left where the function writes
// before it reads (tail_call_handoff.h).
std::vector<std::optional<Kinds>> knownKinds(const Module& m, const Function& fn);

}  // namespace tavrine::bytecode::vm
