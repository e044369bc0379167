// An Int operation whose result is returned at once becomes one
// computing return. Nothing runs after a return, so no read count matters.
#include "compiler/optimiser/fusion_frame.h"
#include "compiler/optimiser/passes.h"

namespace tavrine::compiler {

using bytecode::Instruction;
using bytecode::IntReturnOperation;
using bytecode::Opcode;

namespace {

// A negative Imm tells readers of INT_RETURN that its B is a register; otherwise Imm is a
// constant's index.
constexpr int32_t kRegisterOperand = -1;

std::optional<Instruction> integerReturn(const Instruction& op) {
  auto code = static_cast<uint8_t>(op.Op);
  // The subtraction below needs these opcodes to be contiguous and in the order of the operation
  // codes: ADD_INT gives 0. An ADD_INT of registers 1 and 2 returns as A 1, B 2, C 0, Imm -1.
  if (code >= static_cast<uint8_t>(Opcode::ADD_INT) && code <= static_cast<uint8_t>(Opcode::LESS_EQUAL_INT))
    return Instruction{Opcode::INT_RETURN, op.B, op.C, static_cast<uint8_t>(code - uint8_t(Opcode::ADD_INT)),
                       kRegisterOperand};
  // B is only a filler 0 here, since a non-negative Imm means it names no register.
  if (op.Op == Opcode::INT_BINARY_CONST) return Instruction{Opcode::INT_RETURN, op.B, 0, op.C, op.Imm};
  if (op.Op == Opcode::INT_REMAINDER_PREDICATE_CONST) {
    auto test = op.C == 1 ? IntReturnOperation::RemainderNonzero : IntReturnOperation::RemainderZero;
    return Instruction{Opcode::INT_RETURN, op.B, 0, static_cast<uint8_t>(test), op.Imm};
  }
  return std::nullopt;
}

}  // namespace

void fuseIntegerReturns(bytecode::Function& f) {
  fuseAdjacentRuns(f, {2, false, false},
                   [](const std::vector<Instruction>& code, size_t j, const readCounts*) -> std::optional<Instruction> {
                     const Instruction& ret = code[j + 1];
                     // The return must give back this very result; returning another register
                     // leaves both instructions alone.
                     if (ret.Op != Opcode::RETURN || code[j].A != ret.A) return std::nullopt;
                     return integerReturn(code[j]);
                   });
}

}  // namespace tavrine::compiler
