// Which collection updates may take over their source: appends, concatenations,
// replacements and dictionary puts whose source register is never read
// again, so that a Vector or Dict that nothing else holds is changed in place
// and moved to the destination instead of copied (a loop that writes each
// new version to another register than the old one, as lowering often does).
#include <optional>
#include <vector>

#include "bytecode/vm/prepare.h"
#include "bytecode/vm/register_liveness.h"

namespace tavrine::bytecode::vm {

namespace {

// Each liveness query walks the function once; beyond this much work per
// function the flags are left off and the updates copy as usual.
constexpr size_t kLivenessWork = size_t{1} << 22;

bool takesOverSource(Opcode op) {
  return op == Opcode::VECTOR_APPEND || op == Opcode::VECTOR_CONCAT || op == Opcode::VECTOR_REPLACE ||
         op == Opcode::DICT_ASSOC;
}

}  // namespace

std::optional<std::vector<bool>> prepareDeadSourceUpdates(const Function& f) {
  size_t updates = 0;
  for (const Instruction& in : f.Code)
    if (takesOverSource(in.Op) && in.A != in.B) ++updates;
  if (updates == 0 || updates * f.Code.size() > kLivenessWork) return std::nullopt;
  std::vector<bool> flags(f.Code.size(), false);
  bool any = false;
  for (size_t i = 0; i < f.Code.size(); ++i) {
    const Instruction& in = f.Code[i];
    if (!takesOverSource(in.Op) || in.A == in.B) continue;
    if (!registerMayBeRead(f, static_cast<int64_t>(i) + 1, in.B)) {
      flags[i] = true;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return flags;
}

}  // namespace tavrine::bytecode::vm
