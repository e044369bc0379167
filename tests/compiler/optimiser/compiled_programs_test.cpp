// Whole programs through the compiler, with every pass set: the harness
// takes a compilation given the passes in its options like any module.
#include <gtest/gtest.h>

#include <thread>

#include "bytecode/codec.h"
#include "compiler/compile.h"
#include "compiler/optimiser/pass_differential.h"

namespace tavrine::compiler::testing {
namespace {

TEST(PassDifferential, CompiledProgramsAgreeWithEveryPassSet) {
  const char* programs[] = {
      "def mix [n:Int a:Int b:Int]\n  if (<= n 0)\n    a\n    mix (- n 1) b (% (+ a b) 1000003)\nmix 500 1 2\n",
      "const base 10\ndef f [x]\n  if (< x 1)\n    base\n    f (- x 1)\nf 5\n",
      "def fib [n:Int]\n  if (< n 2)\n    n\n    + (fib (- n 1)) (fib (- n 2))\nfib 15\n",
      "def label [x:Int]\n  let s (str x)\n  if (< x 0)\n    concat \"minus \" s\n    \"plus {s}\"\n"
      "let a (label 3)\nlet b (label -3)\n[a b (= a b) (length a)]\n",
      "record Point\n  x: Int\n  y: Int\nvariant Shape\n  Circle r: Float\n  Dot\ndef area [s]\n  match s\n"
      "    Circle r\n      * r r\n    Dot\n      0.0\n[(area (Circle 2.0)) (area Dot)]\n",
      "def half [x:Int]\n  / x 2\nlet xs [1 2 3 4]\nlet k\n  fn [v]\n    + (half v) 1\n[(k 9) (append xs (k 4))]\n",
      "def risky [x:Int]\n  let y (* x x)\n  / 100 (- y 16)\nrisky 4\n",
  };
  uint64_t reference = 0, optimised = 0;
  for (const char* source : programs) {
    auto build = [source](const OptimiserPasses& passes) {
      auto m = CompileFiles("main.tvn", {{"main.tvn", source}}, {.passes = passes});
      EXPECT_TRUE(m.has_value()) << source << (m ? "" : m.error().text());
      if (!m) return bytecode::Module{};
      bytecode::clearPreparedMetadata(*m);  // the harness prepares for itself
      return *m;
    };
    differentialResult r = expectPassesAgree(build, source);
    EXPECT_LE(r.optimised.count, r.reference.count) << source;
    reference += r.reference.count;
    optimised += r.optimised.count;
  }
  EXPECT_LT(optimised, reference);
}

// The passes belong to the compilation that is given them: with none, the
// module is the unoptimised one, while compilations beside it on another
// thread, and after it on this one, keep every pass.
TEST(PassDifferential, ACompilationRunsThePassesItIsGiven) {
  const SourceFiles files = {
      {"main.tvn", "def mix [n:Int a:Int b:Int]\n  if (<= n 0)\n    a\n    mix (- n 1) b (% (+ a b) 7)\nmix 50 1 2\n"}};
  auto encoded = [&files](const CompileOptions& options) {
    auto m = CompileFiles("main.tvn", files, options);
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().text());
    return m ? *bytecode::Encode(*m) : std::string();
  };
  const std::string every = encoded({});
  const std::string unoptimised = encoded({.optimise = false});
  ASSERT_NE(every, unoptimised);
  bool besideKeptEveryPass = true;
  std::thread beside([&] {
    for (int round = 0; round < 5; ++round) besideKeptEveryPass = besideKeptEveryPass && encoded({}) == every;
  });
  for (int round = 0; round < 5; ++round) EXPECT_EQ(encoded({.passes = OptimiserPasses::none()}), unoptimised);
  beside.join();
  EXPECT_TRUE(besideKeptEveryPass);
  EXPECT_EQ(encoded({}), every);
}

}  // namespace
}  // namespace tavrine::compiler::testing
