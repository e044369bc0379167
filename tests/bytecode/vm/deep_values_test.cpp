// Equality, display and JSON that the instructions take from the value layer:
// values nested far deeper than C++ recursion could follow, closures and
// tasks compared by their parts, and the public JSON form hosts print.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/value_ops.h"
#include "value/functions.h"
#include "value/records.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using value::Value;

// Number of times the loop in nestedPair wraps each value; the finished values have one level
// more.
constexpr int64_t kDepth = 5000;

// r4 and r5 start as [r1] and [seed] and are wrapped in kDepth further
// vectors each; `tail` then works on them.
Module nestedPair(int32_t seedConstant, std::vector<Instruction> tail) {
  // r0 counts, r1 holds the Int 1 that is both r4's innermost value and the loop's step, r2 holds
  // the depth, and r6 is scratch once the seed is wrapped. The test sits at the bottom, so the
  // body runs exactly 5,000 times. Jump targets are absolute: 14 is the first instruction of
  // `tail`, so adding one before it means changing that target too.
  std::vector<Instruction> code = {
      I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 2),
      I(LOAD_CONST, 6, 0, 0, seedConstant), I(MAKE_VECTOR, 4, 1, 0, 1), I(MAKE_VECTOR, 5, 6, 0, 1),
      // loop (6): wrap both, count, repeat while r0 < depth
      I(MAKE_VECTOR, 6, 4, 0, 1), I(MOVE, 4, 6), I(MAKE_VECTOR, 6, 5, 0, 1), I(MOVE, 5, 6),
      I(ADD_INT, 0, 0, 1), I(LESS_INT, 3, 0, 2), I(JUMP_FALSE, 3, 0, 0, 14), I(JUMP, 0, 0, 0, 6)};
  code.insert(code.end(), tail.begin(), tail.end());
  // seedConstant indexes this list: 1 makes r5 equal to r4, while 3 puts Int 2 at the bottom of r5
  // only.
  return assemble({K(0), K(1), K(kDepth), K(2)}, {{code}});
}

std::string nestedOne() {
  // One level from the initial [1] plus one for each pass of the loop: 5,001 brackets on each
  // side.
  auto n = static_cast<size_t>(kDepth + 1);
  return std::string(n, '[') + "1" + std::string(n, ']');
}

TEST(DeepValues, InstructionsWalkEveryLevel) {
  struct Case {
    const char* name;
    int32_t seed;
    std::vector<Instruction> tail;
    std::string expected;
  };
  const Case cases[] = {
      {"equal", 1, {I(EQUAL_VALUE, 7, 4, 5), I(RETURN, 7)}, "= true"},
      {"differ at the bottom", 3, {I(EQUAL_VALUE, 7, 4, 5), I(RETURN, 7)}, "= false"},
      {"stringify", 1, {I(STRINGIFY, 7, 4), I(RETURN, 7)}, "= \"" + nestedOne() + "\""},
      {"json", 1, {I(JSON_STRINGIFY, 7, 4), I(RETURN, 7)}, "= Ok(\"" + nestedOne() + "\")"},
  };
  for (const Case& c : cases) {
    Outcome o = run(nestedPair(c.seed, c.tail));
    EXPECT_EQ(o.text, c.expected) << c.name;
  }
}

TEST(DeepValues, PublicJsonOfDeepAndShapedValues) {
  Value deep = Value::integer(1);
  for (int64_t i = 0; i < 100'000; ++i) deep = value::makeList(std::vector<Value>{deep});
  json::Writer w(json::WriterOptions{.indent = false});
  vm::writePublicJson(w, deep);
  auto text = w.finish();
  ASSERT_TRUE(text);
  // Each level adds an opening and a closing bracket around the single digit: 200,001 characters.
  EXPECT_EQ(text->size(), 2 * 100'000u + 1);

  // y is put before x, yet the expected JSON has x first, so the output does not follow the order
  // of the puts.
  auto point = value::make<value::Record>("app::Point", 2);
  point->put("y", Value::floating(2.5));
  point->put("x", Value::integer(1));
  Value shaped = value::makeList({Value::object(point),
                                  Value::object(value::make<value::Variant>("Option", "Some", Value::integer(3))),
                                  Value::function(4), value::makeString("<b>")});
  json::Writer w2(json::WriterOptions{.indent = false});
  vm::writePublicJson(w2, shaped);
  auto shapedText = w2.finish();
  ASSERT_TRUE(shapedText);
  EXPECT_EQ(*shapedText, R"([{"x":1,"y":2.5},{"case":"Some","value":3},{},"\u003cb\u003e"])");

  json::Writer w3(json::WriterOptions{.indent = false});
  vm::writePublicJson(w3, value::makeList({Value::floating(std::numeric_limits<double>::infinity())}));
  // writePublicJson returns nothing to check here; the unsupported infinity shows up as the error
  // of finish().
  auto failed = w3.finish();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "json: unsupported value: +Inf");
}

TEST(DeepValues, ClosuresCompareByFunctionAndCaptures) {
  // r3 and r4 close over 5 apart; r6 over 6.
  Module m = assemble({K(5), K(6)},
                      {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(MAKE_CLOSURE, 3, 1, 1, 1),
                         I(MAKE_CLOSURE, 4, 1, 1, 1), I(MAKE_CLOSURE, 6, 2, 1, 1), I(EQUAL_VALUE, 0, 3, 4),
                         I(EQUAL_VALUE, 1, 3, 6), I(MAKE_VECTOR, 7, 0, 0, 2), I(RETURN, 7)}},
                       {{I(RETURN, 0)}, 1, 0}});
  // r1 is overwritten by the second comparison, which is fine because the closures captured its 5
  // earlier.
  EXPECT_EQ(run(m).text, "= [true false]");
}

TEST(DeepValues, TasksCompareByWhatTheyRun) {
  auto task = [](std::string name, int64_t arg) {
    return Value::object(value::make<value::Task>(std::move(name), std::vector<Value>{Value::integer(arg)}));
  };
  // The tasks are separate objects, so equality has to come from the name and the arguments; the
  // next two checks change one of these at a time.
  EXPECT_TRUE(vm::valuesEqual(task("clock.now", 1), task("clock.now", 1)));
  EXPECT_FALSE(vm::valuesEqual(task("clock.now", 1), task("clock.now", 2)));
  EXPECT_FALSE(vm::valuesEqual(task("clock.now", 1), task("clock.later", 1)));
}

}  // namespace
}  // namespace tavrine::bytecode::testing
