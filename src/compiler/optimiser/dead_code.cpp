// Removal of instructions whose only effect is writing a register that no
// instruction reads. Only what cannot fail at run time is ever dropped, so
// no error goes away with its instruction.
#include "compiler/optimiser/code_removal.h"
#include "compiler/optimiser/passes.h"
#include "compiler/optimiser/register_model.h"
#include "compiler/optimiser/small_buffer.h"

namespace tavrine::compiler {

using bytecode::Instruction;
using bytecode::Opcode;

// Tells whether an instruction may go once its result is unread. Comparisons and conversions
// qualify only when the recorded kinds of operands and result are the expected ones. Any opcode
// not listed stays, Int and Float arithmetic included.
bool discardableTypedInstruction(const Instruction& in, const typedFunctionIR& ir) {
  auto is = [&ir](uint8_t r, valueKind k) { return ir.registerKind(r) == k; };
  const bool boolResult = is(in.A, valueKind::Bool);
  switch (in.Op) {
    case Opcode::LOAD_CONST:
    case Opcode::MOVE: return true;
    case Opcode::EQUAL_INT:
    case Opcode::LESS_INT:
    case Opcode::LESS_EQUAL_INT: return is(in.B, valueKind::Int) && is(in.C, valueKind::Int) && boolResult;
    case Opcode::NOT_BOOL: return is(in.B, valueKind::Bool) && boolResult;
    case Opcode::IS_NIL: return boolResult;
    case Opcode::EQUAL_STRING: return is(in.B, valueKind::String) && is(in.C, valueKind::String) && boolResult;
    case Opcode::EQUAL_FLOAT:
    case Opcode::LESS_FLOAT:
    case Opcode::LESS_EQUAL_FLOAT: return is(in.B, valueKind::Float) && is(in.C, valueKind::Float) && boolResult;
    case Opcode::INT_TO_FLOAT: return is(in.B, valueKind::Int) && is(in.A, valueKind::Float);
    case Opcode::COMPARE_INT_FLOAT: return is(in.B, valueKind::Int) && is(in.C, valueKind::Float) && boolResult;
    case Opcode::COMPARE_FLOAT_INT: return is(in.B, valueKind::Float) && is(in.C, valueKind::Int) && boolResult;
    default: return false;
  }
}

// Counts the reads of each register over the whole function, whatever the paths, and drops
// discardable writes to registers with no reads left. For LOAD_CONST r1, then MOVE r2 from r1 with
// r2 unread, the move goes first, r1 falls to zero reads and the load goes too.
void eliminateDeadTypedCode(typedFunctionIR& ir) {
  std::vector<Instruction>& code = ir.function.Code;
  const size_t n = code.size();
  if (n == 0) return;
  std::array<int64_t, 256> uses{};
  for (const Instruction& in : code) eachRegisterRead(in, [&uses](uint8_t r) { ++uses[r]; });
  smallBuffer<uint8_t, 256> removed(n, 0);
  bool any = false;
  // Backwards, so a chain of dead instructions goes in one sweep.
  for (size_t j = n; j-- > 0;) {
    const Instruction& in = code[j];
    // The count alone is not enough: A need not be a written register in every opcode, as in
    // JUMP_FALSE, which tests it.
    if (uses[in.A] != 0 || !discardableTypedInstruction(in, ir)) continue;
    removed[j] = 1;
    any = true;
    // The reads of a dropped instruction are given back, which can free writes earlier in the
    // code; later ones are already passed and stay.
    eachRegisterRead(in, [&uses](uint8_t r) {
      if (uses[r] > 0) --uses[r];
    });
  }
  if (!any || !jumpTargetsValid(code)) return;
  smallBuffer<int32_t, 257> newIndex(n + 1, 0);
  removeInstructions(ir.function, removed.data(), newIndex.data());
}

}  // namespace tavrine::compiler
