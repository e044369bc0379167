// The heap's huge-page room: reserved once, on the first word that a large
// heap is ahead and only where a process allowed it, starting on a huge-page
// boundary and marked for huge pages. Each case runs in a child process, as
// the room changes the heap for good.
#include "support/huge_page_heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tavrine::support {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// The VmFlags of the mapping that holds `p` ("" when none does).
std::string mappingFlags(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t lo = 0, hi = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3) {  // a mapping's first line
      inside = at >= lo && at < hi;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return "";
}

bool hasFlag(const std::string& flags, const char* flag) {
  std::istringstream words(flags);
  for (std::string w; words >> w;)
    if (w == flag) return true;
  return false;
}

TEST(HugePageHeap, TheFirstWordReservesAlignedMarkedRoomAndLaterOnesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the room is not reserved under the sanitizers, whose allocator replaces the heap";
#endif
  EXPECT_EXIT(
      {
        allowHugePageHeap(size_t{64} << 20);
        void* before = sbrk(0);
        largeHeapAhead();
        void* after = sbrk(0);
        if (after == before) std::_Exit(1);  // no room
        // The next large block is cut from the room's start: the boundary.
        void* block = std::malloc(size_t{4} << 20);
        if (reinterpret_cast<uintptr_t>(block) % kHugePage != 0) std::_Exit(2);
        if (!hasFlag(mappingFlags(block), "hg")) std::_Exit(3);
        std::free(block);
        largeHeapAhead();  // the allowance is spent
        if (sbrk(0) != after) std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HugePageHeap, WithoutAnAllowanceTheHeapIsLeftAlone) {
  EXPECT_EXIT(
      {
        void* before = sbrk(0);
        largeHeapAhead();
        if (sbrk(0) != before) std::_Exit(1);
        // Large blocks stay mapped on their own, outside the heap.
        void* block = std::malloc(size_t{4} << 20);
        if (hasFlag(mappingFlags(block), "hg")) std::_Exit(2);
        if (block >= before && block < sbrk(0)) std::_Exit(3);
        std::free(block);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavrine::support
