// Typed vectors: unboxed lists of Int, Float, Bool or String elements.
//
// A typed vector either owns its elements or is a sub-range of another
// vector's storage, which it keeps alive by reference. Nothing changes a
// vector's elements once it is shared: a builder may take over a vector's
// storage only while the vector is uniquely owned and owns that storage
// (never a sub-range, never a vector that a sub-range still reads).
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "value/value.h"

namespace tavrine::value {

template <class T>
class TypedVector final : public Object {
 public:
  using Element = T;

  TypedVector(ObjectKind kind, std::vector<T> items)
      : Object(kind), own_(std::move(items)), data_(own_.data()), size_(own_.size()) {}
  // A sub-range of `owner`'s storage, sharing its memory.
  TypedVector(ObjectKind kind, Ref<Object> owner, const T* data, size_t size)
      : Object(kind), owner_(std::move(owner)), data_(data), size_(size) {}

  std::span<const T> items() const { return {data_, size_}; }
  size_t size() const { return size_; }
  const T& operator[](size_t i) const { return data_[i]; }

  // True when this vector holds its own storage (not a sub-range).
  bool ownsStorage() const { return !owner_; }
  // The owned storage, for the one holder that may still change it (a
  // builder that took the vector over, an arena filling its slot).
  std::vector<T>& storage() { return own_; }
  const std::vector<T>& storage() const { return own_; }
  // Appends `x` to the owned storage when it has room (no buffer moves, so
  // only the size changes): a builder's usual step. False when it is full.
  [[gnu::always_inline]] bool appendWithinCapacity(T x) {
    if (own_.size() == own_.capacity()) return false;
    own_.push_back(x);
    ++size_;
    return true;
  }
  // Re-reads the owned storage after it was changed through storage().
  void sync() {
    data_ = own_.data();
    size_ = own_.size();
  }

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override {
    if (owner_) visit(owner_.get(), context);
    if constexpr (std::is_same_v<T, Value>) {
      for (const Value& v : own_)
        if (Object* o = v.object()) visit(o, context);
    }
  }

 private:
  std::vector<T> own_;
  Ref<Object> owner_;
  const T* data_;
  size_t size_;
};

// Int vectors come in three kinds: IntVector, NonnegativeIntVector (every
// element is at least 0) and TransientIntVector (storage of a run's arena).
using IntVector = TypedVector<int64_t>;
using FloatVector = TypedVector<double>;
using BoolVector = TypedVector<uint8_t>;
using StringVector = TypedVector<Value>;  // every element a String value

inline bool isIntVectorKind(ObjectKind k) {
  return k == ObjectKind::IntVector || k == ObjectKind::NonnegativeIntVector ||
         k == ObjectKind::TransientIntVector;
}
// The forms the machine itself makes for a Vector register: generic lists,
// typed vectors, replacement layers and view element vectors.
inline bool isMachineVectorKind(ObjectKind k) {
  switch (k) {
    case ObjectKind::List:
    case ObjectKind::IntVector:
    case ObjectKind::NonnegativeIntVector:
    case ObjectKind::TransientIntVector:
    case ObjectKind::FloatVector:
    case ObjectKind::BoolVector:
    case ObjectKind::StringVector:
    case ObjectKind::VectorReplacement:
    case ObjectKind::ViewAssemblyVector:
      return true;
    default:
      return false;
  }
}
inline const IntVector* asIntVector(const Value& v) {
  Object* o = v.object();
  return o && isIntVectorKind(o->kind()) ? static_cast<const IntVector*>(o) : nullptr;
}
inline const FloatVector* asFloatVector(const Value& v) {
  return v.is(ObjectKind::FloatVector) ? v.as<FloatVector>() : nullptr;
}
inline const BoolVector* asBoolVector(const Value& v) {
  return v.is(ObjectKind::BoolVector) ? v.as<BoolVector>() : nullptr;
}
inline const StringVector* asStringVector(const Value& v) {
  return v.is(ObjectKind::StringVector) ? v.as<StringVector>() : nullptr;
}

inline Value makeIntVector(std::vector<int64_t> items, ObjectKind kind = ObjectKind::IntVector) {
  return Value::object(make<IntVector>(kind, std::move(items)));
}
inline Value makeFloatVector(std::vector<double> items) {
  return Value::object(make<FloatVector>(ObjectKind::FloatVector, std::move(items)));
}
inline Value makeBoolVector(std::vector<uint8_t> items) {
  return Value::object(make<BoolVector>(ObjectKind::BoolVector, std::move(items)));
}
inline Value makeStringVector(std::vector<Value> items) {
  return Value::object(make<StringVector>(ObjectKind::StringVector, std::move(items)));
}

}  // namespace tavrine::value
