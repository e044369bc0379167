// LENGTH, VECTOR_GET, VECTOR_APPEND and VECTOR_REPLACE of generic, Int and Float vectors, answered
// in the loop: a merge or an index loop asks at every step, and the call
// into the collection instructions costs more than the answer. Anything else
// (other storages, an index out of range, an element that needs converting,
// a vector someone else holds) is left to the general instruction, which
// also gives the messages.
#pragma once

#include <cstdint>
#include <vector>

#include "bytecode/vm/register_copies.h"
#include "bytecode/vm/value_ops.h"
#include "support/huge_page_heap.h"
#include "value/limits.h"
#include "value/plain.h"
#include "value/vectors.h"

namespace tavrine::bytecode::vm {

// Before storage that is full grows: a large one says so, so that its next
// buffers come from room on huge pages.
template <class T>
[[gnu::always_inline]] inline void beforeGrowth(const std::vector<T>& storage) {
  if (storage.size() == storage.capacity() && storage.size() >= value::kLargeVector) support::largeHeapAhead();
}

[[gnu::always_inline]] inline bool vectorLengthOf(const value::Value& source, int64_t& n) {
  const value::Object* o = source.object();
  if (!o) return false;
  if (o->kind() == value::ObjectKind::List) n = static_cast<int64_t>(static_cast<const value::List*>(o)->items.size());
  else if (value::isIntVectorKind(o->kind())) n = static_cast<int64_t>(static_cast<const value::IntVector*>(o)->size());
  else if (o->kind() == value::ObjectKind::FloatVector)
    n = static_cast<int64_t>(static_cast<const value::FloatVector*>(o)->size());
  else return false;
  return true;
}

[[gnu::always_inline]] inline bool vectorLengthInLoop(value::Value& out, const value::Value& source) {
  int64_t n;
  if (!vectorLengthOf(source, n)) return false;
  storeInt(out, n);
  return true;
}

// `out` may be `source` itself: the element is read before the store.
[[gnu::always_inline]] inline bool vectorGetInLoop(value::Value& out, const value::Value& source,
                                                   const value::Value& index) {
  const value::Object* o = source.object();
  if (!o || !index.isInt()) return false;
  const uint64_t i = static_cast<uint64_t>(index.asInt());  // a negative index is out of range
  // Int vectors first: the machine's form of every Vector of Ints it builds.
  if (value::isIntVectorKind(o->kind())) {
    const auto* ints = static_cast<const value::IntVector*>(o);
    if (i >= ints->size()) return false;
    storeInt(out, (*ints)[i]);
    return true;
  }
  if (o->kind() == value::ObjectKind::FloatVector) {
    const auto* floats = static_cast<const value::FloatVector*>(o);
    if (i >= floats->size()) return false;
    storeFloat(out, (*floats)[i]);
    return true;
  }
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
    // An element's register form is itself without its payload bits
    // (value::valueRegister), but for the kinds whose registers differ.
    if (const value::Object* element = e.object()) {
      switch (element->kind()) {
        case value::ObjectKind::Function:
        case value::ObjectKind::CapturedFunction:
        case value::ObjectKind::Map: return false;
        default: break;
      }
      value::Value held = e;
      held.setPayload(0);
      moveInto(out, std::move(held));
      return true;
    }
    return false;
  }
  return false;
}

// An Int onto an owned Int vector that is full: its buffer grows.
[[gnu::noinline]] inline void appendGrowingIntVector(value::IntVector* ints, int64_t x) {
  auto& storage = ints->storage();
  beforeGrowth(storage);
  storage.push_back(x);
  ints->sync();
}

// Appends an Int, Float or String to the vector in `vector` when it is the
// register's own (as the collection instructions' ownedVector decides) and
// below the limit. The caller knows the update may be made in place.
[[gnu::always_inline]] inline bool appendOwnedInLoop(value::Value& vector, const value::Value& element) {
  value::Object* o = vector.object();
  if (!o || !o->uniquelyOwned()) return false;
  if (o->kind() == value::ObjectKind::IntVector && element.isInt()) {
    auto* ints = static_cast<value::IntVector*>(o);
    if (!ints->ownsStorage() || ints->size() >= kCollectionLimit) return false;
    if (!ints->appendWithinCapacity(element.asInt())) [[unlikely]] appendGrowingIntVector(ints, element.asInt());
    return true;
  }
  if (o->kind() == value::ObjectKind::List) {
    if (vector.payload() != value::kOwnedListPayload) return false;
    auto& items = static_cast<value::List*>(o)->items;
    if (items.size() >= kCollectionLimit) return false;
    value::Value plain = element;
    if (element.is(value::ObjectKind::String)) plain.setPayload(0);
    else if (!element.isInt() && !element.isFloat()) return false;
    beforeGrowth(items);
    items.push_back(std::move(plain));
    return true;
  }
  return false;
}

// VECTOR_REPLACE of an element of a vector that only this register holds,
// at an index inside it, by a number of the vector's own kind (or a number,
// String or record into a generic vector): the slot is
// written and nothing is made. No program can see the difference, since no
// one else holds the vector.
[[gnu::always_inline]] inline bool replaceOwnedInLoop(value::Value& vector, const value::Value& index,
                                                      const value::Value& element) {
  value::Object* o = vector.object();
  if (!o || !index.isInt()) return false;
  const uint64_t i = static_cast<uint64_t>(index.asInt());  // a negative index is out of range
  // Int vectors first, straight through: the machine's form of every
  // Vector of Ints it builds.
  if (o->kind() == value::ObjectKind::IntVector) [[likely]] {
    auto* ints = static_cast<value::IntVector*>(o);
    if (!element.isInt() || !o->uniquelyOwned() || !ints->ownsStorage() || i >= ints->size()) return false;
    ints->storage()[i] = element.asInt();
    return true;
  }
  if (!o->uniquelyOwned()) return false;
  if (o->kind() == value::ObjectKind::FloatVector && element.isFloat()) {
    auto* floats = static_cast<value::FloatVector*>(o);
    if (!floats->ownsStorage() || i >= floats->size()) return false;
    floats->storage()[i] = element.asFloat();
    return true;
  }
  // A generic vector's element, by a number, a String or a record (kept as
  // its plain form: as it is, without the register's payload).
  if (o->kind() == value::ObjectKind::List && vector.payload() == value::kOwnedListPayload &&
      (element.isInt() || element.isFloat() || element.is(value::ObjectKind::String) ||
       element.is(value::ObjectKind::Record))) {
    auto& items = static_cast<value::List*>(o)->items;
    if (i >= items.size()) return false;
    value::Value plain = element;
    if (plain.isObject()) plain.setPayload(0);
    items[i] = std::move(plain);
    return true;
  }
  return false;
}

// A slot take that preparation marked (prepare.h, prepareSlotTakes): the
// generic vector in `vector`, held by that register alone, drops its hold
// on element `index` when that element is the very object `holder` has,
// and the slot stays nil until the put-back the mark promises writes it.
// Anything else leaves the vector as it is.
[[gnu::always_inline]] inline void dropSlotHold(value::Value& vector, const value::Value& index,
                                                const value::Value& holder) {
  value::Object* o = vector.object();
  const value::Object* held = holder.object();
  if (!held || !o || o->kind() != value::ObjectKind::List || vector.payload() != value::kOwnedListPayload ||
      !o->uniquelyOwned() || !index.isInt())
    return;
  auto& items = static_cast<value::List*>(o)->items;
  const uint64_t i = static_cast<uint64_t>(index.asInt());
  if (i >= items.size() || items[i].object() != held) return;
  // `holder` keeps the element, so the count cannot reach zero here.
  held->release();
  value::storeWords(items[i], value::wordsOf(value::Value()));
}

}  // namespace tavrine::bytecode::vm
