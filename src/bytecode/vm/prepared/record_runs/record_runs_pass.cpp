// Finding the record-making runs of a function (record_making_runs.h): what
// each register holds at the MAKE_RECORD, followed back through the run's
// LOAD_CONSTs, BOX_DYNAMICs (which keep the value as it is) and MOVEs.
#include <array>
#include <optional>

#include "bytecode/vm/prepared/record_runs/record_making_runs.h"
#include "bytecode/vm/register_liveness.h"
#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

namespace {

// What a register holds after part of the run: constant `k`, or what
// register `reg` held at its start.
struct Held {
  bool constant = false;
  int32_t k = 0;
  uint8_t reg = 0;
};

bool stringConstant(const Module& m, int32_t k) {
  return k >= 0 && static_cast<size_t>(k) < m.Constants.size() && m.Constants[k].Kind == ConstantKind::String;
}

bool inRun(const Module& m, const Instruction& in) {
  switch (in.Op) {
    case Opcode::LOAD_CONST: return stringConstant(m, in.Imm);
    case Opcode::BOX_DYNAMIC:
    case Opcode::MOVE: return true;
    default: return false;
  }
}

Instruction entry(uint8_t a, uint8_t b, uint8_t c, int32_t imm) {
  Instruction in{static_cast<Opcode>(kEscapeSentinel), a, b, c, imm};
  return in;
}

// The run ending at the MAKE_RECORD at `make`, or nothing.
std::optional<RecordMakingRun> runBefore(const Module& m, const Function& fn, size_t make) {
  const Instruction& mk = fn.Code[make];
  if (mk.C == 0 || mk.C > value::Record::kCompactFields || mk.B + 2 * mk.C > fn.Registers) return std::nullopt;
  size_t first = make;
  while (first > 0 && make - first < kMaxRecordMakingRun && inRun(m, fn.Code[first - 1])) --first;
  while (first < make && fn.Code[first].Op != Opcode::LOAD_CONST) ++first;
  if (first == make) return std::nullopt;
  std::array<std::optional<Held>, 256> written;
  auto read = [&](uint8_t reg) { return written[reg] ? *written[reg] : Held{false, 0, reg}; };
  for (size_t i = first; i < make; ++i) {
    const Instruction& in = fn.Code[i];
    written[in.A] = in.Op == Opcode::LOAD_CONST ? Held{true, in.Imm, 0} : read(in.B);
  }
  RecordMakingRun run;
  run.at = first;
  std::vector<Instruction>& plan = run.plan;
  plan.push_back(entry(mk.C, static_cast<uint8_t>(make - first), 0, 0));
  plan.push_back(entry(0, 0, 0, 0));
  for (uint8_t k = 0; k < mk.C; ++k) {
    const Held name = read(static_cast<uint8_t>(mk.B + 2 * k));
    const Held field = read(static_cast<uint8_t>(mk.B + 2 * k + 1));
    if (!name.constant || field.constant) return std::nullopt;
    plan.push_back(entry(field.reg, 0, 0, name.k));
  }
  // A register no later instruction reads is only listed: the run
  // releases a counted object it holds, as the plain write would, and
  // leaves anything else there.
  const bool liveness = fn.Code.size() * kMaxRecordMakingRun <= kLivenessWork;
  auto dead = [&](int reg) {
    return liveness && make + 1 < fn.Code.size() &&
           !registerMayBeRead(fn, static_cast<int64_t>(make) + 1, static_cast<uint8_t>(reg));
  };
  std::vector<Instruction> pending, constants, unread;
  for (int reg = 0; reg < 256; ++reg) {
    if (!written[reg] || reg == mk.A) continue;
    const Held& h = *written[reg];
    if (!h.constant && h.reg == reg) continue;
    if (dead(reg)) unread.push_back(entry(static_cast<uint8_t>(reg), 0, 0, 0));
    else if (h.constant) constants.push_back(entry(static_cast<uint8_t>(reg), 0, 0, h.k));
    else pending.push_back(entry(static_cast<uint8_t>(reg), h.reg, 0, 0));
  }
  // Register writes in an order where none overwrites the start value a
  // later one reads (a cycle, as in a swap, has none: no run).
  const size_t registerWrites = pending.size();
  while (!pending.empty()) {
    size_t pick = pending.size();
    for (size_t i = 0; i < pending.size() && pick == pending.size(); ++i) {
      bool read = false;
      for (size_t j = 0; j < pending.size(); ++j) read |= j != i && pending[j].B == pending[i].A;
      if (!read) pick = i;
    }
    if (pick == pending.size()) return std::nullopt;
    plan.push_back(pending[pick]);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  plan.insert(plan.end(), constants.begin(), constants.end());
  plan.insert(plan.end(), unread.begin(), unread.end());
  plan[0].C = static_cast<uint8_t>(registerWrites);
  plan[0].Imm = static_cast<int32_t>(constants.size());
  plan[1].A = static_cast<uint8_t>(unread.size());
  return run;
}

}  // namespace

std::vector<RecordMakingRun> findRecordMakingRuns(const Module& m, const Function& fn) {
  std::vector<RecordMakingRun> runs;
  for (size_t i = 0; i < fn.Code.size(); ++i)
    if (fn.Code[i].Op == Opcode::MAKE_RECORD)
      if (std::optional<RecordMakingRun> run = runBefore(m, fn, i)) runs.push_back(std::move(*run));
  return runs;
}

}  // namespace tavrine::bytecode::vm
