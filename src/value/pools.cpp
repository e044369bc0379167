/*
 * Recycles frame register arrays and collection operation records so that running code seldom has
 * to allocate them. Two process-wide Pool objects, each guarded by its own mutex, hand a whole
 * FrameRegisterPool or CollectionOperation to one holder at a time. A FrameRegisterPool takes no
 * lock of its own, so it must stay with a single holder between acquire and release.
 */
#include "value/pools.h"

#include <mutex>

namespace tavrine::value {

namespace {

constexpr size_t kMaxPooledRecords = 64;

template <class T>
struct Pool {
  std::mutex mutex;
  std::vector<std::unique_ptr<T>> free;

  std::unique_ptr<T> take() {
    {
      std::lock_guard lock(mutex);
      if (!free.empty()) {
        auto r = std::move(free.back());
        free.pop_back();
        return r;
      }
    }
    // Allocated after the lock is released, so a slow allocation does not hold up other threads.
    return std::make_unique<T>();
  }
  void give(std::unique_ptr<T> r) {
    std::lock_guard lock(mutex);
    if (free.size() < kMaxPooledRecords) free.push_back(std::move(r));
  }
};

// Never destroyed: threads may return records until the process exits.
Pool<FrameRegisterPool>& registerPools() {
  static auto* p = new Pool<FrameRegisterPool>();
  return *p;
}
Pool<CollectionOperation>& operationPool() {
  static auto* p = new Pool<CollectionOperation>();
  return *p;
}

}  // namespace

RegisterArray FrameRegisterPool::take(uint32_t size) {
  // Checked before indexing: free_ has slots for sizes 0 to 256, so a size of 300 goes straight to
  // a fresh array.
  if (size <= kMaxFrameRegisters && !free_[size].empty()) {
    RegisterArray a = std::move(free_[size].back());
    free_[size].pop_back();
    return a;
  }
  return RegisterArray{std::make_unique<Value[]>(size), size};
}

void FrameRegisterPool::release(RegisterArray&& array) {
  if (array.size > kMaxFrameRegisters || !array.data) return;
  // Cleared before parking, since take hands the array out as it is and old values would otherwise
  // keep their objects alive.
  for (uint32_t i = 0; i < array.size; ++i) array.data[i] = Value();
  if (free_[array.size].size() >= kFreeArraysPerSize) return;
  free_[array.size].push_back(std::move(array));
}

std::unique_ptr<FrameRegisterPool> acquireFrameRegisterPool() { return registerPools().take(); }

void releaseFrameRegisterPool(std::unique_ptr<FrameRegisterPool> pool) {
  if (pool) registerPools().give(std::move(pool));
}

std::unique_ptr<CollectionOperation> retainedCollectionOperation(CollectionOperation&& operation) {
  auto record = operationPool().take();
  *record = std::move(operation);
  return record;
}

void releaseCollectionOperation(std::unique_ptr<CollectionOperation> record) {
  if (!record) return;
  *record = CollectionOperation();
  operationPool().give(std::move(record));
}

}  // namespace tavrine::value
