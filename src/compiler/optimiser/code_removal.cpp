/*
 * Compacts a function's code in place: one sweep numbers the kept instructions, a second checks
 * the kept jumps, and a third moves instructions and rewrites targets. The code is first written
 * in the third sweep, which is why a refusal leaves it untouched.
 */
#include "compiler/optimiser/code_removal.h"

#include "compiler/optimiser/typed_ir.h"

namespace tavrine::compiler {

bool jumpTargetsValid(const std::vector<bytecode::Instruction>& code) {
  for (const bytecode::Instruction& in : code)
    if (isJump(in.Op) && !validJumpTarget(in.Imm, code.size())) return false;
  return true;
}

bool removeInstructions(std::vector<bytecode::Instruction>& code, std::vector<bytecode::Location>& locations,
                        const uint8_t* removed, int32_t* newIndex) {
  const size_t n = code.size();
  int32_t kept = 0;
  for (size_t t = 0; t < n; ++t) {
    // A removed instruction gets the number of the next kept one: removed = 0 1 0 gives 0 1 1, so
    // a jump to 1 lands on the old 2.
    newIndex[t] = kept;
    kept += removed[t] ? 0 : 1;
  }
  newIndex[n] = kept;
  if (kept == 0 || static_cast<size_t>(kept) == n) return false;
  for (size_t i = 0; i < n; ++i) {
    const bytecode::Instruction& in = code[i];
    if (removed[i] || !isJump(in.Op)) continue;
    if (!validJumpTarget(in.Imm, n) || newIndex[in.Imm] == kept) return false;
  }
  const bool located = locations.size() == n;
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (removed[i]) continue;
    bytecode::Instruction in = code[i];
    if (isJump(in.Op)) in.Imm = newIndex[in.Imm];
    code[out] = in;
    if (located) locations[out] = locations[i];
    ++out;
  }
  code.resize(out);
  if (located) locations.resize(out);
  return true;
}

}  // namespace tavrine::compiler
