// The blocks String objects live in (string_blocks.cpp says how slabs are
// carved and given back). Declared here so that making and dropping a
// String takes and gives its block inline: one load, one compare and one
// store in the usual case.
#pragma once

#include <cstdint>

namespace tavrine::value::string_blocks {

// A memory checker sees every String's own allocation and free: one slot
// per slab, nothing kept.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr uint32_t kSlotsPerSlab = 1;
inline constexpr uint32_t kKept = 0;
#else
inline constexpr uint32_t kSlotsPerSlab = 64;
inline constexpr uint32_t kKept = 256;
#endif

struct Slab;

// A thread's blocks: those freed on it (still in use as far as their
// slabs are concerned) and the slab it carves from. Trivial to construct
// and destroy, so reaching it costs no guard.
struct Blocks {
  void* freed[kKept > 0 ? kKept : 1];
  uint32_t freedCount;
  // How many freed blocks the list may hold: none until the thread's
  // reaper exists, and none again once it has run.
  uint32_t keepLimit;
  Slab* current;
  uint32_t next;
  bool reaperMade;
  bool closed;
};
extern constinit thread_local Blocks blocks;

// The slow paths: a block when none is kept, and a block given back when
// the list is full or not open.
void* carve();
void giveBack(void* block);

inline void* take() {
  Blocks& b = blocks;
  if (b.freedCount != 0) [[likely]] return b.freed[--b.freedCount];
  return carve();
}

inline void give(void* block) {
  Blocks& b = blocks;
  if (b.freedCount < b.keepLimit) [[likely]] {
    b.freed[b.freedCount++] = block;
    return;
  }
  giveBack(block);
}

}  // namespace tavrine::value::string_blocks
