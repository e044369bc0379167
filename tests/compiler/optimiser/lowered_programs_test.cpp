// Programs as the function lowering writes them, through every pass set:
// the harness takes whole compilations as well as hand-made functions.
#include <gtest/gtest.h>

#include "../control/control_fixture.h"
#include "compiler/optimiser/pass_differential.h"
#include "value/plain.h"

namespace tavrine::compiler::testing {
namespace {

using value::Value;

// Compiles small source programs from text once for each pass selection and checks that they all
// behave alike. These functions are compiled along with every entry expression, which may call
// them. The test wraps the compilation in a builder and hands it to `expectPassesAgree`, which
// calls it with each selection, runs the modules and returns the runs with no pass and with every
// pass.
std::vector<declaredFunction> library() {
  return {
      {"add", {"a:Int", "b:Int"}, "+ a b", "Int"},
      {"loop", {"n:Int", "acc:Int"}, "if (= n 0)\n  acc\n  loop (- n 1) (+ acc n)", "Int"},
      {"count", {"n:Int"}, "if (= n 0)\n  0\n  + 1 (count (- n 1))", "Int"},
      {"mix", {"n:Int", "a:Int", "b:Int"}, "if (<= n 0)\n  a\n  mix (- n 1) b (% (+ a b) 7)", "Int"},
      {"label", {"x:Int"}, "let s (str x)\nif (< x 0)\n  concat \"minus \" s\n  \"plus {s}!\"", "String"},
      {"half", {"x:Float"}, "/ x 2.0", "Float"},
  };
}

struct programCase {
  std::string entry;
  std::vector<std::string> parameters;
  std::vector<Value> arguments;
};

TEST(PassDifferential, LoweredProgramsAgreeWithEveryPassSet) {
  SKIP_WITHOUT_TYPES();
  // Two entries are meant to fail: adding 1 to the largest Int overflows, and `- x x` makes the
  // divisor 0. For those the harness compares the error texts in place of values.
  const programCase cases[] = {
      {"add 2 3", {}, {}},
      {"let x 5\nlet y (* x 3)\nif (< y 10)\n  y\n  - y 10", {}, {}},
      {"loop n 0", {"n:Int"}, {Value::integer(100)}},
      {"count n", {"n:Int"}, {Value::integer(40)}},
      {"mix n 1 2", {"n:Int"}, {Value::integer(50)}},
      {"let a (mix 10 x 3)\nlet b (add a 1)\nif (= b 0) \"zero\" (label b)", {"x:Int"}, {Value::integer(-30)}},
      {"label x", {"x:Int"}, {Value::integer(-4)}},
      {"add x 1", {"x:Int"}, {Value::integer(std::numeric_limits<int64_t>::max())}},
      {"/ x (- x x)", {"x:Int"}, {Value::integer(3)}},
      {"let h (half f)\nif (< h 1.0) (* h 4.0) h", {"f:Float"}, {Value::floating(1.5)}},
      {"let v [x (+ x 1) (count 3)]\nappend v (length v)", {"x:Int"}, {Value::integer(8)}},
      {"let k\n  fn [a]\n    + a 1\nk (add x 2)", {"x:Int"}, {Value::integer(4)}},
      {"if c (concat \"a\" \"b\") (concat (str 1) (str 2.5) \"{c}\")", {"c:Bool"}, {Value::boolean(false)}},
  };
  for (const programCase& c : cases) {
    auto build = [&c](const OptimiserPasses& passes) {
      // The setup lambda holds `passes` by reference, which is enough because the reference
      // outlives this call.
      loweredProgram p = lowerProgram({.entry = c.entry,
                                       .entryParameters = c.parameters,
                                       .functions = library(),
                                       .setup = [&passes](programCompiler& p) { p.options.passes = passes; },
                                       .optimise = true});
      EXPECT_EQ(p.error, "") << c.entry;
      return p.module;
    };
    differentialResult r = expectPassesAgree(build, c.entry, c.arguments);
    // Agreement alone would let a pass make programs longer to run, so the executed instruction
    // counts are compared as well. Equality is allowed.
    EXPECT_LE(r.optimised.count, r.reference.count) << c.entry;
  }
}

}  // namespace
}  // namespace tavrine::compiler::testing
