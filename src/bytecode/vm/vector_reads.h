// LENGTH and VECTOR_GET of generic and Int vectors, answered in the loop: a
// merge or an index loop asks at every step, and the call into the
// collection instructions costs more than the answer. Anything else (other
// storages, an index out of range, an element that needs converting) is
// left to the general instruction, which also gives the messages.
#pragma once

#include <cstdint>

#include "bytecode/vm/register_copies.h"
#include "value/plain.h"
#include "value/vectors.h"

namespace tavrine::bytecode::vm {

[[gnu::always_inline]] inline bool vectorLengthInLoop(value::Value& out, const value::Value& source) {
  const value::Object* o = source.object();
  if (!o) return false;
  size_t n;
  if (o->kind() == value::ObjectKind::List) n = static_cast<const value::List*>(o)->items.size();
  else if (value::isIntVectorKind(o->kind())) n = static_cast<const value::IntVector*>(o)->size();
  else return false;
  storeInt(out, static_cast<int64_t>(n));
  return true;
}

// `out` may be `source` itself: the element is read before the store.
[[gnu::always_inline]] inline bool vectorGetInLoop(value::Value& out, const value::Value& source,
                                                   const value::Value& index) {
  const value::Object* o = source.object();
  if (!o || !index.isInt()) return false;
  const uint64_t i = static_cast<uint64_t>(index.asInt());  // a negative index is out of range
  if (o->kind() == value::ObjectKind::List) {
    const auto& items = static_cast<const value::List*>(o)->items;
    if (i >= items.size()) return false;
    const value::Value& e = items[i];
    if (e.isInt()) {
      storeInt(out, e.asInt());
      return true;
    }
    if (e.isFloat()) {
      storeFloat(out, e.asFloat());
      return true;
    }
    if (e.is(value::ObjectKind::String)) {
      value::Value text = e;  // a register String carries no payload
      text.setPayload(0);
      moveInto(out, std::move(text));
      return true;
    }
    return false;
  }
  if (value::isIntVectorKind(o->kind())) {
    const auto* ints = static_cast<const value::IntVector*>(o);
    if (i >= ints->size()) return false;
    storeInt(out, (*ints)[i]);
    return true;
  }
  return false;
}

}  // namespace tavrine::bytecode::vm
