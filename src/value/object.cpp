#include "value/object.h"

#include <array>
#include <new>
#include <vector>

#include "value/block_cache.h"
#include "value/plain.h"

namespace tavrine::value {

namespace {

// Objects whose count reached zero while another destruction was running.
// Draining them in a loop keeps destruction depth at one, whatever the
// nesting of the value.
thread_local std::vector<const Object*> pendingDestruction;
thread_local bool destroying = false;

// Freed blocks by size class (16 bytes apart, up to 192). A block of a
// class is always allocated at the class's full size, so it fits any
// object of that class.
constexpr size_t kGrain = 16;
constexpr size_t kClasses = 12;
// What a thread keeps of one class: enough for the nodes of a tree of some
// tens of thousands freed at once and made again, little beside the
// working set of the threads that make such trees.
constexpr size_t kKeptBytes = size_t{1} << 20;
constexpr auto kKeptPerClass = [] {
  std::array<uint32_t, kClasses> kept{};
  for (size_t c = 0; c < kClasses; ++c) kept[c] = static_cast<uint32_t>(kKeptBytes / ((c + 1) * kGrain));
  return kept;
}();
constexpr uint32_t keptBlocks(size_t c) { return kKeptPerClass[c]; }

void freeHeapBlock(void* block) { ::operator delete(block); }
thread_local BlockCache<kClasses, keptBlocks, freeHeapBlock> blockCache;

size_t sizeClass(size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }

}  // namespace

void* takeSmallBlock(size_t size) {
  const size_t c = sizeClass(size);
  if (!kCacheBlocks || c >= kClasses) return ::operator new(size);
  if (void* block = blockCache.take(c)) [[likely]] return block;
  return ::operator new((c + 1) * kGrain);
}

void giveSmallBlock(void* block, size_t size) {
  const size_t c = sizeClass(size);
  if (!kCacheBlocks || c >= kClasses) return ::operator delete(block);
  blockCache.give(c, block);
}

void* Object::operator new(size_t size) { return takeSmallBlock(size); }

void Object::operator delete(void* block, size_t size) { giveSmallBlock(block, size); }

void Object::destroy(const Object* object) {
  // A String with bytes of its own holds no object, so deleting it cannot
  // nest; collections of Strings free their elements here without queueing.
  if (object->kind() == ObjectKind::String && static_cast<const String*>(object)->ownsBytes()) {
    delete static_cast<const String*>(object);
    return;
  }
  if (destroying) {
    pendingDestruction.push_back(object);
    return;
  }
  destroying = true;
  delete object;
  while (!pendingDestruction.empty()) {
    const Object* next = pendingDestruction.back();
    pendingDestruction.pop_back();
    delete next;
  }
  destroying = false;
}

void Object::makeShared() const {
  std::vector<const Object*> stack{this};
  while (!stack.empty()) {
    const Object* o = stack.back();
    stack.pop_back();
    if (o->counting_ != Counting::Local) continue;
    o->settleBeforeSharing();
    o->counting_ = Counting::Shared;
    o->forEachChild(
        [](const Object* child, void* ctx) {
          static_cast<std::vector<const Object*>*>(ctx)->push_back(child);
        },
        &stack);
  }
}

}  // namespace tavrine::value
