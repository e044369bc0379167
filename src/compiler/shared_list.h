// A list that copies share until one of them detaches: the per-parameter
// lists of a function symbol behave so. Signature inference writes its
// findings into the shared list (`set`), so that copies of the symbol taken
// earlier see them; a pass that must not disturb earlier copies calls
// `detach()` first.
//
// A program has a symbol per function and four such lists in each, so a
// list is one pointer to one block: a count of its sharers, its length and
// room, and the elements after them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tavrine::compiler {

template <class T>
class sharedList {
 public:
  sharedList() = default;
  sharedList(std::vector<T> items) {  // NOLINT
    if (items.empty()) return;
    block_ = makeBlock(items.size());
    for (T& item : items) append(block_, std::move(item));
  }
  sharedList(const sharedList& other) noexcept : block_(other.block_) {
    if (block_) block_->sharers.fetch_add(1, std::memory_order_relaxed);
  }
  sharedList(sharedList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  sharedList& operator=(const sharedList& other) noexcept {
    sharedList copy(other);
    std::swap(block_, copy.block_);
    return *this;
  }
  sharedList& operator=(sharedList&& other) noexcept {
    sharedList moved(std::move(other));
    std::swap(block_, moved.block_);
    return *this;
  }
  ~sharedList() { drop(block_); }

  size_t size() const { return block_ ? block_->size : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](size_t i) const { return items(block_)[i]; }
  // The element, or a default value past the end.
  T at(size_t i) const { return i < size() ? items(block_)[i] : T{}; }
  const T* begin() const { return block_ ? items(block_) : nullptr; }
  const T* end() const { return begin() + size(); }

  // Writes element `i` in the shared storage, growing the list to hold it
  // with default elements. Every copy sees a write within the room the
  // storage has, which a list made at its full length never outgrows; a
  // list that must grow past its room gets new storage, as a list without
  // storage does.
  void set(size_t i, T value) {
    if (!block_ || i >= block_->room) {
      Block* grown = makeBlock(i + 1 > 2 * size() ? i + 1 : 2 * size());
      for (size_t k = 0; k < size(); ++k) append(grown, T(items(block_)[k]));
      drop(std::exchange(block_, grown));
    }
    while (block_->size <= i) append(block_, T{});
    items(block_)[i] = std::move(value);
  }
  // Gives this copy storage of its own.
  void detach() {
    if (!block_) return;
    Block* own = makeBlock(block_->size);
    for (size_t k = 0; k < block_->size; ++k) append(own, T(items(block_)[k]));
    drop(std::exchange(block_, own));
  }
  bool sharesWith(const sharedList& other) const { return block_ && block_ == other.block_; }

 private:
  struct alignas(alignof(T) > alignof(uint64_t) ? alignof(T) : alignof(uint64_t)) Block {
    std::atomic<uint32_t> sharers;
    uint32_t size;
    uint32_t room;
  };

  static T* items(Block* block) { return reinterpret_cast<T*>(block + 1); }
  static Block* makeBlock(size_t room) {
    void* memory = ::operator new(sizeof(Block) + room * sizeof(T));
    return new (memory) Block{{1}, 0, static_cast<uint32_t>(room)};
  }
  static void append(Block* block, T&& item) {
    new (items(block) + block->size) T(std::move(item));
    ++block->size;
  }
  static void drop(Block* block) {
    if (!block || block->sharers.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::destroy(items(block), items(block) + block->size);
    block->~Block();
    ::operator delete(block);
  }

  Block* block_ = nullptr;
};

// Writes element `i` into the shared storage, growing the list to hold it.
template <class T>
void setAt(sharedList<T>& list, size_t i, T value) {
  list.set(i, std::move(value));
}

}  // namespace tavrine::compiler
