#include "bytecode/vm/prepared_code.h"

#include <optional>
#include <utility>

#include "bytecode/vm/run_state.h"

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

// The prepared form of one instruction on its own, or nothing.
std::optional<PreparedOpcode> preparedForm(const Module& m, const Function& fn, size_t at) {
  const Instruction& in = fn.Code[at];
  const bool jumpFalseNext =
      at + 1 < fn.Code.size() && fn.Code[at + 1].Op == Opcode::JUMP_FALSE && fn.Code[at + 1].A == in.A;
  switch (in.Op) {
    case Opcode::INT_BINARY_CONST:
      if (at + 1 < fn.Code.size() && fn.Code[at + 1].Op == Opcode::JUMP) return std::nullopt;
      switch (in.C) {
        case 0: return PreparedOpcode::IntAddConst;
        case 1: return PreparedOpcode::IntSubtractConst;
        case 2: return PreparedOpcode::IntMultiplyConst;
        case 4: {
          // Only where the magic is this constant's (a changed constant
          // changes the prepared code, which is then dropped).
          const auto k = static_cast<size_t>(in.Imm);
          if (in.Imm < 0 || k >= m.intRemainders.size() || k >= m.Constants.size()) return std::nullopt;
          const intRemainderMagic& magic = m.intRemainders[k];
          if (!magic.valid || m.Constants[k].Kind != ConstantKind::Int || magic.divisor != m.Constants[k].Int ||
              magic.divisor == 0)
            return std::nullopt;
          return PreparedOpcode::IntRemainderConst;
        }
        default: return std::nullopt;
      }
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

}  // namespace

std::vector<Instruction> prepareCode(const Module& m, size_t index) {
  const Function& fn = m.Functions[index];
  // The direct-call loop runs such a function's own instructions.
  if (directLoopFunction(m, index)) return {};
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
  for (size_t i = 0; scalarTails && i < fn.Code.size(); ++i) {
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
  for (size_t i = 0; i < fn.Code.size(); ++i) {
    if (fused[i]) continue;
    if (std::optional<PreparedOpcode> form = preparedForm(m, fn, i)) {
      code[i].Op = preparedOp(*form);
      changed = true;
    }
  }
  if (!changed) return {};
  Instruction sentinel;
  sentinel.Op = static_cast<Opcode>(kEscapeSentinel);
  code.push_back(sentinel);
  return code;
}

}  // namespace tavrine::bytecode::vm
