// Freed blocks by size class, a few of each per thread, for the blocks that
// loops make and drop (objects, trie nodes): far cheaper than the heap's
// own path. Meant as a thread_local; trivial to construct and destroy, so
// reaching it costs no guard. A reaper gives the blocks back to the heap
// when the thread ends, after which every block goes straight back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrine::value {

// A memory checker sees every block's own allocation and free.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kCacheBlocks = false;
#else
inline constexpr bool kCacheBlocks = true;
#endif

// `Free` gives a block back to the heap.
template <size_t Classes, uint8_t Kept, void (*Free)(void*)>
struct BlockCache {
  void* blocks[Classes][Kept];
  uint8_t count[Classes];
  bool reaperMade;
  bool closed;

  // A kept block of class `c`, or nullptr.
  void* take(size_t c) {
    if (!kCacheBlocks || count[c] == 0) return nullptr;
    return blocks[c][--count[c]];
  }

  // Keeps `block` of class `c`, or gives it back to the heap.
  void give(size_t c, void* block) {
    if (kCacheBlocks && count[c] < Kept && !closed) [[likely]] {
      if (!reaperMade) [[unlikely]] {
        reaperMade = true;
        static thread_local Reaper reaper{this};
        (void)reaper;
      }
      blocks[c][count[c]++] = block;
      return;
    }
    Free(block);
  }

  struct Reaper {
    BlockCache* cache;
    ~Reaper() {
      for (size_t c = 0; c < Classes; ++c) {
        for (uint8_t i = 0; i < cache->count[c]; ++i) Free(cache->blocks[c][i]);
        cache->count[c] = 0;
      }
      cache->closed = true;
    }
  };
};

}  // namespace tavrine::value
