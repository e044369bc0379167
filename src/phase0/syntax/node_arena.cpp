#include "phase0/syntax/node_arena.h"

#include <sys/mman.h>

#include <new>

namespace tavrine::phase0 {
namespace {

thread_local NodeArena* currentArena = nullptr;

constexpr uintptr_t kAlignment = NodeArena::kChunkBytes;

// A mapping aligned to kChunkBytes, so a block in its first chunk's worth of
// bytes finds the header by masking its address.
void* mapAligned(size_t size) {
  const size_t reserved = size + kAlignment;
  void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kAlignment - 1) & ~(kAlignment - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t tail = aligned + size;
  if (start + reserved > tail) munmap(reinterpret_cast<void*>(tail), start + reserved - tail);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

NodeArena::~NodeArena() {
  if (chunk_) drop(chunk_);
}

NodeArena* NodeArena::current() { return currentArena; }

NodeArena::Chunk* NodeArena::mapChunk(size_t bytes) {
  bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
  void* base = mapAligned(bytes);
  if (!base) return nullptr;
  if (hugePages_) madvise(base, bytes, MADV_HUGEPAGE);
  return new (base) Chunk{{1}, bytes};
}

bool NodeArena::openChunk() {
  Chunk* chunk = mapChunk(kChunkBytes);
  if (!chunk) return false;
  if (chunk_) drop(chunk_);
  chunk_ = chunk;
  next_ = reinterpret_cast<char*>(chunk) + kHeaderBytes;
  end_ = reinterpret_cast<char*>(chunk) + kChunkBytes;
  return true;
}

void* NodeArena::allocate(size_t bytes) {
  if (bytes > kLargestShared) {
    Chunk* own = mapChunk(kHeaderBytes + bytes);
    return own ? reinterpret_cast<char*>(own) + kHeaderBytes : nullptr;
  }
  bytes = (bytes + 15) & ~size_t{15};
  if (static_cast<size_t>(end_ - next_) < bytes && !openChunk()) return nullptr;
  void* block = next_;
  next_ += bytes;
  chunk_->live.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void NodeArena::release(void* block) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kChunkBytes} - 1);
  drop(reinterpret_cast<Chunk*>(base));
}

void NodeArena::drop(Chunk* chunk) {
  if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const size_t bytes = chunk->bytes;
  chunk->~Chunk();
  munmap(chunk, bytes);
}

NodeArenaScope::NodeArenaScope(NodeArena& arena) : previous_(currentArena) { currentArena = &arena; }
NodeArenaScope::~NodeArenaScope() { currentArena = previous_; }

}  // namespace tavrine::phase0
