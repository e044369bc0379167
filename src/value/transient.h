// Transient Int vectors: the storage of integer ranges, drawn from a
// per-run arena backed by process-wide pools of power-of-two lists.
//
// A slot is reused by a later run only while the arena is its sole owner;
// a range that escaped (stored, returned, sliced) keeps its elements and a
// fresh slot takes its place.
#pragma once

#include <cstdint>
#include <vector>

#include "value/vectors.h"

namespace tavrine::value {

inline constexpr int kIntegerPoolClasses = 21;  // capacities 2^0 .. 2^20

// Returns a list to the pool of its capacity class (dropped when its
// capacity is not a power of two up to 2^20, or the pool is full).
void releaseTransientIntegerVector(std::vector<int64_t>&& list);
// A list of capacity exactly 2^c, from pool c when it has one.
std::vector<int64_t> takePooledIntegers(int c);
size_t pooledIntegerLists(int c);  // for tests and diagnostics

class TransientVectorArena {
 public:
  TransientVectorArena() = default;
  TransientVectorArena(const TransientVectorArena&) = delete;
  TransientVectorArena& operator=(const TransientVectorArena&) = delete;
  ~TransientVectorArena() { release(); }

  // A TransientIntVector of length n (contents unspecified: the caller
  // fills every element). n = 0 gives one shared empty vector and no slot.
  Ref<IntVector> integerSlot(size_t n);
  // Every slot's list back to the pools.
  void release();
  // Count to 0, lists kept for the next run.
  void reset() { count_ = 0; }
  size_t count() const { return count_; }
  size_t slotCapacity(size_t slot) const;

 private:
  std::vector<Ref<IntVector>> slots_;
  size_t count_ = 0;
};

}  // namespace tavrine::value
