// Which concatenations may grow their first operand in place: those whose
// first operand register is the destination or is never read again, so the
// only other holder of the old string cannot observe the change.
#include <optional>
#include <vector>

#include "bytecode/vm/prepare.h"
#include "bytecode/vm/register_liveness.h"

namespace tavrine::bytecode::vm {

namespace {

// Each liveness query walks the function once; beyond this much work per
// function the flags are left off and concatenations copy as usual.
constexpr size_t kLivenessWork = size_t{1} << 22;

}  // namespace

std::optional<std::vector<bool>> prepareConcatAppends(const Function& f) {
  size_t concats = 0;
  for (const Instruction& in : f.Code)
    if (in.Op == Opcode::CONCAT_STRING && in.Imm >= 1) ++concats;
  if (concats == 0 || concats * f.Code.size() > kLivenessWork) return std::nullopt;
  std::vector<bool> flags(f.Code.size(), false);
  bool any = false;
  for (size_t i = 0; i < f.Code.size(); ++i) {
    const Instruction& in = f.Code[i];
    if (in.Op != Opcode::CONCAT_STRING || in.Imm < 1) continue;
    if (in.A == in.B || !registerMayBeRead(f, static_cast<int64_t>(i) + 1, in.B)) {
      flags[i] = true;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return flags;
}

}  // namespace tavrine::bytecode::vm
