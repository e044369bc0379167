// Concatenation and Int text written into an existing string's buffer:
// only when no other register or value can see it. Int texts that only an
// interpolation reads stay Ints until the concatenation writes their
// digits: wherever the text is seen again, or a jump may bring another
// value to the slot, the plain answer must come out. Every program runs
// unprepared, prepared and with the fast paths off; all must agree. A
// split whose parts are only counted makes none of them: the count and
// every error must be the plain ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_flags.h"
#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

constexpr int64_t kLeastInt = std::numeric_limits<int64_t>::min();
constexpr int64_t kGreatestInt = std::numeric_limits<int64_t>::max();

Instruction loadText(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

struct AppendProgram {
  const char* name;
  std::vector<Constant> constants;
  std::vector<Instruction> code;
  std::string expected;
};

// r0 = "a" + "b", a fresh string that only r0 holds, then `rest`.
AppendProgram fresh(const char* name, std::vector<Instruction> rest, std::string expected,
              std::vector<Constant> extra = {}) {
  std::vector<Constant> constants{KS("a"), KS("b"), KS("c"), K(-12)};
  constants.insert(constants.end(), extra.begin(), extra.end());
  std::vector<Instruction> code{loadText(1, 0), loadText(2, 1), I(CONCAT_STRING, 0, 1, 0, 2)};
  code.insert(code.end(), rest.begin(), rest.end());
  return {name, constants, code, std::move(expected)};
}

TEST(StringAppends, ChangeOnlyWhatNoOneElseSees) {
  std::string half(8'388'608, 'a');
  const AppendProgram programs[] = {
      // A copy in r5 keeps the old text; the later append to it is safe
      // again once r0 has let go.
      fresh("copy elsewhere keeps its text",
            {I(MOVE, 5, 0), I(MOVE, 3, 0), loadText(4, 2), I(CONCAT_STRING, 0, 3, 0, 2), I(MOVE, 6, 0),
             I(CONCAT_STRING, 0, 5, 0, 2), I(RETURN, 0)},
            "= \"ababc\""),
      fresh("first operand read afterwards",
            {I(MOVE, 3, 0), loadText(4, 2), I(CONCAT_STRING, 0, 3, 0, 2), I(MOVE, 6, 0), I(MOVE, 5, 3),
             I(CONCAT_STRING, 0, 5, 0, 2), I(RETURN, 0)},
            "= \"ababc\""),
      fresh("string is also a later operand",
            {I(MOVE, 3, 0), I(MOVE, 4, 0), I(CONCAT_STRING, 4, 3, 0, 2), I(RETURN, 4)}, "= \"abab\""),
      fresh("destination is the first operand", {loadText(1, 2), I(CONCAT_STRING, 0, 0, 0, 2), I(RETURN, 0)},
            "= \"abc\""),
      fresh("held by a vector", {I(MAKE_VECTOR, 5, 0, 0, 1), loadText(1, 2), I(CONCAT_STRING, 0, 0, 0, 2),
                                 I(MOVE, 6, 5), I(RETURN, 6)},
            "= [\"ab\"]"),
      fresh("operand is not a String", {loadText(1, 3), I(CONCAT_STRING, 0, 0, 0, 2), I(RETURN, 0)},
            "! t.tvn:5:1: concat expects String values"),
      {"constant first operand", {KS("x"), KS("y")},
       {loadText(3, 0), loadText(4, 1), I(CONCAT_STRING, 0, 3, 0, 2), I(RETURN, 0)}, "= \"xy\""},
      {"append past the string limit", {KS(half), KS(half), KS("b")},
       {loadText(1, 0), loadText(2, 1), I(CONCAT_STRING, 3, 1, 0, 2), loadText(4, 2), I(CONCAT_STRING, 3, 3, 0, 2),
        I(RETURN, 3)},
       "! t.tvn:5:1: concat result exceeds VM string limit"},
      fresh("stringify into the only holder", {loadText(5, 3), I(STRINGIFY, 0, 5), I(RETURN, 0)}, "= \"-12\""),
      fresh("stringify into a shared string",
            {I(MOVE, 6, 0), loadText(5, 3), I(STRINGIFY, 0, 5), I(MOVE, 7, 0), I(CONCAT_STRING, 0, 6, 0, 2),
             I(RETURN, 0)},
            "= \"ab-12\""),
  };
  for (const AppendProgram& p : programs) {
    Module m = assemble(p.constants, {{p.code}});
    EXPECT_EQ(runAllWays(m, {}, p.name).text, p.expected) << p.name;
  }
}

TEST(StringAppends, PreparedOnlyWhereTheFirstOperandIsDead) {
  // CONCAT at 2 reads r3 afterwards; CONCAT at 4 overwrites its first
  // operand; CONCAT at 5 leaves r1 dead.
  Module m = vm::Prepare(assemble({KS("a")}, {{{loadText(3, 0), loadText(4, 0), I(CONCAT_STRING, 0, 3, 0, 2), I(MOVE, 1, 3),
                                                I(CONCAT_STRING, 1, 1, 0, 2), I(CONCAT_STRING, 0, 1, 0, 1),
                                                I(RETURN, 0)}}}));
  const bool expected[] = {false, false, false, false, true, true, false};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(vm::preparedFlag(m.plans.concatAppends, 0, i), expected[i]) << i;
}

TEST(StringAppends, BuildingLoopAtEveryBudget) {
  // s = ""; for i in 0..5: s = s + str(i), the first operand a dead copy.
  Module m = assemble({KS(""), K(0), K(1), K(5)},
                      {{{loadText(0, 0), loadText(1, 1), loadText(2, 3), I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 9), I(MOVE, 3, 0),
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
  Module alone = assemble(constants, {{{loadText(0, 0), loadText(1, 1), loadText(2, 3), I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 9),
                                        I(MOVE, 3, 0), loadText(4, 4), I(CONCAT_STRING, 0, 3, 0, 2),
                                        I(INT_BINARY_CONST, 1, 1, 0, 2), I(JUMP, 0, 0, 0, 3), I(RETURN, 0)},
                                       5}});
  EXPECT_EQ(runAllWays(alone, {}, "alone").text, "= \"" + start + "\u00e9\u00e9\u00e9\u00e9\"");
  Module held = assemble(constants, {{{loadText(0, 0), loadText(1, 1), loadText(2, 3), I(MAKE_VECTOR, 6, 0, 0, 0),
                                       I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 11), I(MOVE, 3, 0), loadText(4, 4),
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
    Module over = assemble(constants, {{{loadText(1, k), loadText(2, 4), I(CONCAT_STRING, 0, 1, 0, 2), loadText(5, 5),
                                         I(STRINGIFY, 0, 5), I(RETURN, 0)}}});
    EXPECT_EQ(runAllWays(over, {}, "int text").text, "= \"-12\"") << k;
  }
}

// "w{x}-{x}" as an interpolation is compiled: the first text stringified
// in its own window register, the second in a register that dies and is
// moved into the window.
AppendProgram interpolation(const char* name, Constant prefix, int64_t x, std::string expected) {
  return {name,
          {prefix, KS("-"), K(x)},
          {loadText(1, 2), loadText(3, 0), I(BOX_DYNAMIC, 4, 1, 0, 2), I(DYNAMIC_STRINGIFY, 4, 4), loadText(5, 1),
           I(STRINGIFY, 0, 1), I(MOVE, 6, 0), I(CONCAT_STRING, 0, 3, 0, 4), I(RETURN, 0)},
          std::move(expected)};
}

TEST(IntTexts, InterpolationsGiveThePlainText) {
  const std::string p10(10, 'p'), p11(11, 'p'), p12(12, 'p');
  const AppendProgram programs[] = {
      interpolation("zero", KS("w"), 0, "= \"w0-0\""),
      interpolation("minus one", KS("w"), -1, "= \"w-1--1\""),
      interpolation("smallest Int", KS("w"), kLeastInt, "= \"w-9223372036854775808--9223372036854775808\""),
      interpolation("largest Int", KS("w"), kGreatestInt, "= \"w9223372036854775807-9223372036854775807\""),
      // 10 + 20 + 1 bytes before the second Int: the first two pieces end
      // inside the inline bytes, and every result passes them.
      interpolation("prefix of 10", KS(p10), kLeastInt,
                    "= \"" + p10 + "-9223372036854775808--9223372036854775808\""),
      // One-piece results at 30, 31 and 32 bytes.
      {"inline at 30", {KS(p10), K(kLeastInt)},
       {loadText(1, 1), loadText(3, 0), I(STRINGIFY, 4, 1), I(CONCAT_STRING, 0, 3, 0, 2), I(RETURN, 0)},
       "= \"" + p10 + "-9223372036854775808\""},
      {"inline at 31", {KS(p11), K(kLeastInt)},
       {loadText(1, 1), loadText(3, 0), I(STRINGIFY, 4, 1), I(CONCAT_STRING, 0, 3, 0, 2), I(RETURN, 0)},
       "= \"" + p11 + "-9223372036854775808\""},
      {"owned at 32", {KS(p12), K(kLeastInt)},
       {loadText(1, 1), loadText(3, 0), I(STRINGIFY, 4, 1), I(CONCAT_STRING, 0, 3, 0, 2), I(RETURN, 0)},
       "= \"" + p12 + "-9223372036854775808\""},
      {"destination is the Int's slot", {KS("w"), K(-12)},
       {loadText(1, 1), loadText(3, 0), I(STRINGIFY, 4, 1), I(CONCAT_STRING, 4, 3, 0, 2), I(RETURN, 4)}, "= \"w-12\""},
      {"the Int is the whole text", {K(kGreatestInt)},
       {loadText(1, 0), I(STRINGIFY, 2, 1), I(CONCAT_STRING, 0, 2, 0, 1), I(RETURN, 0)},
       "= \"9223372036854775807\""},
      {"a String stringified under the mark", {KS("w"), KS("x")},
       {loadText(1, 1), loadText(3, 0), I(DYNAMIC_STRINGIFY, 4, 1), I(CONCAT_STRING, 0, 3, 0, 2), I(RETURN, 0)},
       "= \"wx\""},
  };
  for (const AppendProgram& p : programs) {
    Module m = assemble(p.constants, {{p.code}});
    EXPECT_EQ(runAllWays(m, {}, p.name).text, p.expected) << p.name;
  }
  // The shortcut is taken: both texts of the interpolation stay Ints.
  Module prepared = vm::Prepare(assemble(programs[0].constants, {{programs[0].code}}));
  EXPECT_NE(vm::preparedMarks(prepared.plans.intTexts, 0, 3), 0);
  EXPECT_NE(vm::preparedMarks(prepared.plans.intTexts, 0, 5), 0);
  EXPECT_EQ(vm::preparedMarks(prepared.plans.intTexts, 0, 7), 0b1010);
}

TEST(IntTexts, TextsSeenAgainOrReachedByAJumpAreStrings) {
  const std::vector<Constant> k{KS("w"), K(-12), K(0), K(5)};
  const AppendProgram programs[] = {
      {"text returned after the concatenation", k,
       {loadText(1, 1), loadText(3, 0), I(STRINGIFY, 4, 1), I(CONCAT_STRING, 0, 3, 0, 2), I(RETURN, 4)}, "= \"-12\""},
      {"text copied before the concatenation", k,
       {loadText(1, 1), loadText(3, 0), I(STRINGIFY, 4, 1), I(MOVE, 7, 4), I(CONCAT_STRING, 0, 3, 0, 2), I(MOVE, 5, 0),
        I(MOVE, 6, 7), I(MAKE_VECTOR, 0, 5, 0, 2), I(RETURN, 0)},
       "= [\"w-12\" \"-12\"]"},
      {"moved text still read in its first register", k,
       {loadText(1, 1), loadText(3, 0), I(STRINGIFY, 0, 1), I(MOVE, 4, 0), I(CONCAT_STRING, 2, 3, 0, 2), I(MOVE, 5, 2),
        I(MOVE, 6, 0), I(MAKE_VECTOR, 0, 5, 0, 2), I(RETURN, 0)},
       "= [\"w-12\" \"-12\"]"},
      {"text read on one branch after the concatenation", k,
       {loadText(1, 1), loadText(2, 2), loadText(3, 0), I(STRINGIFY, 4, 1), I(CONCAT_STRING, 0, 3, 0, 2),
        I(INT_COMPARE_JUMP_FALSE, 2, 1, 6, 8), I(RETURN, 0), I(RETURN, 0), I(RETURN, 4)},
       "= \"-12\""},
      {"text captured by a closure", k,
       {loadText(1, 1), loadText(3, 0), I(STRINGIFY, 4, 1), I(CONCAT_STRING, 0, 3, 0, 2),
        I(MAKE_CLOSURE, 5, 4, 1, 1), I(CALL, 6, 5, 0, 0), I(RETURN, 6)},
       "= \"-12\""},
      // A jump lands between: on that path r4 holds an Int that no
      // STRINGIFY made, and the concatenation must refuse it.
      {"jump onto the concatenation", k,
       {loadText(1, 1), loadText(2, 2), loadText(3, 0), loadText(4, 3), I(INT_COMPARE_JUMP_FALSE, 2, 1, 6, 6), I(STRINGIFY, 4, 1),
        I(CONCAT_STRING, 0, 3, 0, 2), I(RETURN, 0)},
       "! t.tvn:7:1: concat expects String values"},
      {"jump onto the move", k,
       {loadText(1, 1), loadText(2, 2), loadText(3, 0), loadText(0, 3), I(INT_COMPARE_JUMP_FALSE, 2, 1, 6, 6), I(STRINGIFY, 0, 1),
        I(MOVE, 4, 0), I(CONCAT_STRING, 0, 3, 0, 2), I(RETURN, 0)},
       "! t.tvn:8:1: concat expects String values"},
      {"an Int in an unmarked slot beside a marked one", k,
       {loadText(1, 1), loadText(3, 3), I(STRINGIFY, 4, 1), I(CONCAT_STRING, 0, 3, 0, 2), I(RETURN, 0)},
       "! t.tvn:4:1: concat expects String values"},
  };
  for (const AppendProgram& p : programs) {
    Module m = assemble(p.constants, {{p.code}, {{I(LOAD_CAPTURE, 0, 0, 0, 0), I(RETURN, 0)}, 2, 0}});
    EXPECT_EQ(runAllWays(m, {}, p.name).text, p.expected) << p.name;
  }
}

TEST(IntTexts, LengthLimitCountsTheDigits) {
  const std::string half(8'388'608, 'a');
  // 16,777,206 bytes before the Int: 10 digits fill the limit exactly,
  // 11 pass it.
  const std::vector<Constant> k{KS(half), KS(std::string(8'388'598, 'b')), K(1'000'000'000), K(10'000'000'000)};
  for (int32_t x : {2, 3}) {
    Module m = assemble(k, {{{loadText(1, x), loadText(3, 0), loadText(4, 1), I(STRINGIFY, 5, 1), I(CONCAT_STRING, 0, 3, 0, 3),
                              I(LENGTH, 0, 0), I(RETURN, 0)}}});
    EXPECT_EQ(runAllWays(m, {}, "limit").text,
              x == 2 ? "= 16777216" : "! t.tvn:5:1: concat result exceeds VM string limit");
  }
}

// s = s + str(i) + "," from a 29-byte text, the Ints near the largest: the
// text passes the inline bytes on the first turn. Alone it grows in place;
// when a vector holds every version, each stays as it was.
TEST(IntTexts, AppendingIntTextsInALoop) {
  const std::vector<Constant> k{KS(std::string(29, 'a')), K(kGreatestInt - 3), K(1), K(kGreatestInt), KS(",")};
  Module alone = assemble(k, {{{loadText(0, 0), loadText(1, 1), loadText(2, 3), I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 10),
                                I(MOVE, 3, 0), I(STRINGIFY, 4, 1), loadText(5, 4), I(CONCAT_STRING, 0, 3, 0, 3),
                                I(INT_BINARY_CONST, 1, 1, 0, 2), I(JUMP, 0, 0, 0, 3), I(RETURN, 0)},
                               6}});
  const std::string start(29, 'a');
  std::string text = start;
  std::string versions = "= [";
  for (int64_t i = kGreatestInt - 3; i < kGreatestInt; ++i) {
    text += std::to_string(i) + ",";
    versions += (i == kGreatestInt - 3 ? "\"" : " \"") + text + "\"";
  }
  EXPECT_EQ(runAllWays(alone, {}, "alone").text, "= \"" + text + "\"");
  sweepBudgets(alone, "alone");
  Module held = assemble(k, {{{loadText(0, 0), loadText(1, 1), loadText(2, 3), I(MAKE_VECTOR, 6, 0, 0, 0),
                               I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 12), I(MOVE, 3, 0), I(STRINGIFY, 4, 1), loadText(5, 4),
                               I(CONCAT_STRING, 0, 3, 0, 3), I(VECTOR_APPEND, 6, 6, 0),
                               I(INT_BINARY_CONST, 1, 1, 0, 2), I(JUMP, 0, 0, 0, 4), I(RETURN, 6)},
                              7}});
  EXPECT_EQ(runAllWays(held, {}, "held").text, versions + "]");
}

// length (split text sep), the count into the split's own register, and
// forms that must still make the parts.
TEST(StringSplits, PartsThatAreOnlyCountedAreNeverMade) {
  struct Case {
    const char* name;
    Constant text;
    Constant separator;
    std::string expected;
  };
  const Case cases[] = {
      {"empty parts at both ends and between", KS("-a-b--c-"), KS("-"), "= 6"},
      {"no separator in the text", KS("abc"), KS("-"), "= 1"},
      {"the separator is the text", KS("ab"), KS("ab"), "= 2"},
      {"empty text", KS(""), KS("x"), "= 1"},
      {"occurrences do not overlap", KS("aaaaa"), KS("aa"), "= 3"},
      {"a two-byte separator", KS("x\u00e9y\u00e9"), KS("\u00e9"), "= 3"},
      {"empty separator: one part a character", KS("h\u00e9!"), KS(""), "= 3"},
      {"text is not a String", K(7), KS("-"), "! t.tvn:3:1: split expects a String and separator"},
      {"separator is not a String", KS("a-b"), K(7), "! t.tvn:3:1: split expects a String and separator"},
  };
  for (const Case& c : cases) {
    Module counted = assemble({c.text, c.separator}, {{{loadText(1, 0), loadText(2, 1), I(STRING_SPLIT, 1, 1, 2),
                                                        I(LENGTH, 1, 1), I(RETURN, 1)}}});
    EXPECT_EQ(runAllWays(counted, {}, c.name).text, c.expected) << c.name;
  }
  sweepBudgets(assemble({KS("-a-b--c-"), KS("-")}, {{{loadText(1, 0), loadText(2, 1), I(STRING_SPLIT, 1, 1, 2),
                                                      I(LENGTH, 1, 1), I(RETURN, 1)}}}),
               "counted");
  // The parts are still wanted: the LENGTH writes another register, or
  // counts another value (the text: 3 characters, 2 parts).
  const std::vector<Constant> k{KS("a-b"), KS("-")};
  Module kept = assemble(k, {{{loadText(1, 0), loadText(2, 1), I(STRING_SPLIT, 3, 1, 2), I(LENGTH, 4, 3), I(RETURN, 3)}}});
  EXPECT_EQ(runAllWays(kept, {}, "kept").text, "= [\"a\" \"b\"]");
  Module other = assemble(k, {{{loadText(1, 0), loadText(2, 1), I(STRING_SPLIT, 3, 1, 2), I(LENGTH, 3, 1), I(RETURN, 3)}}});
  EXPECT_EQ(runAllWays(other, {}, "length of the text").text, "= 3");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
