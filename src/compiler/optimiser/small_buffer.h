// Per-pass working storage: inline for functions of up to N entries, so the
// common small function allocates nothing, and on the heap beyond.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace tavrine::compiler {

template <class T, size_t N>
class smallBuffer {
 public:
  smallBuffer(size_t size, T fill) : size_(size) {
    if (size > N) heap_.assign(size, fill);
    else std::fill_n(inline_.begin(), size, fill);
  }
  T* data() { return size_ > N ? heap_.data() : inline_.data(); }
  T& operator[](size_t i) { return data()[i]; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::array<T, N> inline_;
  std::vector<T> heap_;
};

}  // namespace tavrine::compiler
