// A short-lived process that builds a large heap (the compiler of a big
// program, a run that builds a large collection) spends much of its time
// faulting the heap in page by page: on a virtual machine each first touch
// of a 4 KiB page costs microseconds. Reserving the heap's room up front and
// asking for huge pages there turns thousands of faults into a few dozen.
#pragma once

#include <atomic>
#include <cstddef>

namespace tavrine::support {

// Grows the heap by `bytes` of untouched room, marked for huge pages, that
// later allocations are cut from; the room is not given back while the
// process lives. Call once, early, and only in a process that ends when its
// work is done: a server would keep its peak heap. Does nothing under
// AddressSanitizer or where the heap cannot grow.
void reserveHugePageHeap(size_t bytes);

// For a process that ends when its work is done but may never build a
// large heap (a run of a program): the room of `bytes` is reserved only
// when largeHeapAhead() is first called, so a small program does not pay
// for zeroing a huge page it hardly uses.
void allowHugePageHeap(size_t bytes);

// Gives the heap's free pages back to the system. Freed blocks stay
// resident until then, so a long phase whose freed room the next one does
// not reuse in place (the reading of a large program, before its lowering)
// would set the peak resident size for what is no longer live. Costs a walk
// of the free lists: for the boundaries of large phases only. Does nothing
// under AddressSanitizer.
void returnFreeHeap();

namespace detail {
extern std::atomic<size_t> allowedHugePageHeap;
void reserveAllowedHugePageHeap();
}  // namespace detail

// Said by code that is about to grow a large structure (a collection past
// some thousands of elements). Reserves the allowed room once; after that,
// or without an allowance, it costs one load.
inline void largeHeapAhead() {
  if (detail::allowedHugePageHeap.load(std::memory_order_relaxed) != 0) [[unlikely]]
    detail::reserveAllowedHugePageHeap();
}

}  // namespace tavrine::support
