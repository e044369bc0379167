#include "bytecode/vm/register_pool.h"

#include <cstring>
#include <mutex>

namespace tavrine::bytecode::vm {

RegisterArray RegisterPool::acquire(uint16_t capacity) {
  if (capacity <= kMaxCapacity) {
    auto& list = free_[capacity];
    if (!list.empty()) {
      RegisterArray a = std::move(list.back());
      list.pop_back();
      return a;
    }
  }
  RegisterArray a;
  a.data = std::make_unique<value::Value[]>(capacity == 0 ? 1 : capacity);
  a.capacity = capacity;
  return a;
}

void RegisterPool::release(RegisterArray array) {
  if (!array.data) return;
  // Only references need releasing; then every register is nil, whose
  // representation is all zero bytes.
  for (uint16_t i = 0; i < array.capacity; ++i)
    if (array.data[i].isObject()) array.data[i] = value::Value();
  std::memset(static_cast<void*>(array.data.get()), 0, size_t{array.capacity} * sizeof(value::Value));
  if (array.capacity > kMaxCapacity) return;
  auto& list = free_[array.capacity];
  if (list.size() < kKeptPerCapacity) list.push_back(std::move(array));
}

namespace {

struct PoolOfPools {
  std::mutex lock;
  std::vector<std::unique_ptr<RegisterPool>> pools;
};

PoolOfPools& poolOfPools() {
  static PoolOfPools* p = new PoolOfPools();  // never destroyed: runs may end during exit
  return *p;
}

}  // namespace

std::unique_ptr<RegisterPool> acquireRegisterPool() {
  PoolOfPools& p = poolOfPools();
  {
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.pools.empty()) {
      auto pool = std::move(p.pools.back());
      p.pools.pop_back();
      return pool;
    }
  }
  return std::make_unique<RegisterPool>();
}

void releaseRegisterPool(std::unique_ptr<RegisterPool> pool) {
  PoolOfPools& p = poolOfPools();
  std::lock_guard<std::mutex> guard(p.lock);
  if (p.pools.size() < 64) p.pools.push_back(std::move(pool));
}

}  // namespace tavrine::bytecode::vm
