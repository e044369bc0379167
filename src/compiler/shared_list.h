// A list that copies share until one of them detaches: the per-parameter
// lists of a function symbol behave so. Signature inference writes its
// findings into the shared list (`writable()`), so that copies of the symbol
// taken earlier see them; a pass that must not disturb earlier copies calls
// `detach()` first.
#pragma once

#include <memory>
#include <vector>

namespace tavrine::compiler {

template <class T>
class sharedList {
 public:
  sharedList() = default;
  sharedList(std::vector<T> items) : items_(std::make_shared<std::vector<T>>(std::move(items))) {}  // NOLINT

  size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](size_t i) const { return (*items_)[i]; }
  // The element, or a default value past the end.
  T at(size_t i) const { return i < size() ? (*items_)[i] : T{}; }
  const std::vector<T>& items() const { return items_ ? *items_ : empty_(); }
  auto begin() const { return items().begin(); }
  auto end() const { return items().end(); }

  // The shared storage: a write is seen by every copy.
  std::vector<T>& writable() {
    if (!items_) items_ = std::make_shared<std::vector<T>>();
    return *items_;
  }
  // Gives this copy storage of its own.
  void detach() { items_ = std::make_shared<std::vector<T>>(items()); }
  bool sharesWith(const sharedList& other) const { return items_ && items_ == other.items_; }

 private:
  static const std::vector<T>& empty_() {
    static const std::vector<T> none;
    return none;
  }
  std::shared_ptr<std::vector<T>> items_;
};

// Writes element `i` into the shared storage, growing the list to hold it.
template <class T>
void setAt(sharedList<T>& list, size_t i, T value) {
  auto& items = list.writable();
  if (items.size() <= i) items.resize(i + 1);
  items[i] = std::move(value);
}

}  // namespace tavrine::compiler
