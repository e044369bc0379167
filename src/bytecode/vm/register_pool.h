// Register arrays of frames, reused by exact capacity so that calls do not
// allocate in the common case. A run takes a pool from the process-wide
// pool of pools and hands it back when it ends.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "value/value.h"

namespace tavrine::bytecode::vm {

struct RegisterArray {
  std::unique_ptr<value::Value[]> data;
  uint16_t capacity = 0;
};

class RegisterPool {
 public:
  static constexpr size_t kMaxCapacity = 256;
  static constexpr size_t kKeptPerCapacity = 8;

  // An array of exactly `capacity` empty registers.
  RegisterArray acquire(uint16_t capacity);
  // Clears every entry; keeps the array when fewer than eight of its
  // capacity are held.
  void release(RegisterArray array);

 private:
  std::vector<RegisterArray> free_[kMaxCapacity + 1];
};

// The process-wide pool of pools; safe for concurrent runs.
std::unique_ptr<RegisterPool> acquireRegisterPool();
void releaseRegisterPool(std::unique_ptr<RegisterPool> pool);

}  // namespace tavrine::bytecode::vm
