// What preparation knows of the operands of a function's Float operations
// (the float runs leave out the tests it makes sure of): known only where
// every path has made both Floats. Every program gives the same value or
// error and instruction count every way, at every budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared/float_runs/known_kinds.h"
#include "bytecode/vm/prepared/prepared_forms.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_all_ways.h"
#include "value/vectors.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

TEST(KnownKinds, FloatOperandsAreKnownOnlyWhereEveryPathTestedThem) {
  // f(x, y, b) with each case's body; `at` is the instruction whose
  // operands are asked about, `known` whether both are known Floats.
  const std::vector<Constant> k = {KF(1.5), KF(2.0), K(2), KB(true), KB(false), KS("s"), KF(1e300), KF(2.5)};
  struct Case {
    const char* name;
    std::vector<Instruction> body;
    int32_t x, y, b;
    size_t at;
    bool known;
    const char* answer;
  };
  const Case cases[] = {
      {"tested just before", {I(MULTIPLY_FLOAT, 3, 0, 1), I(ADD_FLOAT, 4, 3, 1), I(RETURN, 4)}, 0, 1, 3, 1, true,
       "= 5"},
      {"tested on one path only",
       {I(JUMP_FALSE, 2, 0, 0, 2), I(MULTIPLY_FLOAT, 3, 0, 1), I(SUBTRACT_FLOAT, 4, 0, 1), I(RETURN, 4)}, 2, 1, 4, 2,
       false, "! t.tvn:3:2: SUBTRACT_FLOAT operands must be Float"},
      {"overwritten by a call",
       {I(MULTIPLY_FLOAT, 3, 0, 1), I(CALL_DIRECT, 0, 5, 0, 2), I(MULTIPLY_FLOAT, 4, 0, 1), I(RETURN, 4)}, 0, 1, 3,
       2, false, "! t.tvn:3:2: MULTIPLY_FLOAT operands must be Float"},
      {"moved from an untested register",
       {I(MULTIPLY_FLOAT, 3, 0, 1), I(MOVE, 0, 2), I(MULTIPLY_FLOAT, 4, 0, 1), I(RETURN, 4)}, 0, 1, 3, 2, false,
       "! t.tvn:3:2: MULTIPLY_FLOAT operands must be Float"},
      {"moved from a tested register",
       {I(MULTIPLY_FLOAT, 3, 0, 1), I(MOVE, 5, 0), I(MULTIPLY_FLOAT, 4, 5, 1), I(RETURN, 4)}, 0, 1, 3, 2, true,
       "= 3"},
      {"an Int on the way back",
       {I(MULTIPLY_FLOAT, 3, 0, 1), I(MULTIPLY_FLOAT, 4, 0, 1), I(JUMP_FALSE, 2, 0, 0, 6), loadInto(0, 2),
        loadInto(2, 4), I(JUMP, 0, 0, 0, 1), I(RETURN, 4)},
       0, 1, 3, 1, false, "! t.tvn:2:2: MULTIPLY_FLOAT operands must be Float"},
      {"a comparison and its jump",
       {I(MULTIPLY_FLOAT, 3, 0, 1), I(LESS_FLOAT, 4, 1, 0), I(JUMP_FALSE, 4, 0, 0, 4), I(RETURN, 0), I(RETURN, 1)},
       0, 1, 3, 1, true, "= 2"},
      {"a result that is not finite", {I(ADD_FLOAT, 3, 0, 1), I(MULTIPLY_FLOAT, 4, 0, 1), I(RETURN, 4)}, 6, 6, 3, 1,
       true, "! t.tvn:2:2: numeric result is not finite"},
      {"a constant loaded over a String", {loadInto(0, 7), I(MULTIPLY_FLOAT, 3, 0, 0), I(RETURN, 3)}, 5, 1, 3, 1,
       true, "= 6.25"},
  };
  for (const Case& c : cases) {
    Fn entry{{loadInto(0, c.x), loadInto(1, c.y), loadInto(2, c.b), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3};
    Fn two{{loadInto(0, 2), loadInto(1, 2), I(RETURN, 0)}, 2};
    std::vector<Instruction> body = c.body;
    body.push_back(kBack);
    Module m = assemble(k, {entry, Fn{body, 6, 3}, two});
    const std::vector<std::optional<vm::Kinds>> known = vm::knownKinds(m, m.Functions[1]);
    const Instruction& at = m.Functions[1].Code[c.at];
    EXPECT_EQ(known[c.at] && known[c.at]->floats.test(at.B) && known[c.at]->floats.test(at.C), c.known) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

// The registers above the parameters hold no object at the entry, so a
// run writes over them untested there, but not where a jump back to the
// entry left an object in one: f(x, y, v) copies v above its parameters
// and loops back until x reaches 4, its first run writing over that
// register. The caller's vector is the only reference left at the end.
TEST(KnownKinds, AboveTheParametersNoObjectAtTheEntryButWhatAJumpBackLeft) {
  const std::vector<Constant> k = {KF(1.0), KF(4.0), KF(0.5)};
  const std::vector<Instruction> body = {
      I(MULTIPLY_FLOAT, 3, 0, 1), I(ADD_FLOAT, 4, 3, 1), I(ADD_FLOAT, 4, 4, 0), loadInto(5, 1),
      I(LESS_FLOAT, 5, 0, 5),     I(JUMP_FALSE, 5, 0, 0, 10), I(MOVE, 3, 2), loadInto(5, 0),
      I(ADD_FLOAT, 0, 0, 5),      I(JUMP, 0, 0, 0, 0),       I(RETURN, 4)};
  struct Case {
    const char* name;
    bool jumpBack;
    bool known;  // register 3 before the first instruction
  };
  for (const Case& c : {Case{"a loop copying v above the parameters", true, false},
                        Case{"no jump back", false, true}}) {
    std::vector<Instruction> code = body;
    if (!c.jumpBack) code[9] = I(JUMP, 0, 0, 0, 10);
    Module m = assemble(k, {Fn{{I(RETURN, 0)}, 1}, Fn{code, 6, 3}});
    const std::vector<std::optional<vm::Kinds>> known = vm::knownKinds(m, m.Functions[1]);
    ASSERT_TRUE(known[0]) << c.name;
    EXPECT_EQ(known[0]->scalars.test(3), c.known) << c.name;
    EXPECT_FALSE(known[0]->scalars.test(2)) << c.name;  // a parameter
    for (bool prepared : {false, true}) {
      const value::Value held = value::makeIntVector({1, 2, 3});
      const ExecResult result = ExecuteFunctionWithHost(
          Limits{}, nullptr, 1, {value::Value::floating(1.0), value::Value::floating(0.5), held},
          prepared ? vm::Prepare(m) : m);
      EXPECT_EQ(resultText(result), c.jumpBack ? "= 6.5" : "= 2") << c.name;
      EXPECT_TRUE(held.object()->uniquelyOwned()) << c.name << ", prepared " << prepared;
    }
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
