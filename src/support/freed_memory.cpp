/*
 * Keeps one process-wide byte total; Take() reads and zeroes it in one atomic step, so no
 * concurrent Note() is lost.
 */
#include "support/freed_memory.h"

#include <atomic>

namespace tavrine::freed {

namespace {
std::atomic<size_t> noted{0};
}  // namespace

void Note(size_t bytes) { noted.fetch_add(bytes, std::memory_order_relaxed); }

size_t Take() { return noted.exchange(0, std::memory_order_relaxed); }

}  // namespace tavrine::freed
