/*
 * Carries register facts forward through a function until they settle: next() hands out an
 * instruction with the facts before it, and flow() merges facts into a successor, queueing it when
 * it is first reached or its facts change. Merging can only clear bits, so the work ends even when
 * the code loops.
 */
#include "bytecode/vm/register_flow.h"

#include <algorithm>

namespace tavrine::bytecode::vm {

RegisterFlow::RegisterFlow(const Function& fn) : before_(fn.Code.size()), reached_(fn.Code.size(), false) {
  RegisterFacts entry;
  const size_t registers = std::min<size_t>(fn.Registers, entry.written.size());
  for (size_t r = 0; r < registers; ++r) {
    // A parameter may hold an object, so it counts as written but not as scalar.
    if (r < fn.Parameters) entry.written.set(r);
    else entry.scalars.set(r);
  }
  flow(0, entry);
}

bool RegisterFlow::flow(int64_t to, const RegisterFacts& facts) {
  if (to < 0 || static_cast<size_t>(to) >= before_.size()) return false;
  const size_t at = static_cast<size_t>(to);
  RegisterFacts& known = before_[at];
  if (!reached_[at]) {
    reached_[at] = true;
    known = facts;
  } else {
    RegisterFacts met{known.written & facts.written, known.scalars & facts.scalars};
    // Known scalars {1, 2} met with {2, 3} leave {2} and queue the instruction again; a further
    // {2, 3} changes nothing.
    if (met.written == known.written && met.scalars == known.scalars) return true;
    known = met;
  }
  work_.push_back(at);
  return true;
}

bool RegisterFlow::next(size_t& at, RegisterFacts& facts) {
  if (work_.empty()) return false;
  at = work_.back();
  work_.pop_back();
  facts = before_[at];
  return true;
}

bool scalarConstant(const Module& m, int64_t k, bool nilIsScalar) {
  if (k < 0 || static_cast<size_t>(k) >= m.Constants.size()) return false;
  const ConstantKind kind = m.Constants[static_cast<size_t>(k)].Kind;
  return (nilIsScalar && kind == ConstantKind::Nil) || kind == ConstantKind::Bool || kind == ConstantKind::Int ||
         kind == ConstantKind::Float;
}

}  // namespace tavrine::bytecode::vm
