#include "bytecode/vm/prepared_code.h"

#include <bitset>
#include <cstring>
#include <optional>
#include <utility>

#include "bytecode/vm/float_runs.h"
#include "bytecode/vm/record_making_runs.h"
#include "bytecode/vm/register_liveness.h"
#include "bytecode/vm/run_state.h"
#include "value/dynamic_tag.h"
#include "value/records.h"

namespace tavrine::bytecode::vm {

namespace {

// MOVEs at `at` .. `at` + n - 1 writing the window of the self tail call
// right after them, one argument each in order, none reading a window
// register (so reading every source before writing any argument is what
// the plain steps do). The window starts at or above the last argument,
// as the loop's window move requires.
bool movesIntoSelfTail(const Function& fn, size_t index, size_t at, uint8_t& count) {
  const Instruction& first = fn.Code[at];
  if (first.Op != Opcode::MOVE) return false;
  const uint8_t window = first.A;
  size_t k = 0;
  while (at + k < fn.Code.size() && fn.Code[at + k].Op == Opcode::MOVE) {
    if (fn.Code[at + k].A != window + k) return false;
    ++k;
  }
  if (at + k >= fn.Code.size() || k > kMaxSelfTailMoves) return false;
  const Instruction& call = fn.Code[at + k];
  if (call.Op != Opcode::TAIL_CALL_DIRECT || call.A != window || call.B != k ||
      static_cast<size_t>(call.Imm) != index || window < k || window + k > fn.Registers)
    return false;
  for (size_t j = 0; j < k; ++j) {
    const uint8_t source = fn.Code[at + j].B;
    if (source >= window && source < window + k) return false;
  }
  count = static_cast<uint8_t>(k);
  return true;
}

// The registers that surely hold an Int or a Float before an instruction,
// on every path from the function's entry, where nothing is known of any
// register. An instruction that completes proves what it tested of its
// operands and the kind of what it wrote; any instruction not listed here
// may write anything, so nothing is known after it.
struct Kinds {
  std::bitset<256> ints, floats, bools;
  void write(uint8_t r, bool isInt, bool isFloat, bool isBool = false) {
    ints.set(r, isInt);
    floats.set(r, isFloat);
    bools.set(r, isBool);
  }
  bool operator==(const Kinds&) const = default;
};

std::optional<Kinds> after(const Module& m, const Instruction& in, Kinds s) {
  switch (operandClass(in.Op)) {
    case OperandClass::IntArithmetic:
    case OperandClass::IntCompare: {
      s.ints.set(in.B).set(in.C);
      const bool arithmetic = operandClass(in.Op) == OperandClass::IntArithmetic;
      s.write(in.A, arithmetic, false, !arithmetic);
      return s;
    }
    case OperandClass::FloatArithmetic:
    case OperandClass::FloatCompare: {
      s.floats.set(in.B).set(in.C);
      const bool arithmetic = operandClass(in.Op) == OperandClass::FloatArithmetic;
      s.write(in.A, false, arithmetic, !arithmetic);
      return s;
    }
    case OperandClass::CompareJump:
      s.ints.set(in.A).set(in.B);
      return s;
    case OperandClass::Jump:
    case OperandClass::BoolJump: return s;
    default: break;
  }
  switch (in.Op) {
    case Opcode::INT_BINARY_CONST:
      s.ints.set(in.B);
      s.write(in.A, in.C <= 4, false, in.C > 4);
      return s;
    case Opcode::INT_TO_FLOAT:
      s.ints.set(in.B);
      s.write(in.A, false, true);
      return s;
    case Opcode::LOAD_CONST: {
      const bool known = in.Imm >= 0 && static_cast<size_t>(in.Imm) < m.Constants.size();
      const ConstantKind kind = known ? m.Constants[in.Imm].Kind : ConstantKind::String;
      s.write(in.A, kind == ConstantKind::Int, kind == ConstantKind::Float, kind == ConstantKind::Bool);
      return s;
    }
    case Opcode::MOVE: s.write(in.A, s.ints.test(in.B), s.floats.test(in.B), s.bools.test(in.B)); return s;
    default: return std::nullopt;
  }
}

std::vector<std::optional<Kinds>> knownKinds(const Module& m, const Function& fn) {
  const size_t n = fn.Code.size();
  std::vector<std::optional<Kinds>> before(n);
  std::vector<size_t> work;
  auto flow = [&](int64_t to, const Kinds& s) {
    if (to < 0 || static_cast<size_t>(to) >= n) return;  // the run fails there
    std::optional<Kinds>& at = before[to];
    if (!at) {
      at = s;
    } else {
      Kinds met{at->ints & s.ints, at->floats & s.floats, at->bools & s.bools};
      if (met == *at) return;
      at = met;
    }
    work.push_back(static_cast<size_t>(to));
  };
  if (n != 0) flow(0, Kinds{});
  while (!work.empty()) {
    const size_t i = work.back();
    work.pop_back();
    const Instruction& in = fn.Code[i];
    // The entry is reached from outside too, with nothing known.
    const Kinds s = i == 0 ? Kinds{} : *before[i];
    const std::optional<Kinds> next = after(m, in, s);
    const Kinds out = next ? *next : Kinds{};
    if (jumpsToImm(in.Op)) flow(in.Imm, out);
    if (mayJumpToImm(in.Op) || (!jumpsToImm(in.Op) && !endsFlow(in.Op))) {
      flow(static_cast<int64_t>(i) + 1, out);
    }
  }
  return before;
}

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

// Whether the String constant loaded at `at` names the field that the
// RECORD_GET right after it reads, from a register other than the name's,
// and an UNBOX_DYNAMIC to Int of that field follows.
bool readsIntField(const Function& fn, size_t at) {
  if (at + 2 >= fn.Code.size()) return false;
  const Instruction& load = fn.Code[at];
  const Instruction& get = fn.Code[at + 1];
  const Instruction& unbox = fn.Code[at + 2];
  return get.Op == Opcode::RECORD_GET && get.C == load.A && get.B != load.A && unbox.Op == Opcode::UNBOX_DYNAMIC &&
         unbox.B == get.A && (unbox.Imm & 0xFF) == static_cast<int32_t>(value::DynamicTag::Int);
}

// The form of a LOAD_CONST of a String whose next instruction reads it at
// once (a field read or a case test), or nothing.
std::optional<PreparedOpcode> namesNext(const Function& fn, size_t at) {
  if (at + 1 >= fn.Code.size()) return std::nullopt;
  switch (fn.Code[at + 1].Op) {
    case Opcode::RECORD_GET: return PreparedOpcode::LoadNameReadField;
    case Opcode::EQUAL_STRING: return PreparedOpcode::LoadNameTestCase;
    default: return std::nullopt;
  }
}

// The form of an instruction run with the next one, which reads its
// result at once, or nothing.
// A MAKE_DICT of one to eight pairs whose dictionary only the RECORD_MERGE
// right after it reads, as its patch: the merge may write the fields
// without the dictionary. Each query walks the function, so a function of
// very many such pairs keeps the plain steps.
std::optional<PreparedOpcode> patchMergeForm(const Function& fn, size_t at) {
  const Instruction& make = fn.Code[at];
  const Instruction& merge = fn.Code[at + 1];
  if (merge.Op != Opcode::RECORD_MERGE || merge.C != make.A || merge.B == make.A || make.Imm < 1 ||
      make.Imm > value::Record::kCompactFields)
    return std::nullopt;
  size_t pairs = 0;
  for (size_t i = 0; i + 1 < fn.Code.size(); ++i)
    pairs += fn.Code[i].Op == Opcode::MAKE_DICT && fn.Code[i + 1].Op == Opcode::RECORD_MERGE;
  if (pairs * 2 * fn.Code.size() > kLivenessWork) return std::nullopt;
  const auto after = static_cast<int64_t>(at) + 2;
  if (merge.A != make.A && registerMayBeRead(fn, after, make.A)) return std::nullopt;
  return merge.A == merge.B || !registerMayBeRead(fn, after, merge.B) ? PreparedOpcode::PatchIntoRecordInPlace
                                                                      : PreparedOpcode::PatchIntoRecord;
}

std::optional<PreparedOpcode> followingStepForm(const Function& fn, size_t at) {
  if (at + 1 >= fn.Code.size()) return std::nullopt;
  const Instruction& in = fn.Code[at];
  const Instruction& next = fn.Code[at + 1];
  switch (in.Op) {
    case Opcode::STRING_SPLIT:
      return next.Op == Opcode::LENGTH && next.A == in.A && next.B == in.A ? std::optional(PreparedOpcode::SplitLength)
                                                                           : std::nullopt;
    case Opcode::SLICE:
      return next.Op == Opcode::VECTOR_CONCAT ? std::optional(PreparedOpcode::SliceConcat) : std::nullopt;
    case Opcode::RECORD_GET:
      return next.Op == Opcode::UNBOX_DYNAMIC && next.B == in.A ? std::optional(PreparedOpcode::FieldUnbox)
                                                                : std::nullopt;
    case Opcode::MAKE_DICT: return patchMergeForm(fn, at);
    default: return std::nullopt;
  }
}

// An INT_BINARY_CONST of arithmetic with a JUMP not to the entry after it.
std::optional<PreparedOpcode> intConstThenJumpForm(const Function& fn, size_t at) {
  const Instruction& in = fn.Code[at];
  if (at + 1 >= fn.Code.size() || in.Op != Opcode::INT_BINARY_CONST || in.C > 4) return std::nullopt;
  const Instruction& jump = fn.Code[at + 1];
  return jump.Op == Opcode::JUMP && jump.Imm != 0 ? std::optional(PreparedOpcode::IntConstThenJump) : std::nullopt;
}

// Whether constant `index` is a non-zero Int divisor with its magic (a
// changed constant changes the prepared code, which is then dropped).
bool remainderMagicKnown(const Module& m, int32_t index) {
  const auto k = static_cast<size_t>(index);
  if (index < 0 || k >= m.intRemainders.size() || k >= m.Constants.size()) return false;
  const intRemainderMagic& magic = m.intRemainders[k];
  return magic.valid && m.Constants[k].Kind == ConstantKind::Int && magic.divisor == m.Constants[k].Int &&
         magic.divisor != 0;
}

// The form of a LENGTH whose result the INT_COMPARE_JUMP_FALSE right
// after it compares, by the compare's relation and the length's side.
std::optional<PreparedOpcode> lengthCompareForm(const Function& fn, size_t at) {
  if (at + 1 >= fn.Code.size()) return std::nullopt;
  const Instruction& length = fn.Code[at];
  const Instruction& compare = fn.Code[at + 1];
  if (compare.Op != Opcode::INT_COMPARE_JUMP_FALSE || (compare.A != length.A && compare.B != length.A))
    return std::nullopt;
  const bool lengthFirst = compare.A == length.A;
  switch (compare.C) {
    case 5: return PreparedOpcode::LengthEqualJumpFalse;
    case 6: return lengthFirst ? PreparedOpcode::LengthLessJumpFalse : PreparedOpcode::LengthGreaterJumpFalse;
    case 7: return lengthFirst ? PreparedOpcode::LengthLessEqualJumpFalse : PreparedOpcode::LengthGreaterEqualJumpFalse;
    default: return std::nullopt;  // the plain compare refuses it
  }
}

// The prepared form of one instruction on its own, or nothing.
std::optional<PreparedOpcode> preparedForm(const Module& m, const Function& fn, size_t index, size_t at,
                                           const std::optional<Kinds>& known, bool scalarTails,
                                           const PrepareOptions& options) {
  const Instruction& in = fn.Code[at];
  const bool jumpFalseNext =
      at + 1 < fn.Code.size() && fn.Code[at + 1].Op == Opcode::JUMP_FALSE && fn.Code[at + 1].A == in.A;
  // Without the known forms a Float compare may still take its jump's.
  const bool floatsKnown = known && known->floats.test(in.B) && known->floats.test(in.C) &&
                           options.enabled(PreparedFamily::KnownFloats);
  switch (in.Op) {
    case Opcode::LOAD_CONST: {
      if (in.Imm < 0 || static_cast<size_t>(in.Imm) >= m.Constants.size()) return std::nullopt;
      const ConstantKind kind = m.Constants[in.Imm].Kind;
      if (kind != ConstantKind::String) return PreparedOpcode::LoadScalarConst;
      if (readsIntField(fn, at)) return PreparedOpcode::ReadIntField;
      return namesNext(fn, at);
    }
    case Opcode::LENGTH: return lengthCompareForm(fn, at);
    case Opcode::STRING_SPLIT:
    case Opcode::SLICE:
    case Opcode::RECORD_GET:
    case Opcode::MAKE_DICT: return followingStepForm(fn, at);
    case Opcode::VECTOR_GET: {
      if (at + 1 >= fn.Code.size()) return std::nullopt;
      const Instruction& next = fn.Code[at + 1];
      if (next.Op == Opcode::VECTOR_GET) return PreparedOpcode::VectorGetPair;
      // An append of the element onto a vector in its own register (an
      // element appended to itself is left to the plain steps).
      if (next.Op == Opcode::VECTOR_APPEND && next.A == next.B && next.C == in.A && next.A != in.A)
        return PreparedOpcode::VectorGetAppend;
      return std::nullopt;
    }
    case Opcode::CALL:
      return jumpFalseNext && in.Imm == 2 ? std::optional(PreparedOpcode::CallJumpFalse) : std::nullopt;
    case Opcode::ADD_FLOAT: return floatsKnown ? std::optional(PreparedOpcode::AddFloatKnown) : std::nullopt;
    case Opcode::SUBTRACT_FLOAT:
      return floatsKnown ? std::optional(PreparedOpcode::SubtractFloatKnown) : std::nullopt;
    case Opcode::MULTIPLY_FLOAT:
      return floatsKnown ? std::optional(PreparedOpcode::MultiplyFloatKnown) : std::nullopt;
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
    case Opcode::TAIL_CALL_DIRECT_3:
      return scalarTails && static_cast<size_t>(in.Imm) == index ? std::optional(PreparedOpcode::SelfTailCall3)
                                                                 : std::nullopt;
    case Opcode::INT_ADD_REMAINDER_TAIL_SELF_3:
      return scalarTails && remainderMagicKnown(m, static_cast<int32_t>(IntAddRemainderTailSelf3Constant(in.Imm)))
                 ? std::optional(PreparedOpcode::IntAddRemainderTailSelf3)
                 : std::nullopt;
    case Opcode::EQUAL_INT: return jumpFalseNext ? std::optional(PreparedOpcode::EqualIntJumpFalse) : std::nullopt;
    case Opcode::LESS_INT: return jumpFalseNext ? std::optional(PreparedOpcode::LessIntJumpFalse) : std::nullopt;
    case Opcode::LESS_EQUAL_INT:
      return jumpFalseNext ? std::optional(PreparedOpcode::LessEqualIntJumpFalse) : std::nullopt;
    case Opcode::EQUAL_FLOAT:
      if (!jumpFalseNext) return std::nullopt;
      return floatsKnown ? PreparedOpcode::EqualFloatJumpFalseKnown : PreparedOpcode::EqualFloatJumpFalse;
    case Opcode::LESS_FLOAT:
      if (!jumpFalseNext) return std::nullopt;
      return floatsKnown ? PreparedOpcode::LessFloatJumpFalseKnown : PreparedOpcode::LessFloatJumpFalse;
    case Opcode::LESS_EQUAL_FLOAT:
      if (!jumpFalseNext) return std::nullopt;
      return floatsKnown ? PreparedOpcode::LessEqualFloatJumpFalseKnown : PreparedOpcode::LessEqualFloatJumpFalse;
    default: return std::nullopt;
  }
}

// A comparison whose result the JUMP_FALSE right after it tests, by its
// form where nothing is known of its operands, or nothing.
std::optional<PreparedOpcode> compareJumpForm(const Function& fn, size_t at) {
  const Instruction& in = fn.Code[at];
  if (at + 1 >= fn.Code.size() || fn.Code[at + 1].Op != Opcode::JUMP_FALSE || fn.Code[at + 1].A != in.A)
    return std::nullopt;
  switch (in.Op) {
    case Opcode::EQUAL_INT: return PreparedOpcode::EqualIntJumpFalse;
    case Opcode::LESS_INT: return PreparedOpcode::LessIntJumpFalse;
    case Opcode::LESS_EQUAL_INT: return PreparedOpcode::LessEqualIntJumpFalse;
    case Opcode::EQUAL_FLOAT: return PreparedOpcode::EqualFloatJumpFalse;
    case Opcode::LESS_FLOAT: return PreparedOpcode::LessFloatJumpFalse;
    case Opcode::LESS_EQUAL_FLOAT: return PreparedOpcode::LessEqualFloatJumpFalse;
    case Opcode::INT_BINARY_CONST:
      return in.C >= 5 && in.C <= 8 ? std::optional(PreparedOpcode::IntConstCompareJumpFalse) : std::nullopt;
    case Opcode::EQUAL_STRING: return PreparedOpcode::EqualStringJumpFalse;
    default: return std::nullopt;
  }
}

// The prepared code of a function that does not loop: only the
// instructions run with the next one, which reads their result at once
// (which the plain handlers would otherwise look ahead for at every run);
// nothing when it has none.
std::vector<Instruction> followingStepsCode(const Module& m, const Function& fn, const PrepareOptions& options) {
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
    }
    if (!form || !options.enabled(familyOf(*form))) continue;
    if (code.empty()) code = fn.Code;
    code[i].Op = preparedOp(*form);
  }
  if (code.empty()) return {};
  Instruction sentinel;
  sentinel.Op = static_cast<Opcode>(kEscapeSentinel);
  code.push_back(sentinel);
  return code;
}

// The form of an instruction where its family is on.
std::optional<PreparedOpcode> enabledForm(const Module& m, const Function& fn, size_t index, size_t at,
                                          const std::optional<Kinds>& known, bool scalarTails,
                                          const PrepareOptions& options) {
  std::optional<PreparedOpcode> form = preparedForm(m, fn, index, at, known, scalarTails, options);
  if (form && !options.enabled(familyOf(*form))) return std::nullopt;
  return form;
}

}  // namespace

std::vector<Instruction> prepareCode(const Module& m, size_t index, const PrepareOptions& options) {
  const Function& fn = m.Functions[index];
  // The direct-call loop runs such a function's own instructions.
  if (directLoopFunction(m, index)) return {};
  if (!loops(m, fn, index)) return followingStepsCode(m, fn, options);
  std::vector<Instruction> code = fn.Code;
  bool changed = false;
  // Registers above the arguments may keep what they hold only where the
  // plain self tail call keeps them too.
  const bool scalarTails = selfTailsLeaveScalars(m, index);
  // The windows' MOVEs, found first: the forms leave a window as it was,
  // which only they may write (so it holds no object, as at the frame's
  // entry, and the function writes it before reading it).
  std::vector<bool> windowMove(fn.Code.size(), false);
  std::vector<std::pair<size_t, uint8_t>> sites;
  const bool moveForms = scalarTails && options.enabled(PreparedFamily::SelfTailMoves);
  for (size_t i = 0; moveForms && i < fn.Code.size(); ++i) {
    uint8_t count = 0;
    if (!movesIntoSelfTail(fn, index, i, count)) continue;
    sites.emplace_back(i, count);
    for (size_t j = i; j < i + count; ++j) windowMove[j] = true;
    i += count;
  }
  auto onlyMovesWrite = [&](uint8_t window, uint8_t count) {
    for (size_t j = 0; j < fn.Code.size(); ++j) {
      const Instruction& in = fn.Code[j];
      if (windowMove[j] || static_cast<uint8_t>(in.Op) >= kOpcodeCount) continue;
      if (kOpcodes[static_cast<uint8_t>(in.Op)].a == OperandRole::Destination && in.A >= window &&
          in.A < window + count)
        return false;
    }
    return true;
  };
  std::vector<bool> fused(fn.Code.size(), false);
  for (const auto& [at, count] : sites) {
    if (!onlyMovesWrite(fn.Code[at].A, count)) continue;
    code[at].Op = static_cast<Opcode>(static_cast<uint8_t>(PreparedOpcode::MoveIntoSelfTail1) + count - 1);
    code[at].C = count;
    for (size_t j = at; j <= at + count; ++j) fused[j] = true;  // the call itself stays plain
    changed = true;
  }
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
  // Only Float operations read what is known (and most functions have none).
  bool floats = false;
  for (const Instruction& in : fn.Code) floats |= isFloatBinary(in.Op);
  const std::vector<std::optional<Kinds>> known =
      floats ? knownKinds(m, fn) : std::vector<std::optional<Kinds>>(fn.Code.size());
  for (size_t i = 0; i < fn.Code.size(); ++i) {
    if (fused[i]) continue;
    if (std::optional<PreparedOpcode> form = enabledForm(m, fn, index, i, known[i], scalarTails, options)) {
      code[i].Op = preparedOp(*form);
      changed = true;
    }
  }
  // Float runs over what the forms above left, their plans after the
  // record-making ones.
  std::vector<FloatRun> floatRuns;
  if (floats && options.enabled(PreparedFamily::FloatRuns)) {
    std::vector<std::optional<FloatRunKnown>> runKnown(fn.Code.size());
    for (size_t i = 0; i < fn.Code.size(); ++i)
      if (known[i]) runKnown[i] = FloatRunKnown{known[i]->floats, known[i]->ints, known[i]->ints | known[i]->floats | known[i]->bools};
    floatRuns = findFloatRuns(m, fn, runKnown, fused, index, scalarTails);
    for (FloatRun& run : floatRuns) {
      run.plan[0].Op = code[run.at].Op;  // declined, the run starts as it would without it
      code[run.at].Op = preparedOp(PreparedOpcode::FloatRun);
      changed = true;
    }
  }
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
  for (FloatRun& run : floatRuns) {
    code[run.at].Imm = static_cast<int32_t>(code.size() - run.at);
    const size_t end = code.size() + run.end;
    const uint32_t back = static_cast<uint32_t>(end + 1 - (run.at + floatRunField(&run.plan[0], 2) + 1));
    std::memcpy(reinterpret_cast<unsigned char*>(&run.plan[run.end]) + 4, &back, sizeof back);
    code.insert(code.end(), run.plan.begin(), run.plan.end());
  }
  return code;
}

}  // namespace tavrine::bytecode::vm
