// A short-lived process that builds a large heap (the compiler of a big
// program) spends much of its time faulting the heap in page by page: on a
// virtual machine each first touch of a 4 KiB page costs microseconds.
// Reserving the heap's room up front and asking for huge pages there turns
// thousands of faults into a few dozen.
#pragma once

#include <cstddef>

namespace tavrine::support {

// Grows the heap by `bytes` of untouched room, marked for huge pages, that
// later allocations are cut from; the room is not given back while the
// process lives. Call once, early, and only in a process that ends when its
// work is done: a server would keep its peak heap. Does nothing under
// AddressSanitizer or where the heap cannot grow.
void reserveHugePageHeap(size_t bytes);

}  // namespace tavrine::support
