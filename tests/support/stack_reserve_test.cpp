// Recursion through WithStackReserve goes as deep as the input asks on a
// thread with a small stack, keeps thread-local state, and passes results
// and exceptions back.
#include "support/stack_reserve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "support/small_stack.h"

namespace tavrine {
namespace {

constexpr size_t kSmallStack = 256 << 10;
thread_local int visits = 0;

// About 4 KiB of frame per level, the sum of the levels below.
size_t descend(size_t levels) {
  return WithStackReserve([&]() -> size_t {
    volatile char frame[4096];
    std::memset(const_cast<char*>(frame), static_cast<int>(levels & 0x7f), sizeof frame);
    ++visits;
    if (levels == 0) return 0;
    return levels + descend(levels - 1) + static_cast<size_t>(static_cast<size_t>(frame[levels % sizeof frame]) != (levels & 0x7f));
  });
}

size_t throwAt(size_t levels) {
  return WithStackReserve([&]() -> size_t {
    volatile char frame[4096];
    frame[0] = 1;
    if (levels == 0) throw std::runtime_error("bottom");
    return throwAt(levels - 1) + frame[0];
  });
}

TEST(StackReserve, RecursionFarDeeperThanTheStackCompletes) {
  // 20,000 levels of 4 KiB on a 256 KiB stack: the frames alone need 80 MiB.
  testing::onStackOf(kSmallStack, [] {
    visits = 0;
    EXPECT_EQ(descend(20'000), size_t{20'000} * 20'001 / 2);
    EXPECT_EQ(visits, 20'001);  // the same thread-local on every segment
    EXPECT_EQ(descend(20'000), size_t{20'000} * 20'001 / 2);  // segments are freed and made again
  });
}

TEST(StackReserve, ExceptionsReachTheCallerFromAnySegment) {
  testing::onStackOf(kSmallStack, [] {
    try {
      throwAt(5'000);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "bottom");
    }
    EXPECT_EQ(descend(1'000), size_t{1'000} * 1'001 / 2);
  });
}

TEST(StackReserve, RecursionFarDeeperThanTheProcessStackCompletes) {
  // On the process's own thread, whose bounds come from its limit: 5,000
  // levels of 4 KiB take 20 MiB, more than the usual 8 MiB limit.
  visits = 0;
  EXPECT_EQ(descend(5'000), size_t{5'000} * 5'001 / 2);
  EXPECT_EQ(visits, 5'001);
}

TEST(StackReserve, RemainingStackIsMeasured) {
  EXPECT_FALSE(StackRemainingBelow(1024));
  EXPECT_TRUE(StackRemainingBelow(size_t{1} << 40));
}

}  // namespace
}  // namespace tavrine
