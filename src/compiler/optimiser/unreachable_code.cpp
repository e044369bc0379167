// Removal of what no path from the entry reaches, and of JUMPs to the very
// next instruction, once folding has turned conditional jumps into JUMPs.
#include "compiler/optimiser/code_removal.h"
#include "compiler/optimiser/passes.h"
#include "compiler/optimiser/small_buffer.h"

namespace tavrine::compiler {

using bytecode::Instruction;
using bytecode::Opcode;

void eliminateUnreachableTypedCode(typedFunctionIR& ir) {
  std::vector<Instruction>& code = ir.function.Code;
  const size_t n = code.size();
  if (n == 0) return;
  smallBuffer<uint8_t, 256> reachable(n, 0);
  smallBuffer<int32_t, 256> work(n, 0);  // each index is pushed at most once
  size_t top = 0;
  auto mark = [&](size_t i) {
    if (reachable[i]) return;
    reachable[i] = 1;
    work[top++] = static_cast<int32_t>(i);
  };
  mark(0);
  while (top > 0) {
    size_t i = size_t(work[--top]);
    const Instruction& in = code[i];
    if (endsPath(in.Op)) continue;
    if (isJump(in.Op)) {
      if (!validJumpTarget(in.Imm, n)) return;
      mark(size_t(in.Imm));
      if (in.Op == Opcode::JUMP) continue;
      if (i + 1 >= n) return;  // a conditional jump cannot fall off the end
      mark(i + 1);
      continue;
    }
    if (i + 1 < n) mark(i + 1);
  }
  smallBuffer<uint8_t, 256> removed(n, 0);
  for (size_t i = 0; i < n; ++i)
    removed[i] = !reachable[i] || (code[i].Op == Opcode::JUMP && int64_t(code[i].Imm) == int64_t(i) + 1);
  smallBuffer<int32_t, 257> newIndex(n + 1, 0);
  removeInstructions(ir.function, removed.data(), newIndex.data());
}

}  // namespace tavrine::compiler
