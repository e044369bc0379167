#include "support/huge_page_heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace tavrine::support {

void reserveHugePageHeap(size_t bytes) {
#ifndef __SANITIZE_ADDRESS__
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  // Blocks up to glibc's largest threshold come from the heap as well, and
  // freed room stays in it, so the marked room is what allocations reuse.
  constexpr size_t kLargestThreshold = size_t{32} << 20;
  if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestThreshold)) == 0) return;
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes));
  // The room: blocks one after another at the heap's top, each below the
  // threshold, freed again into one free top.
  constexpr size_t kBlock = size_t{8} << 20;
  constexpr int kMostBlocks = 64;
  void* blocks[kMostBlocks];
  int count = 0;
  for (size_t taken = 0; taken < bytes && count < kMostBlocks; taken += kBlock) {
    void* block = std::malloc(kBlock);
    if (!block) break;
    blocks[count++] = block;
  }
  if (count > 0) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(blocks[0]);
    const uintptr_t last = reinterpret_cast<uintptr_t>(blocks[count - 1]) + kBlock;
    const uintptr_t start = (first + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = last & ~(kHugePage - 1);
    if (last > first && end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  while (count > 0) std::free(blocks[--count]);
#else
  (void)bytes;
#endif
}

}  // namespace tavrine::support
