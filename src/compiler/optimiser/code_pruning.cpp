// The last pass: code no path reaches and the moves of a register onto
// itself that compaction leaves behind.
#include "compiler/optimiser/code_removal.h"
#include "compiler/optimiser/passes.h"

namespace tavrine::compiler {

using bytecode::Instruction;
using bytecode::Opcode;

namespace {

bool selfMove(const Instruction& in) { return in.Op == Opcode::MOVE && in.A == in.B; }

// Pruning can only matter with a self-move or with code after an
// instruction that never continues to the next.
bool worthPruning(const std::vector<Instruction>& code) {
  for (size_t i = 0; i < code.size(); ++i) {
    const Instruction& in = code[i];
    if (selfMove(in)) return true;
    if (i + 1 < code.size() && (endsPath(in.Op) || in.Op == Opcode::JUMP)) return true;
  }
  return false;
}

}  // namespace

void pruneFunctionCodeWithScratch(functionPruneScratch& scratch, bytecode::Function& f) {
  const std::vector<Instruction>& code = f.Code;
  const size_t n = code.size();
  if (n == 0 || !worthPruning(code)) return;
  scratch.reachable.assign(n, 0);
  scratch.work.clear();
  scratch.work.push_back(0);
  while (!scratch.work.empty()) {
    int64_t i = scratch.work.back();
    scratch.work.pop_back();
    if (i < 0 || size_t(i) >= n || scratch.reachable[size_t(i)]) continue;
    scratch.reachable[size_t(i)] = 1;
    const Instruction& in = code[size_t(i)];
    if (endsPath(in.Op)) continue;
    if (in.Op == Opcode::JUMP) {
      scratch.work.push_back(in.Imm);
      continue;
    }
    scratch.work.push_back(static_cast<int32_t>(i + 1));
    if (isConditionalJump(in.Op)) scratch.work.push_back(in.Imm);
  }
  scratch.removed.resize(n);
  for (size_t i = 0; i < n; ++i) scratch.removed[i] = !scratch.reachable[i] || selfMove(code[i]);
  scratch.targetIndex.resize(n + 1);
  removeInstructions(f, scratch.removed.data(), scratch.targetIndex.data());
}

}  // namespace tavrine::compiler
