#include "phase0/syntax/node_arena.h"

#include <sys/mman.h>

#include <new>
#include <utility>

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

// A mapping of `bytes` rounded up to whole chunks (rounded in place).
void* mapChunks(size_t& bytes, bool hugePages) {
  bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
  void* base = mapAligned(bytes);
  // Where the kernel backs every aligned range with huge pages unasked, a
  // chunk meant for small pages (a few small trees, or one reused for each
  // shown definition) would be resident whole from its first block.
  if (base) madvise(base, bytes, hugePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  return base;
}

}  // namespace

NodeArena::~NodeArena() { closeChunk(); }

NodeArena* NodeArena::current() { return currentArena; }

NodeArena::Chunk* NodeArena::mapChunk(size_t bytes, int64_t live) {
  void* base = mapChunks(bytes, hugePages_);
  return base ? new (base) Chunk{{live}, bytes} : nullptr;
}

bool NodeArena::openChunk() {
  Chunk* chunk = mapChunk(kChunkBytes, kOpenBias);
  if (!chunk) return false;
  closeChunk();
  chunk_ = chunk;
  handedOut_ = 0;
  next_ = reinterpret_cast<char*>(chunk) + kHeaderBytes;
  end_ = reinterpret_cast<char*>(chunk) + kChunkBytes;
  return true;
}

void NodeArena::closeChunk() {
  if (!chunk_) return;
  // The bias goes and the uncounted blocks come in, in one step.
  drop(std::exchange(chunk_, nullptr), kOpenBias - handedOut_);
}

void* NodeArena::allocate(size_t bytes) {
  if (bytes > kLargestShared) {
    Chunk* own = mapChunk(kHeaderBytes + bytes, 1);
    return own ? reinterpret_cast<char*>(own) + kHeaderBytes : nullptr;
  }
  bytes = (bytes + 15) & ~size_t{15};
  if (static_cast<size_t>(end_ - next_) < bytes && !openChunk()) return nullptr;
  void* block = next_;
  next_ += bytes;
  ++handedOut_;
  return block;
}

void NodeArena::rewind() {
  if (!chunk_) return;
  // This thread's releases of the chunk that a batch still gathers count too.
  ReleaseBatch::Pending& batch = ReleaseBatch::pending;
  if (batch.chunk == chunk_) {
    drop(chunk_, batch.count);
    batch.chunk = nullptr;
    batch.count = 0;
  }
  // While the chunk is open its count is kOpenBias less the releases
  // applied so far: with every block cut from it released, nothing can
  // release one of them again, so the count may be reset without a race.
  if (chunk_->live.load(std::memory_order_acquire) != kOpenBias - handedOut_) return;
  chunk_->live.store(kOpenBias, std::memory_order_relaxed);
  handedOut_ = 0;
  next_ = reinterpret_cast<char*>(chunk_) + kHeaderBytes;
}

void NodeArena::release(void* block) {
  Chunk* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kChunkBytes} - 1));
  ReleaseBatch::Pending& batch = ReleaseBatch::pending;
  if (batch.depth == 0) return drop(chunk, 1);
  if (batch.chunk == chunk) {
    ++batch.count;
    return;
  }
  if (batch.chunk) drop(static_cast<Chunk*>(batch.chunk), batch.count);
  batch.chunk = chunk;
  batch.count = 1;
}

void NodeArena::drop(Chunk* chunk, int64_t count) {
  if (chunk->live.fetch_sub(count, std::memory_order_acq_rel) != count) return;
  const size_t bytes = chunk->bytes;
  chunk->~Chunk();
  munmap(chunk, bytes);
}

constinit thread_local ReleaseBatch::Pending ReleaseBatch::pending;

void ReleaseBatch::flush() {
  NodeArena::drop(static_cast<NodeArena::Chunk*>(std::exchange(pending.chunk, nullptr)), pending.count);
  pending.count = 0;
}

ScratchArena::ScratchArena(size_t bytes, bool hugePages) {
  void* base = mapChunks(bytes, hugePages);
  if (!base) return;
  base_ = next_ = static_cast<char*>(base);
  end_ = base_ + bytes;
}

ScratchArena::~ScratchArena() {
  if (base_) munmap(base_, static_cast<size_t>(end_ - base_));
}

void* ScratchArena::allocate(size_t bytes) {
  bytes = (bytes + 15) & ~size_t{15};
  if (static_cast<size_t>(end_ - next_) < bytes) return ::operator new(bytes);
  void* block = next_;
  next_ += bytes;
  return block;
}

void ScratchArena::release(void* block) {
  if (block < base_ || block >= end_) ::operator delete(block);
}

NodeArenaScope::NodeArenaScope(NodeArena& arena) : previous_(currentArena) { currentArena = &arena; }
NodeArenaScope::NodeArenaScope(NodeArena* arena) : previous_(currentArena) { currentArena = arena; }
NodeArenaScope::~NodeArenaScope() { currentArena = previous_; }

}  // namespace tavrine::phase0
