/*
 * Checks that copies of a cancellation observe one shared state, how a deadline combines with an
 * explicit cancel, and the text reported for each state.
 */
#include "support/cancel.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrine {
namespace {

TEST(Cancellation, CopiesShareTheFlagAndDeadlinesExpire) {
  Cancellation original;
  const Cancellation copy = original;
  EXPECT_EQ(copy.state(), CancelState::Running);
  // Joining before the next check guarantees that the cancel made on the other thread has
  // finished, so the copy must see it.
  std::thread([&] { original.cancel(); }).join();
  EXPECT_EQ(copy.state(), CancelState::Cancelled);
  EXPECT_TRUE(copy.stopped());

  const auto past = Cancellation::withDeadline(Cancellation::Clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(past.state(), CancelState::DeadlineExceeded);
  const auto future = Cancellation::withDeadline(Cancellation::Clock::now() + std::chrono::hours(1));
  EXPECT_EQ(future.state(), CancelState::Running);
  // Cancelling works through a const object.
  future.cancel();
  EXPECT_EQ(future.state(), CancelState::Cancelled);  // cancellation outranks the deadline
}

TEST(Cancellation, Messages) {
  EXPECT_EQ(cancelMessage(CancelState::Cancelled), "context canceled");
  EXPECT_EQ(cancelMessage(CancelState::DeadlineExceeded), "context deadline exceeded");
  EXPECT_EQ(cancelMessage(CancelState::Running), "");
}

}  // namespace
}  // namespace tavrine
