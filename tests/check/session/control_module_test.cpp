// "std/control.tvn": what `when`, `unless` and `cond` expand to, where the
// four messages of `cond` point, and that only the selected result runs.
#include <gtest/gtest.h>

#include "check/eval/value_text.h"
#include "check/session/expansion_through_session.h"

namespace tavrine::check::testing {
namespace {

const std::string kUse = "use syntax \"std/control\"\n  when\n  unless\n  cond\n";

// Each row compares the whole expanded text, in which the `use` lines leave no trace. An empty
// `when` still yields both `views` branches, and every further `case` becomes the else branch of
// the `if` before it.
TEST(ControlModule, Expansions) {
  struct Case {
    const char* what;
    std::string body, expected;
  } cases[] = {
      {"when", "when ok\n  a\n  b", "if ok\n  views\n    a\n    b\n  views\n"},
      {"when without a body", "when ok", "if ok\n  views\n  views\n"},
      {"unless", "unless ok\n  a", "if (not ok)\n  views\n    a\n  views\n"},
      {"one case and otherwise", "cond\n  case ok\n    a\n  otherwise\n    b", "if ok\n  a\n  b\n"},
      {"a chain", "cond\n  case (> n 1)\n    \"big\"\n  case (= n 1)\n    \"one\"\n  otherwise\n    \"small\"",
       "if (> n 1)\n  \"big\"\n  if (= n 1)\n    \"one\"\n    \"small\"\n"},
      {"only otherwise", "cond\n  otherwise\n    b", "b\n"},
      {"the module's alias", "control.cond\n  otherwise\n    b", "b\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(expandThroughSession({{"main.tvn", kUse + c.body}}).text, c.expected) << c.what;
}

// A missing otherwise points at the invocation (the transformer sees only
// the clauses, which start below it); every other message at its clause.
TEST(ControlModule, CondMessages) {
  // When expansion fails, the text returned is the rendered message with its code, path and
  // position, so `expected` holds that instead of a program.
  struct Case {
    const char* what;
    std::string body, expected;
  } cases[] = {
      {"last clause is a case", "cond\n  case ok\n    a",
       "S0010 main.tvn:5:1: cond requires a final otherwise clause"},
      {"otherwise not last", "cond\n  otherwise\n    a\n  case ok\n    b",
       "S0010 main.tvn:6:3: otherwise must be final and contain exactly one result"},
      {"otherwise with a term", "cond\n  case ok\n    a\n  otherwise x\n    b",
       "S0010 main.tvn:8:3: otherwise must be final and contain exactly one result"},
      {"otherwise with two results", "cond\n  otherwise\n    a\n    b",
       "S0010 main.tvn:6:3: otherwise must be final and contain exactly one result"},
      {"case without a condition", "cond\n  case\n    a\n  otherwise\n    b",
       "S0010 main.tvn:6:3: cond case requires one condition and one result"},
      {"case with two conditions", "cond\n  case a b\n    a\n  otherwise\n    b",
       "S0010 main.tvn:6:3: cond case requires one condition and one result"},
      {"case without a result", "cond\n  case ok\n  otherwise\n    b",
       "S0010 main.tvn:6:3: cond case requires one condition and one result"},
      {"another head", "cond\n  case ok\n    a\n  default\n    b",
       "S0010 main.tvn:8:3: cond clauses must begin with case or otherwise"},
      {"inside a function", "def f [n]\n  cond\n    case n\n      a",
       "S0010 main.tvn:6:3: cond requires a final otherwise clause"},
  };
  for (const Case& c : cases) {
    const sessionExpansion e = expandThroughSession({{"main.tvn", kUse + c.body}});
    EXPECT_EQ(e.text, c.expected) << c.what;
    // The size checks are assertions because the lines after them index element 0. A wrong count
    // therefore ends the test, and the remaining rows do not run.
    ASSERT_EQ(e.diagnostics.size(), 1u) << c.what;
    ASSERT_EQ(e.diagnostics[0].macroStack.size(), 1u) << c.what;
    // The macro is named by the path of its defining module, not by the alias `control`.
    EXPECT_EQ(e.diagnostics[0].macroStack[0].macro, "std/control.tvn::cond") << c.what;
  }
}

// Returns either the displayed value or the described diagnostic, so a test can expect a result
// and a failure in the same way. Each call builds a new session; if that fails, the first
// construction diagnostic is returned.
std::string valueOf(const std::string& program, const std::string& call) {
  SessionResult built = sessionFromTexts({{"main.tvn", kUse + program}});
  if (!built.session) return describeAll(built.diagnostics).front();
  EvalResult r = evalIn(*built.session, "main.tvn", call);
  return r.ok() ? displayValue(r.value) : describe(*r.diagnostic);
}

// A long `cond`: the chain is built from the last case up, each `if` in
// its place, and evaluates to the selected result.
TEST(ControlModule, ALongCondExpandsAndRuns) {
  std::string program = "def f [n: Int] -> Int\n  cond\n";
  // Each case adds one level of nesting, so the expansion is 1200 `if` forms deep.
  const int cases = 1200;
  for (int k = 0; k < cases; ++k)
    program += "    case (= n " + std::to_string(k) + ")\n      " + std::to_string(k * 7) + "\n";
  // Every case gives a multiple of 7 that is zero or more, so -1 can only come from `otherwise`.
  program += "    otherwise\n      -1\n";
  const sessionExpansion e = expandThroughSession({{"main.tvn", kUse + program}});
  EXPECT_TRUE(e.diagnostics.empty()) << (e.diagnostics.empty() ? "" : e.diagnostics[0].message);
  // `rfind` with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(e.text.rfind("def f [n: Int] -> Int\n  if (= n 0)\n    0\n    if (= n 1)\n      7\n", 0), 0u)
      << e.text.substr(0, 200);
  // The `if` for case k is indented by 2 + 2k spaces. For the last, k = 1199, that is 2400, or 2 *
  // cases, and its two results sit two further in.
  const std::string innermost = std::string(2 * cases, ' ') + "if (= n " + std::to_string(cases - 1) + ")\n" +
                                std::string(2 * cases + 2, ' ') + std::to_string((cases - 1) * 7) + "\n" +
                                std::string(2 * cases + 2, ' ') + "-1\n";
  // Without the `min`, a text shorter than 300 characters would make the subtraction wrap around
  // and `substr` throw.
  EXPECT_TRUE(e.text.ends_with(innermost)) << e.text.substr(e.text.size() - std::min<size_t>(e.text.size(), 300));
  // The calls take the first case, one in the middle, the last (1199 * 7 = 8393) and the first
  // number past it, which falls to `otherwise`.
  for (const auto& [call, value] : {std::pair{"f 0", "0"}, {"f 500", "3500"}, {"f 1199", "8393"}, {"f 1200", "-1"}})
    EXPECT_EQ(valueOf(program, call), value) << call;
}

TEST(ControlModule, OnlyTheSelectedResultIsEvaluated) {
  // The other results divide by zero.
  const std::string grade =
      "def grade [n: Int]\n  cond\n    case (>= n 90)\n      1\n    case (>= n 80)\n      (/ 1 0)\n"
      "    otherwise\n      (/ n 0)\n";
  EXPECT_EQ(valueOf(grade, "grade 95"), "1");
  EXPECT_EQ(valueOf(grade, "grade 85"), ":10:7 S0003 cannot divide by zero");
  EXPECT_EQ(valueOf(grade, "grade 5"), ":12:7 S0003 cannot divide by zero");
  const std::string first = "def pick [n: Int]\n  cond\n    case (= n 1)\n      2\n    otherwise\n      (/ 1 0)\n";
  EXPECT_EQ(valueOf(first, "pick 1"), "2");
}

}  // namespace
}  // namespace tavrine::check::testing
