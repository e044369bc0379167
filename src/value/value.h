// `Value`: one register of the machine, and the plain form in which values
// leave it.
//
// A value is a reference and a 64-bit payload (16 bytes). Scalars never
// allocate: Int, Float (its bits), Bool and the index of a function without
// captures live in the payload under a marker reference. Markers are small
// sentinel addresses, so telling a scalar apart costs one compare and copying
// one touches no memory. A plain value is a `Value` in one of the plain forms
// (see ObjectKind); machine forms are materialised before they leave a run.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "value/object.h"

namespace tavrine::value {

enum class Marker : uintptr_t {
  None = 0,
  Int = 1,
  Float = 2,
  Bool = 3,
  Function = 4,        // a function without captures: the payload is its index
  DirectFunction = 5,  // the form in which hosts receive such a function
};
inline constexpr uintptr_t kLastMarker = 5;

class Value {
 public:
  Value() = default;
  ~Value() { drop(); }
  Value(const Value& o) : ref_(o.ref_), payload_(o.payload_) { keep(); }
  Value(Value&& o) noexcept : ref_(std::exchange(o.ref_, nullptr)), payload_(o.payload_) {}
  // Both assignments read the source before they release what this value
  // held: the source may live inside that object (a variant's payload
  // assigned over the variant), which the release may free.
  Value& operator=(const Value& o) {
    Object* ref = o.ref_;
    const uint64_t payload = o.payload_;
    if (reinterpret_cast<uintptr_t>(ref) > kLastMarker) ref->retain();
    drop();
    ref_ = ref;
    payload_ = payload;
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      Object* ref = std::exchange(o.ref_, nullptr);
      const uint64_t payload = o.payload_;
      drop();
      ref_ = ref;
      payload_ = payload;
    }
    return *this;
  }

  static Value nil() { return Value(); }
  static Value boolean(bool b) { return Value(Marker::Bool, b ? 1 : 0); }
  static Value integer(int64_t i) { return Value(Marker::Int, static_cast<uint64_t>(i)); }
  static Value floating(double d) { return Value(Marker::Float, std::bit_cast<uint64_t>(d)); }
  static Value function(uint32_t index) { return Value(Marker::Function, index); }
  static Value directFunction(uint32_t index) { return Value(Marker::DirectFunction, index); }
  // Takes over the reference held by `object`.
  template <class T>
  static Value object(Ref<T> object, uint64_t payload = 0) {
    Value v;
    v.ref_ = object.leak();
    v.payload_ = payload;
    return v;
  }

  bool isNil() const { return ref_ == nullptr; }
  bool isMarker(Marker m) const { return reinterpret_cast<uintptr_t>(ref_) == static_cast<uintptr_t>(m); }
  bool isInt() const { return isMarker(Marker::Int); }
  bool isFloat() const { return isMarker(Marker::Float); }
  bool isBool() const { return isMarker(Marker::Bool); }
  bool isFunctionMarker() const { return isMarker(Marker::Function); }
  bool isDirectFunction() const { return isMarker(Marker::DirectFunction); }
  // True when the reference is a heap object (not nil, not a marker).
  bool isObject() const { return reinterpret_cast<uintptr_t>(ref_) > kLastMarker; }
  bool is(ObjectKind k) const { return isObject() && ref_->kind() == k; }

  int64_t asInt() const { return static_cast<int64_t>(payload_); }
  double asFloat() const { return std::bit_cast<double>(payload_); }
  bool asBool() const { return payload_ != 0; }  // any non-zero payload is true
  uint32_t functionIndex() const { return static_cast<uint32_t>(payload_); }

  uint64_t payload() const { return payload_; }
  void setPayload(uint64_t p) { payload_ = p; }
  // The heap object, or nullptr for nil and markers.
  Object* object() const { return isObject() ? ref_ : nullptr; }
  template <class T>
  T* as() const { return static_cast<T*>(ref_); }  // caller checked the kind
  template <class T>
  Ref<T> ref() const { return Ref<T>(static_cast<T*>(object())); }
  // True when this value's reference is `o` itself (a heap object).
  bool refersTo(const Object* o) const { return ref_ == o; }
  // Identity of the reference (markers included): same reference and payload.
  bool identical(const Value& o) const { return ref_ == o.ref_ && payload_ == o.payload_; }

 private:
  Value(Marker m, uint64_t payload)
      : ref_(reinterpret_cast<Object*>(static_cast<uintptr_t>(m))), payload_(payload) {}
  void keep() const { if (isObject()) ref_->retain(); }
  void drop() { if (isObject()) ref_->release(); }

  Object* ref_ = nullptr;
  uint64_t payload_ = 0;
};

static_assert(sizeof(Value) == 16);

}  // namespace tavrine::value

// The element arrays of the generic lists and builders that loops make and
// drop (a tree's node of two children, a record's window) come from the
// thread's kept blocks, as objects do; a large array goes to the heap.
template <>
class std::allocator<tavrine::value::Value> {
 public:
  using value_type = tavrine::value::Value;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;

  constexpr allocator() noexcept = default;
  constexpr allocator(const allocator&) noexcept = default;
  template <class U>
  constexpr allocator(const std::allocator<U>&) noexcept {}

  [[nodiscard]] value_type* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(value_type)) throw std::bad_array_new_length();
    return static_cast<value_type*>(tavrine::value::takeSmallBlock(n * sizeof(value_type)));
  }
  void deallocate(value_type* p, size_t n) noexcept { tavrine::value::giveSmallBlock(p, n * sizeof(value_type)); }

  friend constexpr bool operator==(const allocator&, const allocator&) noexcept { return true; }
};
