// Constant folding inside basic blocks: what each register is known to hold
// is forgotten at every block boundary, so no knowledge crosses a jump.
#include "compiler/optimiser/fold_rules.h"
#include "compiler/optimiser/passes.h"
#include "compiler/optimiser/register_model.h"
#include "compiler/optimiser/small_buffer.h"

namespace tavrine::compiler {

using bytecode::ConstantKind;
using bytecode::Instruction;
using bytecode::Opcode;

bool foldTypedConstants(foldedConstantPool& pool, typedFunctionIR& ir) {
  std::vector<Instruction>& code = ir.function.Code;
  const size_t n = code.size();
  if (n == 0) return false;
  smallBuffer<uint8_t, 256> leaders(n, 0);
  leaders[0] = 1;
  for (size_t i = 0; i < n; ++i) {
    const Instruction& in = code[i];
    if (isJump(in.Op) && validJumpTarget(in.Imm, n)) leaders[size_t(in.Imm)] = 1;
    if (typedIRTerminal(in.Op) && i + 1 < n) leaders[i + 1] = 1;
  }

  bool jumpFolded = false;
  knownConstantTable known;
  for (size_t j = 0; j < n; ++j) {
    Instruction& in = code[j];
    if (leaders[j]) known.fill(-1);
    // Forgotten before the operands are read, so an instruction that
    // overwrites its own operand is never folded.
    eachRegisterWritten(in, [&known](uint8_t r) { known[r] = -1; });
    switch (in.Op) {
      case Opcode::LOAD_CONST:
        if (pool.valid(in.Imm)) known[in.A] = in.Imm;
        break;
      case Opcode::MOVE: known[in.A] = known[in.B]; break;
      case Opcode::BOX_DYNAMIC:
      case Opcode::UNBOX_DYNAMIC:
        if (known[in.B] >= 0 && constantMatchesDynamicTag(pool[known[in.B]], static_cast<uint8_t>(in.Imm & 0xFF)))
          known[in.A] = known[in.B];
        break;
      case Opcode::JUMP_FALSE: {
        int32_t k = known[in.A];
        if (k < 0 || ir.registerKind(in.A) != valueKind::Bool || pool[k].Kind != ConstantKind::Bool) break;
        if (pool[k].Bool && j + 1 == n) break;  // a JUMP to the end would not validate
        int32_t target = pool[k].Bool ? static_cast<int32_t>(j + 1) : in.Imm;
        in = Instruction{Opcode::JUMP, 0, 0, 0, target};
        jumpFolded = true;
        break;
      }
      default: {
        auto value = foldedInstructionValue(in, pool, ir, known, false);
        if (!value) break;
        auto index = pool.intern(*value);
        if (!index) break;
        in = Instruction{Opcode::LOAD_CONST, in.A, 0, 0, *index};
        known[in.A] = *index;
      }
    }
  }
  return jumpFolded;
}

}  // namespace tavrine::compiler
