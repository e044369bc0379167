// Constant folding inside basic blocks: what each register is known to hold
// is forgotten at every block boundary, so no knowledge crosses a jump.
#include "compiler/optimiser/fold_rules.h"
#include "compiler/optimiser/passes.h"
#include "compiler/optimiser/register_model.h"
#include "compiler/optimiser/small_buffer.h"

namespace tavrine::compiler {

using bytecode::Instruction;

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
    if (foldInstruction(in, j, n, pool, ir, known, nullptr, false)) jumpFolded = true;
  }
  return jumpFolded;
}

}  // namespace tavrine::compiler
