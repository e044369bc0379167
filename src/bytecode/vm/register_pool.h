// Register arrays of frames, reused by exact capacity so that calls do not
// allocate in the common case. A run takes a pool from the process-wide
// pool of pools and hands it back when it ends. Everything a call or a
// return touches here is inline and moves plain pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "bytecode/vm/register_copies.h"
#include "value/value.h"

namespace tavrine::bytecode::vm {

// An owned array of registers; empty when `data` is null.
struct RegisterArray {
  value::Value* data = nullptr;
  uint16_t capacity = 0;

  RegisterArray() = default;
  RegisterArray(value::Value* d, uint16_t c) : data(d), capacity(c) {}
  RegisterArray(RegisterArray&& o) noexcept : data(std::exchange(o.data, nullptr)), capacity(o.capacity) {}
  value::Value* leak() { return std::exchange(data, nullptr); }
  RegisterArray& operator=(RegisterArray&& o) noexcept {
    if (this != &o) {
      if (data) [[unlikely]] destroy(data);
      data = std::exchange(o.data, nullptr);
      capacity = o.capacity;
    }
    return *this;
  }
  ~RegisterArray() {
    if (data) [[unlikely]] destroy(data);
  }

  static void destroy(value::Value* data);
};

class RegisterPool {
 public:
  static constexpr size_t kMaxCapacity = 256;
  static constexpr size_t kKeptPerCapacity = 8;

  RegisterPool() = default;
  RegisterPool(const RegisterPool&) = delete;
  RegisterPool& operator=(const RegisterPool&) = delete;
  ~RegisterPool();

  // An array of exactly `capacity` empty registers.
  [[gnu::always_inline]] RegisterArray acquire(uint16_t capacity) { return RegisterArray(take(capacity), capacity); }
  // The same as a bare pointer, for a frame that holds it in place.
  [[gnu::always_inline]] value::Value* take(uint16_t capacity) {
    if (capacity <= kMaxCapacity && kept_[capacity] > 0) [[likely]]
      return free_[capacity][--kept_[capacity]];
    return fresh(capacity).leak();
  }
  // Gives back what `take` gave, its registers already all nil (a frame
  // slot's after its frame ended).
  [[gnu::always_inline]] void giveCleared(value::Value* data, uint16_t capacity) {
    if (capacity <= kMaxCapacity && kept_[capacity] < kKeptPerCapacity) [[likely]]
      free_[capacity][kept_[capacity]++] = data;
    else
      RegisterArray::destroy(data);
  }
  // Clears every entry; keeps the array when fewer than eight of its
  // capacity are held.
  [[gnu::always_inline]] void release(RegisterArray& array) {
    if (!array.data) return;
    clear(array.data, array.capacity);
    if (array.capacity <= kMaxCapacity && kept_[array.capacity] < kKeptPerCapacity) [[likely]]
      free_[array.capacity][kept_[array.capacity]++] = std::exchange(array.data, nullptr);
    else
      array = RegisterArray();
  }
  void release(RegisterArray&& array) { release(array); }
  // Only references need releasing; a scalar is overwritten with nil in
  // place (frames are small: a plain loop beats a call to memset).
  [[gnu::always_inline]] static void clear(value::Value* registers, size_t count) {
    for (size_t i = 0; i < count; ++i) clearRegister(registers[i]);
  }

 private:
  static RegisterArray fresh(uint16_t capacity);

  value::Value* free_[kMaxCapacity + 1][kKeptPerCapacity] = {};
  uint8_t kept_[kMaxCapacity + 1] = {};
};

// The process-wide pool of pools; safe for concurrent runs.
std::unique_ptr<RegisterPool> acquireRegisterPool();
void releaseRegisterPool(std::unique_ptr<RegisterPool> pool);

}  // namespace tavrine::bytecode::vm
