// A table row of builtin calls: the arguments and either the result's
// display text or, after "!", the failure message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/eval/builtins.h"
#include "check/eval/value_text.h"

namespace tavrine::check::testvalues {

using namespace tavrine::phase0;

struct BuiltinCase {
  std::string name;
  std::vector<value::Value> args;
  std::string expected;
};

inline void expectBuiltins(Session& session, const std::vector<BuiltinCase>& cases) {
  // Nonzero positions, so that a diagnostic with a default span fails the comparison below.
  Span span;
  span.start = Position{4, 2, 3};
  span.end = Position{9, 2, 8};
  for (const BuiltinCase& c : cases) {
    // The row number comes from the element's address in the vector; names such as "/" repeat, so
    // the name alone would not identify a row.
    std::string what = c.name + " #" + std::to_string(&c - cases.data());
    BuiltinOutcome r = builtin(session, c.name, c.args, span, nullptr);
    EXPECT_TRUE(r.handled) << what;
    // Only the first "!" is a marker: "!!= expects two values" expects the message "!= expects two
    // values".
    if (c.expected.starts_with("!")) {
      // A failed assertion leaves this helper and skips the remaining rows.
      ASSERT_TRUE(r.diagnostic) << what << " gave " << displayValue(r.value);
      EXPECT_EQ(r.diagnostic->message, c.expected.substr(1)) << what;
      EXPECT_EQ(r.diagnostic->code, "S0003") << what;
      EXPECT_EQ(r.diagnostic->primary, span) << what;
    } else {
      ASSERT_FALSE(r.diagnostic) << what << ": " << r.diagnostic->message;
      EXPECT_EQ(displayValue(r.value), c.expected) << what;
    }
  }
}

}  // namespace tavrine::check::testvalues
