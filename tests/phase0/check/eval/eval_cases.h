// One row of the evaluator's table tests: a program and its outcome.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "eval_fixture.h"

namespace tavrine::phase0::testing {

struct EvalCase {
  const char* name;
  std::string source;
  std::string want;
};

inline void expectEvaluates(const EvalCase& c) {
  EvalFixture f(c.source);
  ASSERT_TRUE(f.readProblems.empty()) << c.name << ": " << f.readProblems.front().message;
  EXPECT_EQ(outcome(f.run()), c.want) << c.name;
}

}  // namespace tavrine::phase0::testing
