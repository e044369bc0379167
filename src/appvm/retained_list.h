// A list that keeps its elements constructed past its logical end, so that
// a list refilled frame after frame reuses their string buffers and never
// allocates once it has reached its steady size.
#pragma once

#include <cstddef>
#include <vector>

namespace tavrine::appvm {

// T must have a `reset()` that empties it while keeping its buffers.
// Elements past size() are always in the reset state.
template <class T>
class RetainedList {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return items_.capacity(); }
  // Elements kept constructed (those in use and the spare ones).
  size_t constructed() const { return items_.size(); }

  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T* begin() { return items_.data(); }
  T* end() { return items_.data() + size_; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }
  T& back() { return items_[size_ - 1]; }
  const T& back() const { return items_[size_ - 1]; }

  // A new last element, in the reset state.
  T& append() {
    if (size_ == items_.size()) items_.emplace_back();
    return items_[size_++];
  }
  // Inserts a reset element at `i`, moving the later ones back by one.
  T& insert(size_t i) {
    append();
    for (size_t j = size_ - 1; j > i; --j) std::swap(items_[j], items_[j - 1]);
    return items_[i];
  }
  void reserve(size_t n) { items_.reserve(n); }
  // Keeps the first n elements, resetting the rest.
  void truncate(size_t n) {
    for (size_t i = n; i < size_; ++i) items_[i].reset();
    if (n < size_) size_ = n;
  }
  void clear() { truncate(0); }

 private:
  std::vector<T> items_;
  size_t size_ = 0;
};

}  // namespace tavrine::appvm
