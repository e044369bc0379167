// Which DICT_MERGEs consume the patch literal made right before them.
#include "bytecode/opcodes.h"
#include "bytecode/vm/prepare.h"

namespace tavrine::bytecode::vm {

std::optional<std::vector<bool>> prepareFreshPatchMerges(const Function& f) {
  std::vector<bool> flags;
  std::vector<bool> targets;
  for (size_t j = 1; j < f.Code.size(); ++j) {
    const Instruction& merge = f.Code[j];
    const Instruction& before = f.Code[j - 1];
    if (merge.Op != Opcode::DICT_MERGE || merge.A != merge.C) continue;
    if (before.Op != Opcode::MAKE_DICT || before.A != merge.C) continue;
    // A jump onto the merge could bring a patch that others hold.
    if (targets.empty()) targets = jumpTargets(f);
    if (targets[j]) continue;
    if (flags.empty()) flags.assign(f.Code.size(), false);
    flags[j] = true;
  }
  if (flags.empty()) return std::nullopt;
  return flags;
}

}  // namespace tavrine::bytecode::vm
