// The memory of String objects, recycled per thread.
//
// A loop that makes a key per turn frees one String and makes another:
// malloc and free were most of that turn's allocation cost. Each thread
// keeps up to kKept freed blocks (a String freed on another thread than
// the one that made it simply joins that thread's list). Under
// AddressSanitizer every block goes back at once, so that a use after free
// is still caught.
#include <cstddef>
#include <new>

#include "value/plain.h"

namespace tavrine::value {

namespace {

constexpr unsigned kKept = 64;

struct FreeStrings {
  void* blocks[kKept];
  unsigned count = 0;
  ~FreeStrings();
};

// Trivially destructible, so it can still be read while the thread's other
// thread-local objects are destroyed (and drop Strings) after the list.
thread_local bool listGone = false;
thread_local FreeStrings freeStrings;

FreeStrings::~FreeStrings() {
  while (count > 0) ::operator delete(blocks[--count], sizeof(String));
  listGone = true;
}

}  // namespace

void* String::operator new(size_t size) {
#ifndef __SANITIZE_ADDRESS__
  if (size == sizeof(String) && !listGone) {
    FreeStrings& list = freeStrings;
    if (list.count > 0) return list.blocks[--list.count];
  }
#endif
  return ::operator new(size);
}

void String::operator delete(void* memory, size_t size) {
#ifndef __SANITIZE_ADDRESS__
  if (size == sizeof(String) && !listGone) {
    FreeStrings& list = freeStrings;
    if (list.count < kKept) {
      list.blocks[list.count++] = memory;
      return;
    }
  }
#endif
  ::operator delete(memory, size);
}

}  // namespace tavrine::value
