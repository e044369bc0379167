// Int texts that an interpolation reads from the Int itself. A STRINGIFY
// whose result only one slot of a CONCAT_STRING reads (from its own
// register, or through one MOVE), on a straight line into it, and which
// dies there, may leave the Int in its register: the concatenation writes
// the digits into its result, and no String is made and freed for the
// piece. Nothing else can tell: no instruction reads the register between
// the two or after the concatenation, and no jump lands in between.
#include <optional>
#include <vector>

#include "bytecode/vm/prepare.h"
#include "bytecode/vm/register_liveness.h"

namespace tavrine::bytecode::vm {

namespace {

bool isStringify(Opcode op) { return op == Opcode::STRINGIFY || op == Opcode::DYNAMIC_STRINGIFY; }

// The instruction that last wrote `reg` before `at` on the one path into
// `at`; -1 when a jump lands between them, control may leave the line, or
// an instruction between reads `reg`.
int64_t lastWriter(const Function& f, const std::vector<bool>& targets, int64_t at, uint8_t reg) {
  for (int64_t i = at - 1; i >= 0; --i) {
    if (targets[i + 1]) return -1;
    const Instruction& in = f.Code[i];
    if (!goesOnToNext(in.Op)) return -1;
    if (instructionWrites(in, reg)) return i;
    if (instructionReads(in, reg)) return -1;
  }
  return -1;
}

}  // namespace

std::optional<std::vector<uint8_t>> prepareIntTexts(const Function& f) {
  size_t slots = 0;
  for (const Instruction& in : f.Code)
    if (in.Op == Opcode::CONCAT_STRING && in.Imm >= 1 && in.Imm <= kIntTextSlots) slots += in.Imm;
  // Two liveness queries a slot at most.
  if (slots == 0 || 2 * slots * f.Code.size() > kLivenessWork) return std::nullopt;
  const std::vector<bool> targets = jumpTargets(f);
  std::vector<uint8_t> marks(f.Code.size(), 0);
  bool any = false;
  for (size_t c = 0; c < f.Code.size(); ++c) {
    const Instruction& concat = f.Code[c];
    if (concat.Op != Opcode::CONCAT_STRING || concat.Imm < 1 || concat.Imm > kIntTextSlots ||
        concat.B + concat.Imm > 256)
      continue;
    const auto at = static_cast<int64_t>(c);
    for (int32_t k = 0; k < concat.Imm; ++k) {
      const auto slot = static_cast<uint8_t>(concat.B + k);
      int64_t writer = lastWriter(f, targets, at, slot);
      if (writer < 0) continue;
      int64_t made = writer;
      uint8_t held = slot;
      const Instruction& w = f.Code[writer];
      if (w.Op == Opcode::MOVE) {
        if (w.B == slot) continue;
        held = w.B;
        made = lastWriter(f, targets, writer, held);
        if (made < 0) continue;
        // The MOVE is the Int's only reader in its first register.
        if (registerMayBeRead(f, writer + 1, held)) continue;
      }
      if (!isStringify(f.Code[made].Op)) continue;
      if (concat.A != slot && registerMayBeRead(f, at + 1, slot)) continue;
      marks[made] = 1;
      marks[c] |= static_cast<uint8_t>(1u << k);
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return marks;
}

}  // namespace tavrine::bytecode::vm
