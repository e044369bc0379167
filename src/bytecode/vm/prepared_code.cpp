#include "bytecode/vm/prepared_code.h"

#include <bitset>
#include <cstring>
#include <optional>
#include <utility>

#include "bytecode/vm/prepared/call_jumps/call_jumps_pass.h"
#include "bytecode/vm/prepared/compare_jumps/compare_jumps_pass.h"
#include "bytecode/vm/prepared/constant_loads/constant_loads_pass.h"
#include "bytecode/vm/prepared/dead_moves/dead_moves_pass.h"
#include "bytecode/vm/prepared/element_takes/element_takes_pass.h"
#include "bytecode/vm/prepared/float_runs/float_runs.h"
#include "bytecode/vm/prepared/float_runs/known_kinds.h"
#include "bytecode/vm/prepared/following_steps/following_steps_pass.h"
#include "bytecode/vm/prepared/int_constants/int_constants_pass.h"
#include "bytecode/vm/prepared/length_compares/length_compares_pass.h"
#include "bytecode/vm/prepared/record_runs/record_field_slots.h"
#include "bytecode/vm/prepared/record_runs/record_making_runs.h"
#include "bytecode/vm/prepared/self_tails/self_tails_pass.h"
#include "bytecode/vm/run_state.h"
#include "value/dynamic_tag.h"

namespace tavrine::bytecode::vm {

namespace {

// The functions that `fn` hands its frame to by a direct tail call.
template <class Visit>
void forEachTailCallee(const Function& fn, Visit&& visit) {
  for (const Instruction& in : fn.Code)
    if (in.Op == Opcode::TAIL_CALL_DIRECT || in.Op == Opcode::TAIL_CALL_DIRECT_3) visit(static_cast<size_t>(in.Imm));
}

// Whether a chain of at most `steps` direct tail calls from function
// `from` comes back to `index`: a loop written as functions that hand the
// frame to one another (a state machine, a loop whose test is a function
// of its own) runs as often as one that calls itself. `visits` bounds the
// functions walked, so a function handing on to very many others costs
// preparation a bounded walk (and is then not taken for a loop).
bool tailsBackTo(const Module& m, size_t from, size_t index, int steps, int& visits) {
  if (from >= m.Functions.size() || --visits < 0) return false;
  bool found = false;
  forEachTailCallee(m.Functions[from], [&](size_t callee) {
    if (found || callee >= m.Functions.size()) return;
    found = callee == index || (steps > 1 && callee != from && tailsBackTo(m, callee, index, steps - 1, visits));
  });
  return found;
}

// Whether the function loops: calls itself in tail position, jumps back,
// or hands its frame on to a function whose own tail calls come back to
// it within a few steps. Only such functions get prepared code: a frame
// running prepared code costs a call more to enter, which a function run
// once per call would rarely win back.
bool loops(const Module& m, const Function& fn, size_t index) {
  for (size_t i = 0; i < fn.Code.size(); ++i) {
    const Instruction& in = fn.Code[i];
    switch (in.Op) {
      case Opcode::INT_ADD_REMAINDER_TAIL_SELF_3: return true;
      case Opcode::TAIL_CALL_DIRECT:
      case Opcode::TAIL_CALL_DIRECT_3:
        if (static_cast<size_t>(in.Imm) == index) return true;
        break;
      default:
        if (jumpsToImm(in.Op) && in.Imm >= 0 && static_cast<size_t>(in.Imm) <= i) return true;
        break;
    }
  }
  // Three steps: a pair or a ring of three; longer rings are rare and
  // each step walks a function's code.
  bool ring = false;
  int visits = 64;
  forEachTailCallee(fn, [&](size_t callee) {
    if (!ring && callee != index) ring = tailsBackTo(m, callee, index, 2, visits);
  });
  return ring;
}

// The prepared form of one instruction on its own, or nothing.
std::optional<PreparedOpcode> preparedForm(const Module& m, const Function& fn, size_t index, size_t at,
                                           bool scalarTails) {
  const Instruction& in = fn.Code[at];
  const bool jumpFalseNext =
      at + 1 < fn.Code.size() && fn.Code[at + 1].Op == Opcode::JUMP_FALSE && fn.Code[at + 1].A == in.A;
  switch (in.Op) {
    case Opcode::LOAD_CONST: {
      if (in.Imm < 0 || static_cast<size_t>(in.Imm) >= m.Constants.size()) return std::nullopt;
      const ConstantKind kind = m.Constants[in.Imm].Kind;
      if (kind != ConstantKind::String) return PreparedOpcode::LoadScalarConst;
      if (readsIntField(fn, at)) return PreparedOpcode::ReadIntField;
      return namesNext(fn, at);
    }
    case Opcode::LENGTH: return lengthCompareForm(fn, at);
    case Opcode::VECTOR_GET: return elementTakeForm(m, index, at);
    case Opcode::RECORD_FIELD_WITH: return recordFieldWithForm(fn, at);
    case Opcode::STRING_SPLIT:
    case Opcode::SLICE:
    case Opcode::RECORD_GET:
    case Opcode::MAKE_DICT: return followingStepForm(fn, at);
    case Opcode::CALL: return callJumpForm(fn, at);
    case Opcode::EQUAL_STRING:
      return jumpFalseNext ? std::optional(PreparedOpcode::EqualStringJumpFalse) : std::nullopt;
    case Opcode::INT_BINARY_CONST:
      if (at + 1 < fn.Code.size() && fn.Code[at + 1].Op == Opcode::JUMP) return intConstThenJumpForm(fn, at);
      switch (in.C) {
        case 0: return in.A == in.B ? PreparedOpcode::IntAddConstInPlace : PreparedOpcode::IntAddConst;
        case 1: return in.A == in.B ? PreparedOpcode::IntSubtractConstInPlace : PreparedOpcode::IntSubtractConst;
        case 2: return in.A == in.B ? PreparedOpcode::IntMultiplyConstInPlace : PreparedOpcode::IntMultiplyConst;
        case 4: return remainderMagicKnown(m, in.Imm) ? std::optional(PreparedOpcode::IntRemainderConst) : std::nullopt;
        case 5:
        case 6:
        case 7:
        case 8: return jumpFalseNext ? std::optional(PreparedOpcode::IntConstCompareJumpFalse) : std::nullopt;
        default: return std::nullopt;
      }
    case Opcode::INT_ADD_REMAINDER_CONST:
      return remainderMagicKnown(m, in.Imm) ? std::optional(PreparedOpcode::IntAddRemainderConst) : std::nullopt;
    case Opcode::INT_COMPARE_JUMP_FALSE:
      // A jump to the entry stays plain: there the entry's plans come first.
      if (in.Imm == 0) return std::nullopt;
      switch (in.C) {
        case 5: return PreparedOpcode::IntEqualJumpFalse;
        case 6: return PreparedOpcode::IntLessJumpFalse;
        case 7: return PreparedOpcode::IntLessEqualJumpFalse;
        default: return std::nullopt;  // the plain compare refuses it
      }
    case Opcode::TAIL_CALL_DIRECT:
    case Opcode::TAIL_CALL_DIRECT_3:
    case Opcode::INT_ADD_REMAINDER_TAIL_SELF_3: return selfTailForm(m, fn, index, at, scalarTails);
    case Opcode::EQUAL_INT: return jumpFalseNext ? std::optional(PreparedOpcode::EqualIntJumpFalse) : std::nullopt;
    case Opcode::LESS_INT: return jumpFalseNext ? std::optional(PreparedOpcode::LessIntJumpFalse) : std::nullopt;
    case Opcode::LESS_EQUAL_INT:
      return jumpFalseNext ? std::optional(PreparedOpcode::LessEqualIntJumpFalse) : std::nullopt;
    case Opcode::EQUAL_FLOAT: return jumpFalseNext ? std::optional(PreparedOpcode::EqualFloatJumpFalse) : std::nullopt;
    case Opcode::LESS_FLOAT: return jumpFalseNext ? std::optional(PreparedOpcode::LessFloatJumpFalse) : std::nullopt;
    case Opcode::LESS_EQUAL_FLOAT:
      return jumpFalseNext ? std::optional(PreparedOpcode::LessEqualFloatJumpFalse) : std::nullopt;
    default: return std::nullopt;
  }
}

// The float runs of `fn` (none where it has no Float operation), each
// run's first instruction in `code` given the run's form, its own form
// kept in the plan for a run that declines.
std::vector<FloatRun> placeFloatRuns(const Module& m, const Function& fn, size_t index, const std::vector<bool>& fused,
                                     bool scalarTails, const PrepareOptions& options, std::vector<Instruction>& code) {
  bool floats = false;
  for (const Instruction& in : fn.Code) floats |= isFloatBinary(in.Op);
  if (!floats || !options.enabled(PreparedFamily::FloatRuns)) return {};
  const std::vector<std::optional<Kinds>> known = knownKinds(m, fn);
  std::vector<std::optional<FloatRunKnown>> runKnown(fn.Code.size());
  for (size_t i = 0; i < fn.Code.size(); ++i)
    if (known[i]) runKnown[i] = FloatRunKnown{known[i]->floats, known[i]->ints, known[i]->scalars};
  std::vector<FloatRun> runs = findFloatRuns(m, fn, runKnown, fused, index, scalarTails, code);
  if (!runs.empty() && code.empty()) code = fn.Code;
  for (FloatRun& run : runs) {
    run.plan[0].Op = code[run.at].Op;  // declined, the run starts as it would without it
    code[run.at].Op = preparedOp(PreparedOpcode::FloatRun);
  }
  return runs;
}

// The plans of `runs` after the sentinel that ends `code`.
void appendFloatRunPlans(std::vector<FloatRun>& runs, std::vector<Instruction>& code) {
  for (FloatRun& run : runs) {
    code[run.at].Imm = static_cast<int32_t>(code.size() - run.at);
    const size_t end = code.size() + run.end;
    const uint32_t back = static_cast<uint32_t>(end + 1 - (run.at + floatRunField(&run.plan[0], 2) + 1));
    std::memcpy(reinterpret_cast<unsigned char*>(&run.plan[run.end]) + 4, &back, sizeof back);
    code.insert(code.end(), run.plan.begin(), run.plan.end());
  }
}

// MOVEs out of registers that die there, in `code` where no other form
// took them; whether any was.
bool prepareDeadMoves(const Function& fn, std::vector<Instruction>& code, const std::vector<bool>& fused,
                      const PrepareOptions& options) {
  if (!options.enabled(PreparedFamily::DeadMoves)) return false;
  const std::vector<bool> dead = deadSourceMoves(fn);
  bool any = false;
  for (size_t i = 0; i < dead.size() && i < fn.Code.size(); ++i) {
    if (!dead[i] || (i < fused.size() && fused[i]) || fn.Code[i].Op != Opcode::MOVE) continue;
    if (code.empty()) code = fn.Code;
    if (code[i].Op != Opcode::MOVE) continue;
    code[i].Op = preparedOp(PreparedOpcode::MoveDeadSource);
    any = true;
  }
  return any;
}

// The prepared code of a function that does not loop: the instructions
// run with the next one, which reads their result at once (which the
// plain handlers would otherwise look ahead for at every run), the
// straight runs of Float operations (a step of a simulation called once
// per body pair) and the MOVEs out of dying registers (which the plain
// MOVE would copy); nothing when it has none.
std::vector<Instruction> followingStepsCode(const Module& m, const Function& fn, size_t index,
                                            const PrepareOptions& options) {
  std::vector<Instruction> code;
  for (size_t i = 0; i < fn.Code.size(); ++i) {
    const Instruction& in = fn.Code[i];
    std::optional<PreparedOpcode> form;
    if (in.Op == Opcode::LOAD_CONST) {
      if (in.Imm < 0 || static_cast<size_t>(in.Imm) >= m.Constants.size() ||
          m.Constants[in.Imm].Kind != ConstantKind::String)
        continue;
      form = readsIntField(fn, i) ? PreparedOpcode::ReadIntField : namesNext(fn, i);
    } else {
      form = followingStepForm(fn, i);
      if (!form) form = compareJumpForm(fn, i);
      if (!form) form = intConstThenJumpForm(fn, i);
      if (!form) form = callJumpForm(fn, i);
      if (!form) form = recordFieldWithForm(fn, i);
      if (!form) form = elementTakeForm(m, index, i);
    }
    if (!form || !options.enabled(familyOf(*form))) continue;
    if (code.empty()) code = fn.Code;
    code[i].Op = preparedOp(*form);
  }
  // No self tail call here: a run never ends in one.
  std::vector<FloatRun> runs = placeFloatRuns(m, fn, index, std::vector<bool>(fn.Code.size(), false), false, options, code);
  prepareDeadMoves(fn, code, {}, options);
  if (code.empty()) return {};
  Instruction sentinel;
  sentinel.Op = static_cast<Opcode>(kEscapeSentinel);
  code.push_back(sentinel);
  appendFloatRunPlans(runs, code);
  return code;
}

// The form of an instruction where its family is on.
std::optional<PreparedOpcode> enabledForm(const Module& m, const Function& fn, size_t index, size_t at,
                                          bool scalarTails, const PrepareOptions& options) {
  std::optional<PreparedOpcode> form = preparedForm(m, fn, index, at, scalarTails);
  if (form && !options.enabled(familyOf(*form))) return std::nullopt;
  return form;
}

}  // namespace

std::vector<Instruction> prepareCode(const Module& m, size_t index, const PrepareOptions& options) {
  const Function& fn = m.Functions[index];
  // The direct-call loop runs such a function's own instructions.
  if (directLoopFunction(m, index)) return {};
  if (!loops(m, fn, index)) return followingStepsCode(m, fn, index, options);
  std::vector<Instruction> code = fn.Code;
  bool changed = false;
  // Registers above the arguments may keep what they hold only where the
  // plain self tail call keeps them too.
  // The frame's walk only where a tail call may use it.
  bool tails = false;
  for (const Instruction& in : fn.Code)
    tails |= in.Op == Opcode::TAIL_CALL_DIRECT || in.Op == Opcode::TAIL_CALL_DIRECT_3 ||
             in.Op == Opcode::INT_ADD_REMAINDER_TAIL_SELF_3;
  const FrameFacts facts = tails ? frameFacts(m, index) : FrameFacts{};
  const bool scalarTails = facts.selfTailsLeaveScalars;
  std::vector<int8_t> writesFirst;
  std::vector<bool> fused(fn.Code.size(), false);
  // Record-making runs, their plans after the sentinel within the reach of
  // the form's 16-bit distance.
  std::vector<RecordMakingRun> runs;
  if (options.enabled(PreparedFamily::RecordRuns)) runs = findRecordMakingRuns(m, fn);
  size_t planned = 0;
  for (const RecordMakingRun& run : runs) planned += run.plan.size();
  if (fn.Code.size() + 1 + planned > 0xFFFF) runs.clear();
  std::erase_if(runs, [&](const RecordMakingRun& run) { return fused[run.at]; });
  for (const RecordMakingRun& run : runs) {
    code[run.at].Op = preparedOp(PreparedOpcode::RecordMakingRun);
    fused[run.at] = true;
    changed = true;
  }
  for (size_t i = 0; i < fn.Code.size(); ++i) {
    if (fused[i]) continue;
    if (std::optional<PreparedOpcode> form = enabledForm(m, fn, index, i, scalarTails, options)) {
      if (*form == PreparedOpcode::TailHandOff) {
        const std::optional<HandOffClears> clears = handOffClears(m, facts, fn.Registers, i, fn.Code[i], writesFirst);
        if (!clears) continue;
        code[i].A = clears->to;
        code[i].C = clears->from;
      }
      code[i].Op = preparedOp(*form);
      changed = true;
    }
  }
  // Float runs over what the forms above left, their plans after the
  // record-making ones.
  std::vector<FloatRun> floatRuns = placeFloatRuns(m, fn, index, fused, scalarTails, options, code);
  changed |= !floatRuns.empty();
  changed |= prepareDeadMoves(fn, code, fused, options);
  if (!changed) return {};
  Instruction sentinel;
  sentinel.Op = static_cast<Opcode>(kEscapeSentinel);
  code.push_back(sentinel);
  for (const RecordMakingRun& run : runs) {
    const size_t distance = code.size() - run.at;
    code[run.at].B = static_cast<uint8_t>(distance & 0xFF);
    code[run.at].C = static_cast<uint8_t>(distance >> 8);
    code.insert(code.end(), run.plan.begin(), run.plan.end());
  }
  appendFloatRunPlans(floatRuns, code);
  return code;
}

}  // namespace tavrine::bytecode::vm
