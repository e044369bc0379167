// Instructions that may take over the value of their source register B
// because no later instruction reads B: string concatenations that grow
// their first operand, and collection updates (appends, concatenations,
// replacements, dictionary puts, record and dictionary `with`) that change
// an unshared Vector, Dict or Record in place and move it to the
// destination instead of copying it. Lowering often writes each new
// version to another register than the old one, so "A == B" alone misses
// most loops. The flag only says the register is dead; the handler still
// requires the value to be unshared (its reference count) before it
// changes anything.
#include <optional>
#include <vector>

#include "bytecode/vm/prepare.h"
#include "bytecode/vm/register_liveness.h"

namespace tavrine::bytecode::vm {

namespace {

template <class Candidate>
std::optional<std::vector<bool>> deadSourceFlags(const Function& f, Candidate candidate) {
  size_t candidates = 0;
  for (const Instruction& in : f.Code)
    if (candidate(in) && in.A != in.B) ++candidates;
  if (candidates * f.Code.size() > kLivenessWork) return std::nullopt;
  std::vector<bool> flags(f.Code.size(), false);
  bool any = false;
  for (size_t i = 0; i < f.Code.size(); ++i) {
    const Instruction& in = f.Code[i];
    if (!candidate(in)) continue;
    if (in.A == in.B || !registerMayBeRead(f, static_cast<int64_t>(i) + 1, in.B)) {
      flags[i] = true;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return flags;
}

}  // namespace

std::optional<std::vector<bool>> prepareConcatAppends(const Function& f) {
  return deadSourceFlags(f, [](const Instruction& in) { return in.Op == Opcode::CONCAT_STRING && in.Imm >= 1; });
}

std::optional<std::vector<bool>> prepareDeadMoveSources(const Function& f) {
  // A MOVE out of a register that nothing reads again (an argument put
  // into a call's window, a loop's value handed on) moves the reference:
  // a copy would leave the value shared for no holder, and the update it
  // reaches next would copy it.
  return deadSourceFlags(f, [](const Instruction& in) { return in.Op == Opcode::MOVE && in.A != in.B; });
}

std::optional<std::vector<bool>> prepareDeadSourceUpdates(const Function& f) {
  // Updates into their own register are in place already; only the others
  // need the flag.
  return deadSourceFlags(f, [](const Instruction& in) {
    return operandClass(in.Op) == OperandClass::CollectionUpdate && in.A != in.B;
  });
}

std::optional<std::vector<uint64_t>> prepareDeadCallArguments(const Function& f) {
  // A direct call writes its result to A when it returns, so an argument
  // register equal to A is dead too; any other must not be read again.
  // Each argument is judged alone: a loop's collection moves on while the
  // counters beside it stay the caller's.
  size_t arguments = 0;
  for (const Instruction& in : f.Code)
    if (in.Op == Opcode::CALL_DIRECT && in.C > 0) arguments += in.C;
  if (arguments == 0 || arguments * f.Code.size() > kLivenessWork) return std::nullopt;
  std::vector<uint64_t> masks(f.Code.size(), 0);
  bool any = false;
  for (size_t i = 0; i < f.Code.size(); ++i) {
    const Instruction& in = f.Code[i];
    if (in.Op != Opcode::CALL_DIRECT || in.C <= 0 || in.B + in.C > 256) continue;
    for (int k = 0; k < in.C && k < 64; ++k) {
      const int a = in.B + k;
      if (a == in.A || !registerMayBeRead(f, static_cast<int64_t>(i) + 1, static_cast<uint8_t>(a))) {
        masks[i] |= uint64_t{1} << k;
        any = true;
      }
    }
  }
  if (!any) return std::nullopt;
  return masks;
}

}  // namespace tavrine::bytecode::vm
