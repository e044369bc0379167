// Concatenation and Int text written into an existing string's buffer:
// only when no other register or value can see it. Every program runs
// unprepared, prepared and with the fast paths off; all must agree.
#include <gtest/gtest.h>

#include <string>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_flags.h"
#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

Instruction load(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

struct Program {
  const char* name;
  std::vector<Constant> constants;
  std::vector<Instruction> code;
  std::string expected;
};

// r0 = "a" + "b", a fresh string that only r0 holds, then `rest`.
Program fresh(const char* name, std::vector<Instruction> rest, std::string expected,
              std::vector<Constant> extra = {}) {
  std::vector<Constant> constants{KS("a"), KS("b"), KS("c"), K(-12)};
  constants.insert(constants.end(), extra.begin(), extra.end());
  std::vector<Instruction> code{load(1, 0), load(2, 1), I(CONCAT_STRING, 0, 1, 0, 2)};
  code.insert(code.end(), rest.begin(), rest.end());
  return {name, constants, code, std::move(expected)};
}

TEST(StringAppends, ChangeOnlyWhatNoOneElseSees) {
  std::string half(8'388'608, 'a');
  const Program programs[] = {
      // A copy in r5 keeps the old text; the later append to it is safe
      // again once r0 has let go.
      fresh("copy elsewhere keeps its text",
            {I(MOVE, 5, 0), I(MOVE, 3, 0), load(4, 2), I(CONCAT_STRING, 0, 3, 0, 2), I(MOVE, 6, 0),
             I(CONCAT_STRING, 0, 5, 0, 2), I(RETURN, 0)},
            "= \"ababc\""),
      fresh("first operand read afterwards",
            {I(MOVE, 3, 0), load(4, 2), I(CONCAT_STRING, 0, 3, 0, 2), I(MOVE, 6, 0), I(MOVE, 5, 3),
             I(CONCAT_STRING, 0, 5, 0, 2), I(RETURN, 0)},
            "= \"ababc\""),
      fresh("string is also a later operand",
            {I(MOVE, 3, 0), I(MOVE, 4, 0), I(CONCAT_STRING, 4, 3, 0, 2), I(RETURN, 4)}, "= \"abab\""),
      fresh("destination is the first operand", {load(1, 2), I(CONCAT_STRING, 0, 0, 0, 2), I(RETURN, 0)},
            "= \"abc\""),
      fresh("held by a vector", {I(MAKE_VECTOR, 5, 0, 0, 1), load(1, 2), I(CONCAT_STRING, 0, 0, 0, 2),
                                 I(MOVE, 6, 5), I(RETURN, 6)},
            "= [\"ab\"]"),
      fresh("operand is not a String", {load(1, 3), I(CONCAT_STRING, 0, 0, 0, 2), I(RETURN, 0)},
            "! t.tvn:5:1: concat expects String values"),
      {"constant first operand", {KS("x"), KS("y")},
       {load(3, 0), load(4, 1), I(CONCAT_STRING, 0, 3, 0, 2), I(RETURN, 0)}, "= \"xy\""},
      {"append past the string limit", {KS(half), KS(half), KS("b")},
       {load(1, 0), load(2, 1), I(CONCAT_STRING, 3, 1, 0, 2), load(4, 2), I(CONCAT_STRING, 3, 3, 0, 2),
        I(RETURN, 3)},
       "! t.tvn:5:1: concat result exceeds VM string limit"},
      fresh("stringify into the only holder", {load(5, 3), I(STRINGIFY, 0, 5), I(RETURN, 0)}, "= \"-12\""),
      fresh("stringify into a shared string",
            {I(MOVE, 6, 0), load(5, 3), I(STRINGIFY, 0, 5), I(MOVE, 7, 0), I(CONCAT_STRING, 0, 6, 0, 2),
             I(RETURN, 0)},
            "= \"ab-12\""),
  };
  for (const Program& p : programs) {
    Module m = assemble(p.constants, {{p.code}});
    EXPECT_EQ(runAllWays(m, {}, p.name).text, p.expected) << p.name;
  }
}

TEST(StringAppends, PreparedOnlyWhereTheFirstOperandIsDead) {
  // CONCAT at 2 reads r3 afterwards; CONCAT at 4 overwrites its first
  // operand; CONCAT at 5 leaves r1 dead.
  Module m = vm::Prepare(assemble({KS("a")}, {{{load(3, 0), load(4, 0), I(CONCAT_STRING, 0, 3, 0, 2), I(MOVE, 1, 3),
                                                I(CONCAT_STRING, 1, 1, 0, 2), I(CONCAT_STRING, 0, 1, 0, 1),
                                                I(RETURN, 0)}}}));
  const bool expected[] = {false, false, false, false, true, true, false};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(vm::preparedFlag(m.concatAppends, 0, i), expected[i]) << i;
}

TEST(StringAppends, BuildingLoopAtEveryBudget) {
  // s = ""; for i in 0..5: s = s + str(i), the first operand a dead copy.
  Module m = assemble({KS(""), K(0), K(1), K(5)},
                      {{{load(0, 0), load(1, 1), load(2, 3), I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 9), I(MOVE, 3, 0),
                         I(STRINGIFY, 4, 1), I(CONCAT_STRING, 0, 3, 0, 2), I(INT_BINARY_CONST, 1, 1, 0, 2),
                         I(JUMP, 0, 0, 0, 3), I(RETURN, 0)},
                        5}});
  EXPECT_EQ(runAllWays(m, {}, "loop").text, "= \"01234\"");
  sweepBudgets(m, "loop");
}

// Texts grow one two-byte character a turn from 29 bytes: 31 fills the
// inline bytes exactly, 33 straddles the limit with the character, 35 is
// past it. In place when nothing else holds the text; when a vector holds
// every version, each stays as it was.
TEST(StringAppends, GrowingAcrossTheInlineLimit) {
  const std::string start(29, 'a');
  const std::vector<Constant> constants{KS(start), K(0), K(1), K(4), KS("\u00e9"), K(-12), KS(std::string(40, 'b'))};
  Module alone = assemble(constants, {{{load(0, 0), load(1, 1), load(2, 3), I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 9),
                                        I(MOVE, 3, 0), load(4, 4), I(CONCAT_STRING, 0, 3, 0, 2),
                                        I(INT_BINARY_CONST, 1, 1, 0, 2), I(JUMP, 0, 0, 0, 3), I(RETURN, 0)},
                                       5}});
  EXPECT_EQ(runAllWays(alone, {}, "alone").text, "= \"" + start + "\u00e9\u00e9\u00e9\u00e9\"");
  Module held = assemble(constants, {{{load(0, 0), load(1, 1), load(2, 3), I(MAKE_VECTOR, 6, 0, 0, 0),
                                       I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 11), I(MOVE, 3, 0), load(4, 4),
                                       I(CONCAT_STRING, 0, 3, 0, 2), I(VECTOR_APPEND, 6, 6, 0),
                                       I(INT_BINARY_CONST, 1, 1, 0, 2), I(JUMP, 0, 0, 0, 4), I(RETURN, 6)},
                                      7}});
  std::string versions = "= [";
  std::string text = start;
  for (int i = 0; i < 4; ++i) {
    text += "\u00e9";
    versions += (i ? " \"" : "\"") + text + "\"";
  }
  EXPECT_EQ(runAllWays(held, {}, "held").text, versions + "]");
  // Int text written over a text past the limit, and over one at it.
  for (int k : {6, 0}) {
    Module over = assemble(constants, {{{load(1, k), load(2, 4), I(CONCAT_STRING, 0, 1, 0, 2), load(5, 5),
                                         I(STRINGIFY, 0, 5), I(RETURN, 0)}}});
    EXPECT_EQ(runAllWays(over, {}, "int text").text, "= \"-12\"") << k;
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
