// Blocks of String objects.
//
// Each block is one slot of a slab: a word naming its slab, then the
// String. A thread carves slots from its current slab in turn and keeps a
// bounded list of the blocks freed on it; a block in that list is still in
// use as far as its slab is concerned. A slab counts its slots in use (all
// of them when made, plus one while a thread carves from it) and goes back
// to the heap when the count reaches zero, whichever thread drops the last.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "value/plain.h"
#include "value/string_blocks.h"

namespace tavrine::value::string_blocks {

struct Slab {
  std::atomic<uint32_t> inUse;
};

namespace {

constexpr size_t kHeader = sizeof(void*);
constexpr size_t kSlot = (kHeader + sizeof(String) + alignof(String) - 1) / alignof(String) * alignof(String);
constexpr size_t kSlabHead = (sizeof(Slab) + alignof(String) - 1) / alignof(String) * alignof(String);
static_assert(kHeader % alignof(String) == 0);

void dropSlots(Slab* slab, uint32_t n) {
  if (slab->inUse.fetch_sub(n, std::memory_order_acq_rel) == n) {
    slab->~Slab();
    ::operator delete(slab);
  }
}

Slab* newSlab(uint32_t slots, uint32_t inUse) {
  void* memory = ::operator new(kSlabHead + static_cast<size_t>(slots) * kSlot);
  return new (memory) Slab{inUse};
}

unsigned char* slotOf(Slab* slab, uint32_t i) {
  return reinterpret_cast<unsigned char*>(slab) + kSlabHead + static_cast<size_t>(i) * kSlot;
}

Slab* slabOfBlock(void* block) {
  Slab* slab;
  std::memcpy(&slab, static_cast<unsigned char*>(block) - kHeader, sizeof slab);
  return slab;
}

// The reaper gives everything back when the thread ends, after which each
// String gets a slab of its own and goes straight back.
struct BlocksReaper {
  ~BlocksReaper() {
    Blocks& b = blocks;
    for (uint32_t i = 0; i < b.freedCount; ++i) dropSlots(slabOfBlock(b.freed[i]), 1);
    b.freedCount = 0;
    b.keepLimit = 0;
    if (b.current) dropSlots(b.current, 1 + (kSlotsPerSlab - b.next));
    b.current = nullptr;
    b.closed = true;
  }
};

void makeReaper(Blocks& b) {
  b.reaperMade = true;
  b.keepLimit = kKept;
  static thread_local BlocksReaper reaper;
  (void)reaper;
}

}  // namespace

constinit thread_local Blocks blocks{};

void* carve() {
  Blocks& b = blocks;
  if (b.closed || kKept == 0) {
    Slab* own = newSlab(1, 1);
    unsigned char* slot = slotOf(own, 0);
    std::memcpy(slot, &own, sizeof own);
    return slot + kHeader;
  }
  if (!b.reaperMade) makeReaper(b);
  if (!b.current || b.next == kSlotsPerSlab) {
    if (b.current) dropSlots(b.current, 1);
    b.current = newSlab(kSlotsPerSlab, kSlotsPerSlab + 1);
    b.next = 0;
  }
  unsigned char* slot = slotOf(b.current, b.next++);
  std::memcpy(slot, &b.current, sizeof b.current);
  return slot + kHeader;
}

void giveBack(void* block) {
  Blocks& b = blocks;
  if (!b.reaperMade && !b.closed && kKept > 0) {
    makeReaper(b);
    b.freed[b.freedCount++] = block;
    return;
  }
  dropSlots(slabOfBlock(block), 1);
}

}  // namespace tavrine::value::string_blocks
