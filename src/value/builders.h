// The appender that builds every new Vector and chooses its storage.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "value/collection.h"
#include "value/vectors.h"

namespace tavrine::value {

class VectorBuilder {
 public:
  VectorBuilder() = default;
  VectorBuilder(size_t capacity, VectorStorage storage);

  void append(const Value& value);
  // The same for an Int, inline where the storage is already Int (a
  // kernel's MAP appends one for every element).
  void appendInt(int64_t x) {
    if (storage_ != VectorStorage::Int) [[unlikely]] return append(Value::integer(x));
    if (written_ < integers_.size()) integers_[written_] = x;
    else integers_.push_back(x);
    ++written_;
  }
  void appendCollection(const CollectionValues& view);
  void replace(size_t index, const Value& value);
  void promote();
  // Finishes the builder: an owned generic list (payload 1) or a typed vector.
  Value registerValue();

  VectorStorage storage() const { return storage_; }
  size_t size() const;

 private:
  friend std::optional<VectorBuilder> movedVectorBuilder(VectorStorage, const CollectionValues&, Value&&);
  void decide(VectorStorage storage);

  std::vector<int64_t> integers_;
  std::vector<double> floats_;
  std::vector<uint8_t> booleans_;
  std::vector<Value> strings_;
  std::vector<Value> values_;
  VectorStorage storage_ = VectorStorage::Undecided;
  size_t capacity_ = 0;
  size_t written_ = 0;  // elements appended; a taken-over array is overwritten from the front
  bool transient_ = false;
};

inline VectorBuilder newVectorBuilder(size_t capacity, VectorStorage storage) {
  return VectorBuilder(capacity, storage);
}

// A builder that takes over the storage of the vector in `source` (the
// register the view was read from, given up by the caller), or nothing.
// Only storage that nothing else can reach is taken: the source object
// must be uniquely owned and own its whole storage (no sub-range).
std::optional<VectorBuilder> movedVectorBuilder(VectorStorage storage, const CollectionValues& view, Value&& source);

}  // namespace tavrine::value
