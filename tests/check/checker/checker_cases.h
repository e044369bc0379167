// Tables of small programs and the diagnostics the checker gives them.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "check/session_fixture.h"

namespace tavrine::check::testing {

struct CheckCase {
  const char* what;
  std::string source;                 // main.tvn
  std::vector<std::string> expected;  // "path:line:column CODE message", sorted
};

inline void expectChecks(std::span<const CheckCase> cases) {
  for (const CheckCase& c : cases) EXPECT_EQ(checkLines({{"main.tvn", c.source}}), c.expected) << c.what << "\n" << c.source;
}

}  // namespace tavrine::check::testing
