// The thread diagnostics are published from: a publication is stopped by
// the cancellation of a later change, and what it leaves to do afterwards
// runs only when it was not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tavrine/lsp/diagnostics_worker.h"

namespace tavrine::lsp {
namespace {

// Waits for the cancellation, at most a minute (a hung worker must not
// hang the test).
bool stoppedWithin(const Cancellation& cancel) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!cancel.stopped())
    if (std::chrono::steady_clock::now() > until) return false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

TEST(DiagnosticsWorker, ACancelledPublicationStopsAndLeavesNothingToDo) {
  std::atomic<bool> sawStop{false}, afterwards{false}, running{false};
  std::atomic<int> released{0};
  {
    DiagnosticsWorker worker([&] { ++released; });
    worker.start([&](const Cancellation& cancel) -> Result<DiagnosticsWorker::Afterwards> {
      running = true;
      sawStop = stoppedWithin(cancel);
      return [&](const Cancellation&) { afterwards = true; };
    });
    while (!running) std::this_thread::yield();
    worker.cancel();
    worker.wait();
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(worker.failure());
  }
  EXPECT_FALSE(afterwards);
  EXPECT_EQ(released, 1);
}

TEST(DiagnosticsWorker, WhatAPublicationLeavesRunsAndTheNextOneStopsIt) {
  std::atomic<bool> firstStopped{false}, secondRan{false}, firstBegan{false};
  {
    DiagnosticsWorker worker;
    worker.start([&](const Cancellation&) -> Result<DiagnosticsWorker::Afterwards> {
      return [&](const Cancellation& cancel) {
        firstBegan = true;
        firstStopped = stoppedWithin(cancel);
      };
    });
    worker.wait();
    while (!firstBegan) std::this_thread::yield();
    // The next publication starts: what the first left is told to stop.
    worker.start([&](const Cancellation&) -> Result<DiagnosticsWorker::Afterwards> {
      return [&](const Cancellation&) { secondRan = true; };
    });
    worker.wait();
  }
  EXPECT_TRUE(firstStopped);
  EXPECT_TRUE(secondRan);
}

TEST(DiagnosticsWorker, TheNextChangeDoesNotWaitForTheMemoryToBeHandedBack) {
  std::atomic<bool> releasing{false}, letGo{false}, workRan{false}, ranAfterRelease{false};
  // Held until the test lets it go (at most ten seconds: a worker that
  // waits for its release before the next change must fail, not hang).
  DiagnosticsWorker worker([&] {
    releasing = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!letGo && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  });
  worker.start([&](const Cancellation&) -> Result<DiagnosticsWorker::Afterwards> {
    return [&](const Cancellation&) {
      ranAfterRelease = bool(letGo);
      workRan = true;
    };
  });
  // The publication is over once it has written; the release still runs.
  worker.wait();
  while (!releasing) std::this_thread::yield();
  EXPECT_FALSE(workRan);
  letGo = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!workRan && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ranAfterRelease);
}

TEST(DiagnosticsWorker, TheNextPublicationDoesNotWaitForWhatTheOneBeforeLeft) {
  std::atomic<bool> releasing{false}, letGo{false}, releaseEnded{false}, secondPublished{false}, secondRan{false};
  {
    // The first release is held until the test lets it go (at most ten
    // seconds: a publication that waits for it must fail, not hang).
    DiagnosticsWorker worker([&] {
      if (releasing.exchange(true)) return;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!letGo && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      releaseEnded = true;
    });
    worker.start([&](const Cancellation&) -> Result<DiagnosticsWorker::Afterwards> {
      return [&](const Cancellation&) {};
    });
    worker.wait();
    while (!releasing) std::this_thread::yield();
    // The next change's publication runs and ends while that release is
    // still at work.
    worker.start([&](const Cancellation&) -> Result<DiagnosticsWorker::Afterwards> {
      secondPublished = true;
      return [&](const Cancellation&) { secondRan = true; };
    });
    worker.wait();
    EXPECT_TRUE(secondPublished);
    EXPECT_FALSE(releaseEnded);
    letGo = true;
    // What the second left still runs once the release is over.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!secondRan && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(releaseEnded);
  EXPECT_TRUE(secondRan);
}

TEST(DiagnosticsWorker, AFailedPublicationIsKept) {
  DiagnosticsWorker worker;
  worker.start([](const Cancellation&) -> Result<DiagnosticsWorker::Afterwards> { return fail("write failed"); });
  worker.wait();
  ASSERT_TRUE(worker.failure());
  EXPECT_EQ(worker.failure()->message, "write failed");
}

}  // namespace
}  // namespace tavrine::lsp
