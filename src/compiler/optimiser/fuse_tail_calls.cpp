// Direct tail calls of three arguments: the three moves that fill the
// argument window fold into the call, and a self call whose third argument
// is a sum's remainder folds the remainder in as well.
#include "compiler/optimiser/fusion_frame.h"
#include "compiler/optimiser/passes.h"

namespace tavrine::compiler {

using bytecode::Instruction;
using bytecode::Opcode;

void fuseDirectTailCall3(bytecode::Function& f) {
  // The tail call ends the frame, so the window registers need not be
  // written; the arguments must only be read before any of them would be.
  fuseAdjacentRuns(f, {4, false, true},
                   [](const std::vector<Instruction>& code, size_t j, const readCounts*) -> std::optional<Instruction> {
                     const Instruction& call = code[j + 3];
                     if (call.Op != Opcode::TAIL_CALL_DIRECT || call.B != 3) return std::nullopt;
                     const int w = call.A;
                     uint8_t source[3];
                     for (int k = 0; k < 3; ++k) {
                       const Instruction& move = code[j + size_t(k)];
                       if (move.Op != Opcode::MOVE || int(move.A) != w + k) return std::nullopt;
                       if (move.B >= w && move.B <= w + 2) return std::nullopt;
                       source[k] = move.B;
                     }
                     return Instruction{Opcode::TAIL_CALL_DIRECT_3, source[0], source[1], source[2], call.Imm};
                   });
}

void fuseIntegerAddRemainderTailSelf3(const std::vector<bytecode::Constant>& pool, int32_t ownIndex,
                                      bytecode::Function& f) {
  if (f.Parameters != 3 || ownIndex < 0) return;
  fuseAdjacentRuns(f, {2, true, false},
                   [&](const std::vector<Instruction>& code, size_t j, const readCounts* reads) -> std::optional<Instruction> {
                     const Instruction& sum = code[j];
                     const Instruction& call = code[j + 1];
                     if (sum.Op != Opcode::INT_ADD_REMAINDER_CONST || call.Op != Opcode::TAIL_CALL_DIRECT_3 ||
                         call.Imm != ownIndex || call.C != sum.A || call.A == sum.A || call.B == sum.A)
                       return std::nullopt;
                     // The divisor's index must fit the 20 bits it is packed into.
                     if (!nonZeroIntConstant(pool, sum.Imm) || uint32_t(sum.Imm) > bytecode::kTailSelf3ConstantMask)
                       return std::nullopt;
                     if (reads && (*reads)[sum.A] != 1) return std::nullopt;
                     return Instruction{Opcode::INT_ADD_REMAINDER_TAIL_SELF_3, sum.B, sum.C, call.A,
                                        bytecode::PackIntAddRemainderTailSelf3(uint32_t(sum.Imm), call.B)};
                   });
}

}  // namespace tavrine::compiler
