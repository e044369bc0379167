#include "value/object.h"

#include <new>
#include <vector>

#include "value/plain.h"

namespace tavrine::value {

namespace {

// Objects whose count reached zero while another destruction was running.
// Draining them in a loop keeps destruction depth at one, whatever the
// nesting of the value.
thread_local std::vector<const Object*> pendingDestruction;
thread_local bool destroying = false;

// Freed blocks by size class (16 bytes apart, up to 192), a few of each per
// thread. A block of a class is always allocated at the class's full size,
// so it fits any object of that class. Trivial to construct and destroy, so
// reaching it costs no guard; the reaper below gives the blocks back to the
// heap when the thread ends, after which every block goes straight back.
constexpr size_t kGrain = 16;
constexpr size_t kClasses = 12;
constexpr uint8_t kKept = 32;

struct BlockCache {
  void* blocks[kClasses][kKept];
  uint8_t count[kClasses];
  bool reaperMade;
  bool closed;
};
thread_local BlockCache blockCache;

struct BlockCacheReaper {
  ~BlockCacheReaper() {
    for (size_t c = 0; c < kClasses; ++c) {
      for (uint8_t i = 0; i < blockCache.count[c]; ++i) ::operator delete(blockCache.blocks[c][i]);
      blockCache.count[c] = 0;
    }
    blockCache.closed = true;
  }
};

// A memory checker sees every object's own allocation and free.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCacheBlocks = false;
#else
constexpr bool kCacheBlocks = true;
#endif

size_t sizeClass(size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }

}  // namespace

void* Object::operator new(size_t size) {
  const size_t c = sizeClass(size);
  if (!kCacheBlocks || c >= kClasses) return ::operator new(size);
  BlockCache& cache = blockCache;
  if (cache.count[c] != 0) [[likely]] return cache.blocks[c][--cache.count[c]];
  return ::operator new((c + 1) * kGrain);
}

void Object::operator delete(void* block, size_t size) {
  const size_t c = sizeClass(size);
  if (!kCacheBlocks || c >= kClasses) return ::operator delete(block);
  BlockCache& cache = blockCache;
  if (cache.count[c] < kKept && !cache.closed) [[likely]] {
    if (!cache.reaperMade) [[unlikely]] {
      cache.reaperMade = true;
      static thread_local BlockCacheReaper reaper;
      (void)reaper;
    }
    cache.blocks[c][cache.count[c]++] = block;
    return;
  }
  ::operator delete(block);
}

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
    o->counting_ = Counting::Shared;
    o->forEachChild(
        [](const Object* child, void* ctx) {
          static_cast<std::vector<const Object*>*>(ctx)->push_back(child);
        },
        &stack);
  }
}

}  // namespace tavrine::value
