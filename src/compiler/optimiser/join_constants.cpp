// Registers that several instructions write and that still hold one
// constant wherever reachable code reads them, as when both arms of a
// conditional set a variable to the same literal.
#include "compiler/optimiser/flow_blocks.h"
#include "compiler/optimiser/passes.h"
#include "compiler/optimiser/register_model.h"

namespace tavrine::compiler {

using bytecode::Constant;
using bytecode::Instruction;
using bytecode::Opcode;

namespace {

constexpr int32_t kNoWrite = -2;
constexpr int32_t kDisqualified = -1;

// Whether every path from the entry writes `r` before each read of it in
// reachable code. Flags only ever turn true, so a loop header counts as
// written at entry only when every way round the loop writes `r`.
bool assignedBeforeEveryRead(const std::vector<Instruction>& code, const typedFlowScratch& s, int blocks,
                             uint64_t reach, uint8_t r) {
  uint64_t writes = 0;
  for (size_t i = 0; i < code.size(); ++i)
    if (instructionRegisters(code[i]).writes.has(r)) writes |= uint64_t(1) << s.blockOf[i];
  uint64_t atEntry = 0, atExit = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (int b = 0; b < blocks; ++b) {
      uint64_t bit = uint64_t(1) << b;
      if (!(reach & bit)) continue;
      uint64_t preds = s.pred[b] & reach;
      bool entry = b != 0 && preds != 0 && (preds & ~atExit) == 0;
      bool exit = entry || (writes & bit) != 0;
      uint64_t nextEntry = entry ? atEntry | bit : atEntry;
      uint64_t nextExit = exit ? atExit | bit : atExit;
      changed = changed || nextEntry != atEntry || nextExit != atExit;
      atEntry = nextEntry;
      atExit = nextExit;
    }
  }
  for (int b = 0; b < blocks; ++b) {
    if (!((reach >> b) & 1)) continue;
    bool assigned = (atEntry >> b) & 1;
    size_t end = b + 1 < blocks ? size_t(s.starts[b + 1]) : code.size();
    for (size_t i = size_t(s.starts[b]); i < end; ++i) {
      registerUse use = instructionRegisters(code[i]);
      if (use.reads.has(r) && !assigned) return false;
      if (use.writes.has(r)) assigned = true;
    }
  }
  return true;
}

}  // namespace

knownConstantTable sameValueJoinConstants(const std::vector<Constant>& pool, const typedFlowScratch& scratch,
                                          int blocks, const typedFunctionIR& ir) {
  const std::vector<Instruction>& code = ir.function.Code;
  std::array<int32_t, 256> writeCount{};
  std::array<int32_t, 256> candidate;
  candidate.fill(kNoWrite);
  int written = 0;  // one past the highest register written
  for (const Instruction& in : code) {
    eachRegisterWritten(in, [&](uint8_t r) {
      ++writeCount[r];
      written = std::max(written, r + 1);
      int32_t& c = candidate[r];
      if (c == kDisqualified) return;
      bool load = in.Op == Opcode::LOAD_CONST && in.A == r && in.Imm >= 0 && size_t(in.Imm) < pool.size();
      if (!load) c = kDisqualified;
      else if (c == kNoWrite) c = in.Imm;
      else if (!(pool[size_t(c)] == pool[size_t(in.Imm)])) c = kDisqualified;
    });
  }

  knownConstantTable join;
  join.fill(-1);
  const uint64_t reach = reachableFlowBlocks(scratch, blocks);
  for (int r = 0; r < written; ++r) {
    if (candidate[r] < 0 || writeCount[r] < 2) continue;
    if (assignedBeforeEveryRead(code, scratch, blocks, reach, static_cast<uint8_t>(r))) join[r] = candidate[r];
  }
  return join;
}

}  // namespace tavrine::compiler
