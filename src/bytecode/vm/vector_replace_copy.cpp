#include "bytecode/vm/vector_replace_copy.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "bytecode/vm/register_copies.h"
#include "value/vectors.h"

namespace tavrine::bytecode::vm {

namespace {

template <class T>
value::Value copiedWith(std::span<const T> items, size_t i, T x, value::ObjectKind kind) {
  std::vector<T> copy(items.begin(), items.end());
  copy[i] = x;
  return value::Value::object(value::make<value::TypedVector<T>>(kind, std::move(copy)));
}

}  // namespace

bool replaceCopyingTyped(value::Value& out, const value::Value& vector, const value::Value& index,
                         const value::Value& element) {
  const value::Object* o = vector.object();
  if (!o || !index.isInt()) return false;
  const uint64_t i = static_cast<uint64_t>(index.asInt());  // a negative index is out of range
  value::Value made;
  if (value::isIntVectorKind(o->kind())) {
    // Whatever kind the source was (non-negative, an arena's), the copy is a
    // plain Int vector of the heap, as the builder makes it.
    const auto* ints = static_cast<const value::IntVector*>(o);
    if (!element.isInt() || i >= ints->size()) return false;
    made = copiedWith<int64_t>(ints->items(), i, element.asInt(), value::ObjectKind::IntVector);
  } else if (o->kind() == value::ObjectKind::FloatVector) {
    const auto* floats = static_cast<const value::FloatVector*>(o);
    if (!element.isFloat() || i >= floats->size()) return false;
    made = copiedWith<double>(floats->items(), i, element.asFloat(), value::ObjectKind::FloatVector);
  } else {
    return false;
  }
  moveInto(out, std::move(made));
  return true;
}

}  // namespace tavrine::bytecode::vm
