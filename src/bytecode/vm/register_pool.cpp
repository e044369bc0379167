/*
 * Allocates register arrays and recycles whole pools of them across threads. Idle pools wait in
 * one process-wide stack guarded by a mutex; acquiring takes the one released last, or makes a new
 * one when none waits. Ownership moves with the unique_ptr, so a pool in use is not in the stack.
 */
#include "bytecode/vm/register_pool.h"

#include <mutex>
#include <vector>

namespace tavrine::bytecode::vm {

void RegisterArray::destroy(value::Value* data) { delete[] data; }

RegisterPool::~RegisterPool() {
  for (size_t c = 0; c <= kMaxCapacity; ++c)
    for (uint8_t k = 0; k < kept_[c]; ++k) RegisterArray::destroy(free_[c][k]);
}

// A capacity of 0 still allocates one register, though the array records 0.
RegisterArray RegisterPool::fresh(uint16_t capacity) {
  // Zero-initialised: nil in every register.
  return RegisterArray(new value::Value[capacity == 0 ? 1 : capacity](), capacity);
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
  // Made after the lock is released, so the allocation holds up no other thread.
  return std::make_unique<RegisterPool>();
}

void releaseRegisterPool(std::unique_ptr<RegisterPool> pool) {
  PoolOfPools& p = poolOfPools();
  std::lock_guard<std::mutex> guard(p.lock);
  // With 64 pools already idle, this one is destroyed with the parameter, freeing the arrays it
  // kept.
  if (p.pools.size() < 64) p.pools.push_back(std::move(pool));
}

}  // namespace tavrine::bytecode::vm
