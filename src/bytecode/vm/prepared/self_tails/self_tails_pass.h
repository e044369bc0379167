// The self-tails forms' choice of the instructions they take
// (prepared_code.cpp asks it for every instruction of a function).
#pragma once

#include <cstddef>
#include <optional>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/self_tail_analysis.h"

namespace tavrine::bytecode::vm {

// The form of a self tail call at `at` of function `index`, whose self
// tail calls leave scalars when `scalarTails`, or of a direct tail call
// handing its frame to another function, or nothing.
std::optional<PreparedOpcode> selfTailForm(const Module& m, const Function& fn, size_t index, size_t at,
                                           bool scalarTails);

// The registers [from, to) that the prepared hand-off `in` (instruction
// `at` of a function whose facts are `caller`, with `registers`
// registers) clears before the callee runs, or nothing where they do not
// fit its fields. While a function runs, the registers from its count up
// to the frame's `used` hold no object (each hand-off to a narrower
// function clears what the wider one left there), so the callee must find
// none among its own registers: those above the arguments are cleared up
// to the larger of the two counts, but where the callee writes every
// register before reading it, the ones that the caller proves to hold no
// object need not be, nor those above the caller's count. `writesFirst`
// keeps the callees' answers, by function (-1: not asked yet).
struct HandOffClears {
  uint8_t from = 0, to = 0;
};
std::optional<HandOffClears> handOffClears(const Module& m, const FrameFacts& caller, size_t registers, size_t at,
                                           const Instruction& in, std::vector<int8_t>& writesFirst);

}  // namespace tavrine::bytecode::vm
