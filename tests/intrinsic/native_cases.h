// Value builders and a table runner for native tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "intrinsic/deep_equal.h"
#include "intrinsic/dispatch.h"
#include "intrinsic/testing_value.h"
#include "value/helpers.h"

namespace tavrine::intrinsic::testcases {

using value::Value;

using value::testing::B;
using value::testing::D;
using value::testing::F;
using value::testing::I;
using value::testing::S;
using value::testing::V;
inline Value Ints(std::vector<int64_t> xs) {
  std::vector<Value> out;
  for (int64_t x : xs) out.push_back(I(x));
  return V(std::move(out));
}
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();
inline constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A call and its outcome: `error` set means the call must fail with it.
struct Case {
  std::string name;
  std::vector<Value> args;
  Value want;
  std::string error;
};

inline Case ok(std::string name, std::vector<Value> args, Value want) {
  return {std::move(name), std::move(args), std::move(want), {}};
}
inline Case err(std::string name, std::vector<Value> args, std::string error) {
  return {std::move(name), std::move(args), Value(), std::move(error)};
}

// Deep equality keeps Int and Float apart, so a case pins the result's form.
inline void expectCase(const Case& c, const NativeResult& got) {
  if (!c.error.empty()) {
    if (got) {
      ADD_FAILURE() << c.name << ": expected failure " << c.error << ", got " << testingValue(*got);
    } else {
      EXPECT_EQ(got.error().text(), c.error) << c.name;
    }
    return;
  }
  if (!got) {
    ADD_FAILURE() << c.name << ": unexpected failure " << got.error().text();
    return;
  }
  EXPECT_TRUE(deepEqual(*got, c.want))
      << c.name << ": got " << testingValue(*got) << ", want " << testingValue(c.want);
}

inline void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) expectCase(c, Execute(c.name, c.args));
}

}  // namespace tavrine::intrinsic::testcases
