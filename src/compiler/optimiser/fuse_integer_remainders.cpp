// An Int product or sum whose only use is its remainder by a constant
// becomes one instruction.
#include "compiler/optimiser/fusion_frame.h"
#include "compiler/optimiser/passes.h"

namespace tavrine::compiler {

using bytecode::Instruction;
using bytecode::Opcode;

namespace {

constexpr uint8_t kRemainder = static_cast<uint8_t>(bytecode::IntBinaryOperation::Remainder);

// Shared by the product and sum fusions, which differ only in the opcode matched and the one
// produced.
void fuseRemainders(const std::vector<bytecode::Constant>& pool, bytecode::Function& f, Opcode arithmetic,
                    Opcode super) {
  fuseAdjacentRuns(f, {2, true, false},
                   [&](const std::vector<Instruction>& code, size_t j, const readCounts* reads) -> std::optional<Instruction> {
                     const Instruction& a = code[j];
                     const Instruction& r = code[j + 1];
                     if (a.Op != arithmetic || r.Op != Opcode::INT_BINARY_CONST || r.B != a.A || r.C != kRemainder)
                       return std::nullopt;
                     // Imm is a pool index. A zero divisor keeps the pair as it is, so the
                     // remainder still fails at run time where it did before.
                     if (!nonZeroIntConstant(pool, r.Imm)) return std::nullopt;
                     // Reads are counted per register, not per value: if the remainder overwrites
                     // its own operand, a later read of the result counts too and the pair stays.
                     if (reads && (*reads)[a.A] != 1) return std::nullopt;
                     // A product in register 4 of 1 and 2, reduced into 6, becomes A 6, B 1, C 2
                     // with the divisor's index in Imm.
                     return Instruction{super, r.A, a.B, a.C, r.Imm};
                   });
}

}  // namespace

void fuseIntegerMultiplyRemainders(const std::vector<bytecode::Constant>& pool, bytecode::Function& f) {
  fuseRemainders(pool, f, Opcode::MULTIPLY_INT, Opcode::INT_MULTIPLY_REMAINDER_CONST);
}

void fuseIntegerAddRemainders(const std::vector<bytecode::Constant>& pool, bytecode::Function& f) {
  fuseRemainders(pool, f, Opcode::ADD_INT, Opcode::INT_ADD_REMAINDER_CONST);
}

}  // namespace tavrine::compiler
