// What the process's caches have let go of since a server last looked: a
// long-running server hands freed memory back to the system once enough
// has been dropped, and learns that from the caches, which know the bytes
// of what they evict, rather than by walking the allocator's whole heap
// after every message.
#pragma once

#include <cstddef>

namespace tavrine::freed {

// Counts `bytes` (an estimate) as freed. Any thread.
void Note(size_t bytes);

// The bytes noted since the last call, and starts counting again.
size_t Take();

}  // namespace tavrine::freed
