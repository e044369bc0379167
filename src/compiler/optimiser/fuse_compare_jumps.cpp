// An Int comparison whose only use is the conditional jump right after it
// becomes one compare-and-jump.
#include "compiler/optimiser/fusion_frame.h"
#include "compiler/optimiser/passes.h"

namespace tavrine::compiler {

using bytecode::Instruction;
using bytecode::IntBinaryOperation;
using bytecode::Opcode;

namespace {

// Gives the operation code that the fused jump carries in C. An opcode outside these three gives
// nullopt, and its pair stays as two instructions.
std::optional<uint8_t> comparison(Opcode op) {
  switch (op) {
    case Opcode::EQUAL_INT: return static_cast<uint8_t>(IntBinaryOperation::Equal);
    case Opcode::LESS_INT: return static_cast<uint8_t>(IntBinaryOperation::Less);
    case Opcode::LESS_EQUAL_INT: return static_cast<uint8_t>(IntBinaryOperation::LessEqual);
    default: return std::nullopt;
  }
}

}  // namespace

void fuseIntegerCompareJumps(bytecode::Function& f) {
  fuseAdjacentRuns(f, {2, true, false},
                   [](const std::vector<Instruction>& code, size_t j, const readCounts* reads) -> std::optional<Instruction> {
                     const Instruction& cmp = code[j];
                     const Instruction& jump = code[j + 1];
                     auto c = comparison(cmp.Op);
                     if (!c || jump.Op != Opcode::JUMP_FALSE || jump.A != cmp.A) return std::nullopt;
                     // The fused jump no longer writes the comparison's register, so the jump must
                     // be its one reader. The count covers the whole function.
                     if (reads && (*reads)[cmp.A] != 1) return std::nullopt;
                     // For example, LESS_INT with A 5, B 1, C 2 before a JUMP_FALSE on 5 becomes a
                     // jump with A 1, B 2, C Less and the same target.
                     return Instruction{Opcode::INT_COMPARE_JUMP_FALSE, cmp.B, cmp.C, *c, jump.Imm};
                   });
}

}  // namespace tavrine::compiler
