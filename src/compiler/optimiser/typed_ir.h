// The function as the optimiser's passes see it, and the instruction
// classes that every pass shares.
#pragma once

#include <cstdint>
#include <vector>

#include "bytecode/module.h"
#include "compiler/value_kind.h"

namespace tavrine::compiler {

// A finished function with the static kind of each register as the
// lowering recorded it. The folding and removal passes never renumber
// registers, so the kinds stay valid through them; from the fusions on only
// the function travels.
struct typedFunctionIR {
  bytecode::Function function;
  std::vector<valueKind> registerKinds;

  // Untyped for a register the kinds do not cover.
  valueKind registerKind(int r) const {
    return r >= 0 && static_cast<size_t>(r) < registerKinds.size() ? registerKinds[r] : valueKind::Untyped;
  }
};

constexpr bool isJump(bytecode::Opcode op) {
  return op == bytecode::Opcode::JUMP || op == bytecode::Opcode::JUMP_FALSE ||
         op == bytecode::Opcode::INT_COMPARE_JUMP_FALSE;
}

constexpr bool isConditionalJump(bytecode::Opcode op) {
  return op == bytecode::Opcode::JUMP_FALSE || op == bytecode::Opcode::INT_COMPARE_JUMP_FALSE;
}

// Instructions after which the frame is gone: no successor at all.
constexpr bool endsPath(bytecode::Opcode op) {
  using enum bytecode::Opcode;
  return op == RETURN || op == TAIL_CALL || op == TAIL_CALL_DIRECT || op == INT_RETURN ||
         op == TAIL_CALL_DIRECT_3 || op == INT_ADD_REMAINDER_TAIL_SELF_3;
}

// The instruction after a jump or a path end starts a new basic block.
constexpr bool typedIRTerminal(bytecode::Opcode op) { return isJump(op) || endsPath(op); }

constexpr bool validJumpTarget(int64_t target, size_t codeLength) {
  return target >= 0 && static_cast<uint64_t>(target) < codeLength;
}

}  // namespace tavrine::compiler
