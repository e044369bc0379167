#include "bytecode/vm/prepared/following_steps/following_steps_pass.h"

#include "bytecode/vm/register_liveness.h"
#include "bytecode/vm/run_state.h"
#include "value/records.h"

namespace tavrine::bytecode::vm {

namespace {

// A MAKE_DICT of one to eight pairs whose dictionary only the RECORD_MERGE
// right after it reads, as its patch: the merge may write the fields
// without the dictionary. Each query walks the function, so a function of
// very many such pairs keeps the plain steps.
std::optional<PreparedOpcode> patchMergeForm(const Function& fn, size_t at) {
  const Instruction& make = fn.Code[at];
  const Instruction& merge = fn.Code[at + 1];
  if (merge.Op != Opcode::RECORD_MERGE || merge.C != make.A || merge.B == make.A || make.Imm < 1 ||
      make.Imm > value::Record::kCompactFields)
    return std::nullopt;
  size_t pairs = 0;
  for (size_t i = 0; i + 1 < fn.Code.size(); ++i)
    pairs += fn.Code[i].Op == Opcode::MAKE_DICT && fn.Code[i + 1].Op == Opcode::RECORD_MERGE;
  if (pairs * 2 * fn.Code.size() > kLivenessWork) return std::nullopt;
  const auto after = static_cast<int64_t>(at) + 2;
  if (merge.A != make.A && registerMayBeRead(fn, after, make.A)) return std::nullopt;
  return merge.A == merge.B || !registerMayBeRead(fn, after, merge.B) ? PreparedOpcode::PatchIntoRecordInPlace
                                                                      : PreparedOpcode::PatchIntoRecord;
}

}  // namespace

// The form of an instruction run with the next one, which reads its
// result at once, or nothing.
std::optional<PreparedOpcode> followingStepForm(const Function& fn, size_t at) {
  if (at + 1 >= fn.Code.size()) return std::nullopt;
  const Instruction& in = fn.Code[at];
  const Instruction& next = fn.Code[at + 1];
  switch (in.Op) {
    case Opcode::STRING_SPLIT:
      return next.Op == Opcode::LENGTH && next.A == in.A && next.B == in.A ? std::optional(PreparedOpcode::SplitLength)
                                                                           : std::nullopt;
    case Opcode::SLICE:
      return next.Op == Opcode::VECTOR_CONCAT ? std::optional(PreparedOpcode::SliceConcat) : std::nullopt;
    case Opcode::RECORD_GET:
      return next.Op == Opcode::UNBOX_DYNAMIC && next.B == in.A ? std::optional(PreparedOpcode::FieldUnbox)
                                                                : std::nullopt;
    case Opcode::MAKE_DICT: return patchMergeForm(fn, at);
    default: return std::nullopt;
  }
}

}  // namespace tavrine::bytecode::vm
