// Sessions built on several threads at once, as the language server and the
// tool server do: they share only read-only tables (the standard modules'
// parses, the builtin and checker tables), so each thread gets what one
// thread alone gets.
#include <gtest/gtest.h>

#include <thread>

#include "check/session/check_files.h"
#include "check/session_fixture.h"

namespace tavrine::check {
namespace {

using testing::describeAll;
using testing::Files;

// Standard modules, types of every kind, an implementation, constants
// evaluated while registering and an application started through update.
const Files& program() {
  static const Files files = {
      {"main.tvn", "use \"shapes\"\nuse \"std/strings\"\nuse \"std/math\"\n"
                   "app counter\n  gui\n    init boot\n    update step\n    start \"go\"\n    view show\n"
                   "const base (math.max 2 (shapes.area (shapes.Square 3)))\n"
                   "def boot [args]\n  dict\n    :count (+ base (length args))\n"
                   "def step [m msg]\n  dict\n    :count (+ m.count 1)\n"
                   "def show [m]\n  p (shapes.describe (shapes.Square m.count))\n"},
      {"shapes.tvn", "variant Shape\n  Square side: Int\n  Dot\n"
                     "protocol Describe\n  describe [x] -> String\n"
                     "implement Describe Shape\n  describe [s]\n    \"shape\"\n"
                     "def area [s: Shape] -> Int\n  match s\n    Square side\n      * side side\n    Dot\n      0\n"},
  };
  return files;
}

struct Outcome {
  std::vector<std::string> diagnostics;
  int64_t count = -1;
  size_t signatures = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome build() {
  Outcome out;
  auto built = testing::sessionFromTexts(program(), "main.tvn", true, {"a", "b"});
  out.diagnostics = describeAll(built.diagnostics);
  if (built.session && built.session->model) out.count = built.session->model->at("count").asInt();
  InferredSignatures inferred = InferFunctionSignatures("main.tvn", program());
  if (inferred.signatures) out.signatures = inferred.signatures->size();
  return out;
}

TEST(ConcurrentSessions, EachThreadGetsWhatOneThreadGets) {
  const Outcome alone = build();
  ASSERT_EQ(alone.diagnostics, std::vector<std::string>{});
  ASSERT_EQ(alone.count, 12);  // 9 + two arguments, then one step
  ASSERT_GT(alone.signatures, 0u);
  constexpr int kThreads = 4;
  constexpr int kRounds = 4;
  std::vector<std::vector<Outcome>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < kRounds; ++i) seen[t].push_back(build());
    });
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<Outcome>& outcomes : seen)
    for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome, alone);
}

}  // namespace
}  // namespace tavrine::check
