/*
 * Reads and builds chains of one-element replacements over a shared element array. A record points
 * either to an older record or to the plain base, and lookups run from the newest record down, so
 * the latest write wins. Building a new record leaves the old ones unchanged, so earlier versions
 * stay readable.
 */
#include "value/replacement.h"

#include "value/collection.h"
#include "value/plain.h"
#include "value/registers.h"
#include "value/vectors.h"

namespace tavrine::value {

// With base [a, b, c], index 1 replaced by x and then 2 by y, `at(1)` passes the record for 2 and
// finds x, while `at(0)` reaches the base. `i` must be below `len()`.
Value VectorReplacement::at(size_t i) const {
  const VectorReplacement* r = this;
  for (;;) {
    if (i == r->index) return r->value;
    if (!r->baseReplacement) break;
    r = r->baseReplacement.get();
  }
  return r->baseStorage == 5 ? r->baseData[i] : valueRegister(r->baseData[i]);
}

void VectorReplacement::materializeInto(std::vector<Value>& out) const {
  const VectorReplacement* chain[kMaxDepth + 1];
  size_t n = 0;
  // Collected newest first, then applied from the bottom up, so a newer write to an index lands
  // last. Depth is at most eight, so the nine places suffice.
  for (const VectorReplacement* r = this; r && n <= kMaxDepth; r = r->baseReplacement.get()) chain[n++] = r;
  const VectorReplacement* bottom = chain[n - 1];
  for (size_t i = 0; i < bottom->baseLength && i < out.size(); ++i) out[i] = bottom->baseData[i];
  while (n > 0) {
    const VectorReplacement* r = chain[--n];
    if (r->index < out.size()) out[r->index] = ::tavrine::value::materialize(r->value);
  }
}

const Value& VectorReplacement::materialize() const {
  // Nil marks a list not made yet; even an empty list is not nil.
  if (materialized_.isNil()) {
    std::vector<Value> items(len());
    materializeInto(items);
    materialized_ = makeList(std::move(items));
  }
  return materialized_;
}

void VectorReplacement::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  if (baseOwner) visit(baseOwner.get(), context);
  if (baseReplacement) visit(baseReplacement.get(), context);
  if (Object* o = value.object()) visit(o, context);
  if (Object* o = materialized_.object()) visit(o, context);
}

Ref<VectorReplacement> newVectorReplacement(size_t index, const Value& value, const CollectionValues& view) {
  if (view.borrowed || view.transient) return nullptr;
  if (!view.replacement && view.storage != VectorStorage::Generic && view.storage != VectorStorage::String)
    return nullptr;
  auto r = make<VectorReplacement>();
  const VectorReplacement* over = view.replacement;
  if (over && over->index == index) {
    // Rewriting the same index replaces the top record instead of stacking.
    if (over->baseReplacement) {
      r->baseReplacement = over->baseReplacement;
    } else {
      r->baseOwner = over->baseOwner;
      r->baseData = over->baseData;
      r->baseLength = over->baseLength;
      r->baseStorage = over->baseStorage;
    }
    // The new record stands on what lay below `over`, so its depth is that of the one replaced:
    // over a record of depth 3 it is again 3.
    over = over->baseReplacement.get();
  } else if (over) {
    r->baseReplacement = Ref<VectorReplacement>(const_cast<VectorReplacement*>(over));
  } else {
    r->baseOwner = Ref<Object>(const_cast<Object*>(view.source));
    r->baseData = view.storage == VectorStorage::String ? view.strings.data() : view.values.data();
    r->baseLength = static_cast<uint32_t>(view.len());
    r->baseStorage = view.storage == VectorStorage::String ? 5 : 1;
  }
  r->depth = over ? static_cast<uint8_t>(over->depth + 1) : 1;
  // A ninth level is refused, and the caller copies the vector instead.
  if (r->depth > VectorReplacement::kMaxDepth) return nullptr;
  r->index = static_cast<uint32_t>(index);
  r->value = persistentRegister(value);
  return r;
}

}  // namespace tavrine::value
