// One row of the evaluator's table tests: a program and its outcome, run
// walked and compiled.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "eval_fixture.h"

namespace tavrine::check::testing {

struct EvalCase {
  const char* name;
  std::string source;
  std::string want;
};

inline void expectEvaluates(const EvalCase& c) {
  EvalFixture f(c.source);
  ASSERT_TRUE(f.readProblems.empty()) << c.name << ": " << f.readProblems.front().message;
  BothWays r = runBothWays(c.source);
  EXPECT_EQ(r.walked, c.want) << c.name;
  EXPECT_EQ(r.compiled, c.want) << c.name << " (compiled: " << r.compiledFunctions << " functions)";
}

}  // namespace tavrine::check::testing
