// Frame register arrays and the records of running collection operations,
// recycled through process-wide pools. Reuse is only an optimisation: a
// pool may drop anything, and a taken record always starts empty.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "value/builders.h"
#include "value/collection.h"

namespace tavrine::value {

inline constexpr uint32_t kMaxFrameRegisters = 256;
inline constexpr size_t kFreeArraysPerSize = 8;

struct RegisterArray {
  std::unique_ptr<Value[]> data;
  uint32_t size = 0;
  Value& operator[](size_t i) { return data[i]; }
  const Value& operator[](size_t i) const { return data[i]; }
};

class FrameRegisterPool {
 public:
  // The last array of that size returned, or a new cleared one.
  RegisterArray take(uint32_t size);
  // Clears the array and keeps it (at most eight per size, sizes up to 256).
  void release(RegisterArray&& array);
  size_t freeCount(uint32_t size) const { return size <= kMaxFrameRegisters ? free_[size].size() : 0; }

 private:
  std::array<std::vector<RegisterArray>, kMaxFrameRegisters + 1> free_;
};

std::unique_ptr<FrameRegisterPool> acquireFrameRegisterPool();
void releaseFrameRegisterPool(std::unique_ptr<FrameRegisterPool> pool);

// A map, filter or reduce whose callback runs in frames of the machine.
struct CollectionOperation {
  uint8_t op = 0;  // the opcode
  bool reusesCallbackScratch = false;
  VectorStorage callbackResultStorage = VectorStorage::Undecided;
  Value callee;
  CollectionValues values;
  VectorBuilder output;
  Value accumulator;
  size_t index = 0;
  uint8_t destination = 0;
  uint32_t offset = 0;
};

std::unique_ptr<CollectionOperation> retainedCollectionOperation(CollectionOperation&& operation);
void releaseCollectionOperation(std::unique_ptr<CollectionOperation> record);

}  // namespace tavrine::value
