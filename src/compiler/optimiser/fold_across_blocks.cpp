// Constant folding across basic blocks. A register is certain at a read
// when its one writing instruction dominates the read, or when every write
// loads one constant and every path writes it before reading it (the join
// table). Blocks are bits of one word, so functions of more than 64 blocks
// are left alone.
#include "compiler/optimiser/flow_blocks.h"
#include "compiler/optimiser/fold_rules.h"
#include "compiler/optimiser/passes.h"
#include "compiler/optimiser/register_model.h"

namespace tavrine::compiler {

using bytecode::Instruction;

namespace {

// Registers with one writing instruction that dominates every read.
std::array<bool, 256> singleDefinitions(const std::vector<Instruction>& code, const typedFlowScratch& s) {
  std::array<int64_t, 256> definition;
  definition.fill(-1);
  int written = 0;  // one past the highest register written
  for (size_t i = 0; i < code.size(); ++i)
    eachRegisterWritten(code[i], [&](uint8_t r) {
      definition[r] = definition[r] == -1 ? int64_t(i) : -2;
      written = std::max(written, r + 1);
    });
  std::array<bool, 256> eligible{};
  for (int r = 0; r < written; ++r) eligible[r] = definition[r] >= 0;
  for (size_t u = 0; u < code.size(); ++u) {
    eachRegisterRead(code[u], [&](uint8_t r) {
      int64_t d = definition[r];
      if (d < 0) return;
      uint8_t db = s.blockOf[size_t(d)], ub = s.blockOf[u];
      bool dominated = db != ub ? ((s.dominators[ub] >> db) & 1) != 0 : d < int64_t(u);
      if (!dominated) eligible[r] = false;
    });
  }
  return eligible;
}

}  // namespace

bool foldDominatingTypedConstants(foldedConstantPool& pool, typedFlowScratch& scratch, typedFunctionIR& ir) {
  std::vector<Instruction>& code = ir.function.Code;
  const size_t n = code.size();
  if (n == 0) return false;
  int blocks = buildFlowBlocks(code, scratch);
  if (blocks == 0) return false;
  const std::array<bool, 256> eligible = singleDefinitions(code, scratch);
  const knownConstantTable join = sameValueJoinConstants(pool.constants(), scratch, blocks, ir);

  knownConstantTable known = join;
  bool jumpFolded = false;
  for (size_t g = 0; g < n; ++g) {
    Instruction& in = code[g];
    // A joined register keeps its constant through its writes: each loads it.
    eachRegisterWritten(in, [&](uint8_t r) {
      if (join[r] == -1) known[r] = -1;
    });
    if (foldInstruction(in, g, n, pool, ir, known, &eligible, true)) jumpFolded = true;
  }
  return jumpFolded;
}

}  // namespace tavrine::compiler
