// The four-field dictionary update run as whole iterations: four checked
// multiply-adds and one new dictionary instead of 30 instructions, a merge
// and a tail call per iteration.
#include <algorithm>

#include "bytecode/vm/string_dict_kernels.h"
#include "support/checked_math.h"
#include "value/dicts.h"

namespace tavrine::bytecode::vm {

namespace {

// One iteration is instructions 0, 1 and 3 to 30.
constexpr uint64_t kIterationInstructions = 30;

bool distinct(const fourFieldDictUpdatePlan& plan) {
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = i + 1; j < 4; ++j)
      if (plan.names[i] == plan.names[j]) return false;
  return true;
}

}  // namespace

bool executeFusedFourFieldDictUpdate(const fourFieldDictUpdatePlan& plan, value::Value* r, int registerCount,
                                     KernelBudget budget) {
  if (registerCount < 2 || !r[1].isInt() || r[1].asInt() <= 0) return false;
  const value::DictValue* dict = value::asDict(r[0]);
  if (!dict || dict->len() != 4 || !distinct(plan)) return false;
  const auto n = static_cast<uint64_t>(r[1].asInt());
  // The limit must take every iteration, so that a short budget fails in
  // the plain iteration at the instruction it names.
  if ((budget.limit - budget.count) / kIterationInstructions < n) return false;
  // A poll may come first: run the iterations before it, the loop polls
  // and comes back to instruction 0 for the rest.
  const uint64_t iterations = std::min(n, (budget.poll - budget.count) / kIterationInstructions);
  if (iterations == 0) return false;
  int64_t updated[4];
  for (size_t k = 0; k < 4; ++k) {
    const value::Value* field = dict->get(plan.names[k]);
    if (!field || !field->isInt()) return false;
    int64_t growth;
    if (!checked::multiply(plan.deltas[k], static_cast<int64_t>(iterations), growth) ||
        !checked::add(field->asInt(), growth, updated[k]))
      return false;
  }
  auto next = value::make<value::DictValue>(4);
  for (size_t k = 0; k < 4; ++k) next->put(plan.names[k], value::Value::integer(updated[k]));
  // As the last iteration's self tail call leaves the frame.
  r[0] = value::Value::object(std::move(next));
  r[1] = value::Value::integer(static_cast<int64_t>(n - iterations));
  for (int i = 2; i < registerCount; ++i) r[i] = value::Value();
  budget.count += kIterationInstructions * iterations;
  return true;
}

}  // namespace tavrine::bytecode::vm
