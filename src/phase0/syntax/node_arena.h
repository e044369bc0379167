// Where a parse's lists live. While a NodeArenaScope is open on a thread,
// CompactList takes its blocks from that scope's arena: big aligned chunks
// cut by a bump pointer, so a tree costs a few mappings instead of one
// allocation per list, and a large one is backed by huge pages, which a
// fresh process faults in a few hundred times fewer steps. A chunk counts its
// live blocks and is unmapped when the last one is released, so nodes may be
// moved anywhere and outlive the parse (and be freed on any thread).
//
// Counting is kept off the hot path: the arena counts the blocks it cuts
// from its open chunk in a plain integer and adds them to the chunk's shared
// count once, when it moves on; a thread tearing down a tree inside a
// ReleaseBatch gathers its releases per chunk and applies them together.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace tavrine::phase0 {

class NodeArena {
 public:
  static constexpr size_t kChunkBytes = size_t{2} << 20;
  // Larger blocks get a mapping of their own, so a chunk is never mostly
  // waste and a large block's pages go back as soon as it is released.
  static constexpr size_t kLargestShared = kChunkBytes / 8;

  // `hugePages` asks the kernel for huge pages: worth it only for a tree of
  // several megabytes, as each one is cleared whole on first touch. Without
  // it the chunks keep small pages, even where huge ones are the default.
  explicit NodeArena(bool hugePages) : hugePages_(hugePages) {}
  ~NodeArena();
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // Sixteen-byte aligned; null only when the kernel refuses the memory.
  void* allocate(size_t bytes);
  // Releases a block this or any other arena handed out.
  static void release(void* block);
  // Cuts the next blocks from the start of the open chunk again when every
  // block cut from it has been released: a reader that frees each tree
  // before it reads the next one reuses the same memory instead of faulting
  // in fresh pages for each. Does nothing while any block is live.
  void rewind();

  // The arena of the innermost open scope on this thread, or null.
  static NodeArena* current();

 private:
  friend class ReleaseBatch;
  struct Chunk {
    // Blocks handed out and not yet released. While a chunk is an arena's
    // open one it also holds kOpenBias, less the blocks the arena has not
    // yet counted in, so it cannot reach zero before the arena moves on.
    std::atomic<int64_t> live;
    size_t bytes;  // of the mapping
  };
  static constexpr size_t kHeaderBytes = 64;
  static constexpr int64_t kOpenBias = int64_t{1} << 62;

  Chunk* mapChunk(size_t bytes, int64_t live);
  bool openChunk();
  void closeChunk();
  // Takes `count` blocks off the chunk's count, unmapping it at zero.
  static void drop(Chunk* chunk, int64_t count);

  bool hugePages_;
  Chunk* chunk_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  int64_t handedOut_ = 0;  // blocks cut from chunk_, not yet in its count
};

// While one is open on a thread, that thread's releases are gathered per
// chunk and applied when the chunk changes or the outermost batch closes:
// one atomic step per run of blocks instead of one per block. A chunk is
// unmapped no later than the close of the batch that released its last block.
class ReleaseBatch {
 public:
  ReleaseBatch() { ++pending.depth; }
  ~ReleaseBatch() {
    if (--pending.depth == 0 && pending.chunk) flush();
  }
  ReleaseBatch(const ReleaseBatch&) = delete;
  ReleaseBatch& operator=(const ReleaseBatch&) = delete;

 private:
  friend class NodeArena;
  // The releases of the thread's open batches not yet applied: `count`
  // blocks of `chunk`.
  struct Pending {
    int depth = 0;
    void* chunk = nullptr;
    int64_t count = 0;
  };
  static constinit thread_local Pending pending;
  static void flush();
};

// Memory for a parse's working lists, which all go when the parse ends:
// one mapping of the size the caller expects to need, cut by a bump pointer
// and unmapped whole. Released blocks of the mapping are not reused; what
// does not fit comes from the heap.
class ScratchArena {
 public:
  ScratchArena(size_t bytes, bool hugePages);
  ~ScratchArena();
  ScratchArena(const ScratchArena&) = delete;
  ScratchArena& operator=(const ScratchArena&) = delete;

  void* allocate(size_t bytes);
  void release(void* block);

 private:
  char* base_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// A standard allocator over a scratch arena (null: the heap).
template <typename T>
struct ScratchAllocator {
  using value_type = T;
  ScratchArena* arena = nullptr;

  ScratchAllocator() = default;
  explicit ScratchAllocator(ScratchArena* a) : arena(a) {}
  template <typename U>
  ScratchAllocator(const ScratchAllocator<U>& other) : arena(other.arena) {}

  T* allocate(size_t n) {
    static_assert(alignof(T) <= 16);
    return static_cast<T*>(arena ? arena->allocate(n * sizeof(T)) : ::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) {
    if (arena)
      arena->release(p);
    else
      ::operator delete(p);
  }
  template <typename U>
  bool operator==(const ScratchAllocator<U>& other) const {
    return arena == other.arena;
  }
};

// Makes `arena` the current one on this thread until the scope ends.
class NodeArenaScope {
 public:
  explicit NodeArenaScope(NodeArena& arena);
  // Null: the blocks made in the scope come from the heap.
  explicit NodeArenaScope(NodeArena* arena);
  ~NodeArenaScope();
  NodeArenaScope(const NodeArenaScope&) = delete;
  NodeArenaScope& operator=(const NodeArenaScope&) = delete;

 private:
  NodeArena* previous_;
};

}  // namespace tavrine::phase0
