// Freed blocks by size class, kept per thread, for the blocks that loops
// make and drop (objects, trie nodes): far cheaper than the heap's own
// path. Meant as a thread_local; trivial to construct and destroy, so
// reaching it costs no guard. A reaper gives the blocks back to the heap
// when the thread ends, after which every block goes straight back.
//
// A class keeps its blocks in a list threaded through the blocks
// themselves, so keeping many costs no room of its own: a whole tree freed
// at once is remade from its own blocks. A budget in bytes per class
// bounds what one thread holds on to.
//
// Every block is a plain block of the heap, so a block freed on a thread
// other than the one that took it is simply kept by that thread (or given
// back to the heap, which accepts it from any thread).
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

// `Free` gives a block back to the heap. Class `c` keeps at most `Kept(c)`
// blocks; each block must be at least a pointer's size.
template <size_t Classes, uint32_t (*Kept)(size_t), void (*Free)(void*)>
struct BlockCache {
  struct FreeBlock {
    FreeBlock* next;
  };
  enum State : uint8_t { Unopened, Open, Closed };
  FreeBlock* head[Classes];
  uint32_t count[Classes];
  State state;  // Open once the reaper is made, Closed once it has run

  // A kept block of class `c`, or nullptr.
  [[gnu::always_inline]] void* take(size_t c) {
    if (!kCacheBlocks) return nullptr;
    FreeBlock* block = head[c];
    if (!block) return nullptr;
    head[c] = block->next;
    --count[c];
    return block;
  }

  // Keeps `block` of class `c`, or gives it back to the heap.
  [[gnu::always_inline]] void give(size_t c, void* block) {
    if (kCacheBlocks && state == Open && count[c] < Kept(c)) [[likely]] {
      push(c, block);
      return;
    }
    giveFirstOrBack(c, block);
  }

  [[gnu::always_inline]] void push(size_t c, void* block) {
    FreeBlock* kept = static_cast<FreeBlock*>(block);
    kept->next = head[c];
    head[c] = kept;
    ++count[c];
  }

  // The thread's first kept block makes the reaper; past the budget, or
  // once the reaper has run, a block goes back to the heap.
  [[gnu::noinline]] void giveFirstOrBack(size_t c, void* block) {
    if (kCacheBlocks && state == Unopened) {
      state = Open;
      static thread_local Reaper reaper{this};
      (void)reaper;
    }
    if (kCacheBlocks && state == Open && count[c] < Kept(c)) return push(c, block);
    Free(block);
  }

  struct Reaper {
    BlockCache* cache;
    ~Reaper() {
      for (size_t c = 0; c < Classes; ++c) {
        while (FreeBlock* block = cache->head[c]) {
          cache->head[c] = block->next;
          Free(block);
        }
        cache->count[c] = 0;
      }
      cache->state = Closed;
    }
  };
};

}  // namespace tavrine::value
