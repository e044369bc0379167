// The size limits of values the machine makes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrine::value {

inline constexpr int64_t kStringLimit = 16'777'216;     // bytes of one String
inline constexpr int64_t kCollectionLimit = 1'048'576;  // elements of one collection
// A vector or dictionary growing past these sizes (some 32 KiB of storage
// in a vector, some 60 KiB of trie in a dictionary) says a large heap is
// ahead (support/huge_page_heap.h): what it and the rest of the run
// allocate next is cut from room on huge pages.
inline constexpr size_t kLargeVector = 2048;
inline constexpr size_t kLargeDict = 512;

}  // namespace tavrine::value
