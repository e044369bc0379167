#include "bytecode/vm/prepared/self_tail_moves/self_tail_moves_pass.h"

#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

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

}  // namespace tavrine::bytecode::vm
