#include "support/huge_page_heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace tavrine::support {

namespace {
// Held for the life of the process; volatile, or the compiler would drop
// an allocation that nothing reads.
void* volatile keptPad = nullptr;
}  // namespace

void reserveHugePageHeap(size_t bytes) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  // Blocks up to glibc's largest threshold come from the heap as well, and
  // freed room stays in it, so the marked room is what allocations reuse.
  constexpr size_t kLargestThreshold = size_t{32} << 20;
  if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestThreshold)) == 0) return;
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes));
  // The room: blocks one after another at the heap's top, each just below
  // the threshold, freed again into one free top. Every block's header is
  // written at once, and a huge-page range that holds one touched small
  // page is faulted in small pages for good: few blocks, few such ranges.
  constexpr size_t kBlock = kLargestThreshold - 4096;
  constexpr int kMostBlocks = 16;
  // The room is made to start on a huge-page boundary, or the first
  // allocations after it (those of every program) would fill the small
  // pages below the boundary: a pad from the top up to there is kept, and
  // costs no more than its one header page.
  void* probe = std::malloc(kBlock);
  if (!probe) return;
  const uintptr_t at = reinterpret_cast<uintptr_t>(probe);
  std::free(probe);
  const uintptr_t gap = ((at + kHugePage - 1) & ~(kHugePage - 1)) - at;
  // A chunk of `gap` bytes (its request plus glibc's 8-byte size word,
  // rounded to 16) moves the next block's start to the boundary. It must be
  // cut from the top: a smaller request may be served from a free chunk
  // elsewhere in the heap and move nothing, so a pad under a megabyte grows
  // by one huge page (no free chunk that large exists yet, as blocks that
  // large came from mmap until the threshold was raised above).
  constexpr uintptr_t kSmallestTopPad = uintptr_t{1} << 20;
  const uintptr_t pad = gap == 0 ? 0 : gap < kSmallestTopPad ? gap + kHugePage : gap;
  if (pad != 0) keptPad = std::malloc(pad - 8);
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

void returnFreeHeap() {
#ifndef __SANITIZE_ADDRESS__
  malloc_trim(0);
#endif
}

namespace detail {
std::atomic<size_t> allowedHugePageHeap{0};

void reserveAllowedHugePageHeap() {
  // The first caller takes the allowance; racing callers find it gone.
  if (size_t bytes = allowedHugePageHeap.exchange(0)) reserveHugePageHeap(bytes);
}
}  // namespace detail

void allowHugePageHeap(size_t bytes) { detail::allowedHugePageHeap.store(bytes); }

}  // namespace tavrine::support
