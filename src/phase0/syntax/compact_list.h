// A growable list one pointer wide: most of a term's lists are empty, and an
// empty one holds no allocation, so a term stays small. Elements are stored
// contiguously after a small header; the interface is the subset of
// std::vector the syntax tree uses. Blocks come from the thread's current
// NodeArena while a parse has one open, else from the heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "phase0/syntax/node_arena.h"

namespace tavrine::phase0 {

template <typename T>
class CompactList {
 public:
  using value_type = T;
  using size_type = size_t;
  using iterator = T*;
  using const_iterator = const T*;
  using reference = T&;
  using const_reference = const T&;

  CompactList() noexcept = default;
  CompactList(CompactList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  CompactList(const CompactList& other) { appendCopies(other.begin(), other.end()); }
  CompactList(std::initializer_list<T> items) { appendCopies(items.begin(), items.end()); }
  explicit CompactList(std::vector<T>&& items) { assignMoved(items); }
  ~CompactList() { release(); }

  CompactList& operator=(CompactList&& other) noexcept {
    if (this != &other) {
      release();
      block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
  }
  CompactList& operator=(const CompactList& other) {
    if (this != &other) {
      clear();
      appendCopies(other.begin(), other.end());
    }
    return *this;
  }
  CompactList& operator=(std::initializer_list<T> items) {
    clear();
    appendCopies(items.begin(), items.end());
    return *this;
  }
  CompactList& operator=(std::vector<T>&& items) {
    clear();
    assignMoved(items);
    return *this;
  }

  size_t size() const { return block_ ? block_->size : 0; }
  size_t capacity() const { return block_ ? block_->capacity : 0; }
  bool empty() const { return size() == 0; }

  T* data() { return block_ ? elements() : nullptr; }
  const T* data() const { return block_ ? elements() : nullptr; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& operator[](size_t i) { return elements()[i]; }
  const T& operator[](size_t i) const { return elements()[i]; }
  T& front() { return elements()[0]; }
  const T& front() const { return elements()[0]; }
  T& back() { return elements()[block_->size - 1]; }
  const T& back() const { return elements()[block_->size - 1]; }

  void reserve(size_t n) {
    if (n > capacity()) grow(n);
  }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size() == capacity()) {
      // Built before the move, as the arguments may name an element here.
      T item(std::forward<Args>(args)...);
      grow(std::max<size_t>(2, 2 * capacity()));
      T* slot = new (elements() + block_->size) T(std::move(item));
      ++block_->size;
      return *slot;
    }
    T* slot = new (elements() + block_->size) T(std::forward<Args>(args)...);
    ++block_->size;
    return *slot;
  }
  void push_back(T&& item) { emplace_back(std::move(item)); }
  void push_back(const T& item) { emplace_back(item); }
  void pop_back() {
    --block_->size;
    elements()[block_->size].~T();
  }
  T* erase(T* first, T* last) {
    T* end = std::move(last, this->end(), first);
    while (this->end() != end) pop_back();
    return first;
  }
  T* erase(T* at) { return erase(at, at + 1); }
  T* insert(T* at, T&& item) {
    const size_t index = static_cast<size_t>(at - begin());
    emplace_back(std::move(item));
    std::rotate(begin() + index, end() - 1, end());
    return begin() + index;
  }
  T* insert(T* at, const T& item) { return insert(at, T(item)); }
  void resize(size_t n) {
    reserve(n);
    while (size() < n) emplace_back();
    while (size() > n) pop_back();
  }
  // Destroys the elements and gives the allocation back.
  void reset() { release(); }
  // Destroys the elements but keeps the allocation for reuse.
  void clear() {
    if (!block_) return;
    std::destroy(elements(), elements() + block_->size);
    block_->size = 0;
  }

  friend bool operator==(const CompactList& a, const CompactList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const CompactList& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // As small as the elements' alignment allows: a one-string list is a
  // 40-byte block, which the allocator serves from a smaller size class.
  struct alignas(alignof(T) > alignof(uint64_t) ? alignof(T) : alignof(uint64_t)) Header {
    uint32_t size;
    uint32_t capacity : 31;
    uint32_t inArena : 1;
  };

  static Header* allocateBlock(size_t bytes) {
    if (NodeArena* arena = NodeArena::current())
      if (void* block = arena->allocate(bytes)) {
        auto* header = static_cast<Header*>(block);
        header->inArena = 1;
        return header;
      }
    auto* header = static_cast<Header*>(::operator new(bytes));
    header->inArena = 0;
    return header;
  }
  static void freeBlock(Header* block) {
    if (block->inArena)
      NodeArena::release(block);
    else
      ::operator delete(block);
  }

  T* elements() const { return reinterpret_cast<T*>(block_ + 1); }

  void grow(size_t capacity) {
    static_assert(alignof(T) <= alignof(Header) && alignof(Header) <= 16);
    Header* block = allocateBlock(sizeof(Header) + capacity * sizeof(T));
    block->capacity = static_cast<uint32_t>(capacity);
    block->size = 0;
    if (block_) {
      T* from = elements();
      T* to = reinterpret_cast<T*>(block + 1);
      for (uint32_t i = 0; i < block_->size; ++i) {
        new (to + i) T(std::move(from[i]));
        from[i].~T();
      }
      block->size = block_->size;
      freeBlock(block_);
    }
    block_ = block;
  }
  template <typename It>
  void appendCopies(It first, It last) {
    reserve(size() + static_cast<size_t>(last - first));
    for (; first != last; ++first) emplace_back(*first);
  }
  void assignMoved(std::vector<T>& items) {
    reserve(items.size());
    for (T& item : items) emplace_back(std::move(item));
    items.clear();
  }
  void release() {
    if (!block_) return;
    // Moved out first, so a destructor that reenters this list sees it empty.
    Header* block = std::exchange(block_, nullptr);
    T* items = reinterpret_cast<T*>(block + 1);
    std::destroy(items, items + block->size);
    freeBlock(block);
  }

  Header* block_ = nullptr;
};

}  // namespace tavrine::phase0
