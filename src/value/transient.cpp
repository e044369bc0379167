/*
 * Recycles integer vectors through process-wide pools, one per power-of-two capacity, guarded by a
 * mutex. An arena hands out numbered slots, refilling them from the pools, and release() gives
 * back the storage that nothing else holds.
 */
#include "value/transient.h"

#include <array>
#include <bit>
#include <mutex>

namespace tavrine::value {

namespace {

constexpr size_t kMaxPooledLists = 64;  // per class: a pool may drop what it cannot keep

struct IntegerPools {
  std::mutex mutex;
  std::array<std::vector<std::vector<int64_t>>, kIntegerPoolClasses> lists;
};

IntegerPools& pools() {
  static IntegerPools* p = new IntegerPools();  // never destroyed: used until process exit
  return *p;
}

// The smallest c with 2^c >= n: 5 and 8 both give 3, and 9 gives 4. Sizes 0 and 1 are answered
// first, as n - 1 would wrap for 0.
int capacityClass(size_t n) { return n <= 1 ? 0 : std::bit_width(n - 1); }

// One immortal vector stands for every empty request, so it must never be resized or written to.
const Ref<IntVector>& emptyVector() {
  static const Ref<IntVector> empty = [] {
    auto v = make<IntVector>(ObjectKind::TransientIntVector, std::vector<int64_t>());
    v->makeImmortal();
    return v;
  }();
  return empty;
}

}  // namespace

void releaseTransientIntegerVector(std::vector<int64_t>&& list) {
  size_t k = list.capacity();
  // Only exact powers of two are pooled, so class c always means capacity 2^c. A list of capacity
  // 6 is not moved from and stays with the caller.
  if (k == 0 || !std::has_single_bit(k)) return;
  int c = std::countr_zero(k);
  if (c >= kIntegerPoolClasses) return;
  IntegerPools& p = pools();
  std::lock_guard lock(p.mutex);
  if (p.lists[c].size() < kMaxPooledLists) p.lists[c].push_back(std::move(list));
}

std::vector<int64_t> takePooledIntegers(int c) {
  IntegerPools& p = pools();
  if (c < kIntegerPoolClasses) {
    std::lock_guard lock(p.mutex);
    if (!p.lists[c].empty()) {
      std::vector<int64_t> list = std::move(p.lists[c].back());
      p.lists[c].pop_back();
      list.clear();
      return list;
    }
  }
  std::vector<int64_t> list;
  list.reserve(size_t{1} << c);
  return list;
}

// c must be a valid class; it is not checked.
size_t pooledIntegerLists(int c) {
  IntegerPools& p = pools();
  std::lock_guard lock(p.mutex);
  return p.lists[c].size();
}

Ref<IntVector> TransientVectorArena::integerSlot(size_t n) {
  if (n == 0) return emptyVector();
  if (count_ == slots_.size()) slots_.push_back(nullptr);
  Ref<IntVector>& slot = slots_[count_++];
  // A slot still referenced by a value of an earlier run is left to that
  // value; this run gets a fresh one.
  if (slot && slot->referenceCount() != 1) slot = nullptr;
  int c = capacityClass(n);
  size_t wanted = size_t{1} << c;
  if (!slot || slot->storage().capacity() != wanted) {
    std::vector<int64_t> list;
    if (slot) {
      releaseTransientIntegerVector(std::move(slot->storage()));
    }
    list = takePooledIntegers(c);
    if (list.capacity() != wanted) {
      list = std::vector<int64_t>();
      list.reserve(wanted);
    }
    slot = make<IntVector>(ObjectKind::TransientIntVector, std::move(list));
  }
  // n is at most the capacity, so nothing is reallocated. A slot reused in place keeps its old
  // numbers, so the caller must write every element.
  slot->storage().resize(n);
  slot->sync();
  return slot;
}

void TransientVectorArena::release() {
  for (Ref<IntVector>& slot : slots_) {
    // A vector still held elsewhere keeps its storage; the arena only lets go of its reference.
    if (slot && slot->referenceCount() == 1) releaseTransientIntegerVector(std::move(slot->storage()));
  }
  slots_.clear();
  count_ = 0;
}

size_t TransientVectorArena::slotCapacity(size_t slot) const {
  return slot < slots_.size() && slots_[slot] ? slots_[slot]->storage().capacity() : 0;
}

}  // namespace tavrine::value
