// Constant globals of a run: completing them and publishing the shareable
// ones to the executor when the run ends.
#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

bool Run::shareable(const Value& v) {
  if (v.isNil() || v.isInt() || v.isFloat() || v.isBool() || v.is(ObjectKind::String)) return true;
  // Typed vectors hold only scalars and strings; transient ranges belong to the run.
  if (v.is(ObjectKind::IntVector) || v.is(ObjectKind::NonnegativeIntVector) || v.is(ObjectKind::FloatVector) ||
      v.is(ObjectKind::BoolVector) || v.is(ObjectKind::StringVector))
    return true;
  if (const value::List* l = value::asList(v)) {
    for (const Value& e : l->items)
      if (!(e.isNil() || e.isInt() || e.isFloat() || e.isBool() || e.is(ObjectKind::String))) return false;
    return true;
  }
  return false;
}

void Run::completeGlobal(int32_t index, const Value& v) {
  globalValues_[index] = v;
  globalState_[index] = 2;
  if (shareable(v)) {
    // Published values are read by other runs, perhaps on other threads.
    if (Object* o = v.object()) o->makeShared();
    globalState_[index] = 3;
  }
}

void Run::publishGlobals() {
  if (globalState_.empty()) return;
  for (;;) {
    std::shared_ptr<const ConstantGlobalValues> current = ex_.publishedGlobals();
    size_t missing = 0;
    for (size_t i = 0; i < globalState_.size(); ++i)
      if (globalState_[i] == 3 && (!current || !current->values.contains(static_cast<uint32_t>(i)))) ++missing;
    if (missing == 0) return;
    auto next = std::make_shared<ConstantGlobalValues>();
    next->values.reserve(missing + (current ? current->values.size() : 0));
    if (current) next->values = current->values;
    for (size_t i = 0; i < globalState_.size(); ++i)
      if (globalState_[i] == 3) next->values[static_cast<uint32_t>(i)] = globalValues_[i];
    if (ex_.publishGlobals(current, std::move(next))) return;
  }
}


}  // namespace tavrine::bytecode::vm
