/*
 * Looks for a MOVE between different registers first, so a function without one skips the
 * prepareDeadMoveSources analysis.
 */
#include "bytecode/vm/prepared/dead_moves/dead_moves_pass.h"

#include <optional>
#include <utility>

#include "bytecode/vm/prepare.h"

namespace tavrine::bytecode::vm {

std::vector<bool> deadSourceMoves(const Function& fn) {
  bool anyMove = false;
  for (const Instruction& in : fn.Code) anyMove |= in.Op == Opcode::MOVE && in.A != in.B;
  if (!anyMove) return {};
  std::optional<std::vector<bool>> flags = prepareDeadMoveSources(fn);
  // No answer becomes an empty vector, so callers must test for empty before indexing.
  return flags ? std::move(*flags) : std::vector<bool>{};
}

}  // namespace tavrine::bytecode::vm
