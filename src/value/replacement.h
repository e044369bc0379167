// Persistent one-element replacements of generic and String vectors.
//
// Replacing element i of a vector makes one small record over the old one
// instead of a copy; chains are at most eight deep, and repeated writes to
// one index do not deepen them.
#pragma once

#include <cstdint>
#include <vector>

#include "value/value.h"

namespace tavrine::value {

struct CollectionValues;

class VectorReplacement final : public Object {
 public:
  static constexpr uint8_t kMaxDepth = 8;

  VectorReplacement() : Object(ObjectKind::VectorReplacement) {}

  size_t len() const { return baseReplacement ? baseReplacement->len() : baseLength; }
  // Element i as a register value.
  Value at(size_t i) const;
  // The full list of plain values (a generic List), made once and kept.
  const Value& materialize() const;
  // Fills `out` (of length len()) with the plain elements.
  void materializeInto(std::vector<Value>& out) const;

  // Plain base: the element array of a generic List or String vector,
  // kept alive by `baseOwner`.
  Ref<Object> baseOwner;
  const Value* baseData = nullptr;
  Ref<VectorReplacement> baseReplacement;
  Value value;  // persistent register value at `index`
  uint32_t baseLength = 0;
  uint32_t index = 0;
  uint8_t depth = 1;
  uint8_t baseStorage = 1;  // vectorStorage of the plain base: 1 generic, 5 String

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;

 private:
  mutable Value materialized_;
};

// A replacement of element `index` of the vector `view` by `value`, or
// nothing when the view cannot be replaced persistently (the caller copies).
Ref<VectorReplacement> newVectorReplacement(size_t index, const Value& value, const CollectionValues& view);

}  // namespace tavrine::value
