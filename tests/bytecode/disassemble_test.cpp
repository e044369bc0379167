/*
 * Compares the disassembler's text with expected listings, character by character. Whole modules
 * go through Disassemble, which returns either the listing or an error; the operand table calls
 * instructionOperands directly, so its instructions need no module around them. The last test
 * pairs a valid module with a broken one and shows that the broken one yields the validator's
 * message and no text.
 */
#include <gtest/gtest.h>

#include "bytecode/disassemble.h"
#include "bytecode/module_fixtures.h"

namespace tavrine::bytecode {
namespace {

using testing::ins;
using testing::workedExample;
using O = Opcode;

TEST(Disassemble, WorkedExample) {
  auto text = Disassemble(workedExample());
  ASSERT_TRUE(text) << text.error().message;
  // The mnemonic column is padded to 14 characters, so RETURN is followed by eight blanks. The
  // path of the function stands before the line and column of an instruction.
  EXPECT_EQ(*text,
            "TVNC 1.64 flags=0x00000000 entry=0\n"
            "constants 1\n"
            "  [0] int 7\n"
            "functions 1\n"
            "  fn[0] $entry params=0 registers=1 source=\"main.tvn\" result=Int\n"
            "    0000 LOAD_CONST    r0, const[0] ; main.tvn:1:1\n"
            "    0001 RETURN        r0 ; main.tvn:1:1\n");
}

TEST(Disassemble, HeaderApplicationConstantsAndFunctionLines) {
  Module m = workedExample();
  // The floats sit on both sides of the switch to exponent form: 100000 stays plain, 1000000
  // becomes 1e+06 and 0.00001 becomes 1e-05. Negative zero keeps its sign, and the newline in the
  // string is printed as an escape.
  m.Constants = {Constant::nil(), Constant::boolean(false), Constant::floating(1000000), Constant::floating(100000),
                 Constant::floating(0.00001), Constant::floating(-0.0), Constant::string("a\nb"), Constant::integer(-3)};
  // With no path the source field is left out of the function line, yet the locations still print,
  // as :1:1.
  m.Functions[0].SourcePath.clear();
  m.Functions[0].Name = "main::with blank";
  // Points at the last of the eight constants, -3.
  m.Functions[0].Code[0].Imm = 7;
  // simpleFunction sets no locations, so this function's instruction lines end after the operands.
  Function g = testing::simpleFunction("main::g", 2, true);
  g.SourcePath = "lib/g.tvn";
  g.ParameterTypes = {"Int", "Vector<String>"};
  m.Functions.push_back(g);
  Application a;
  a.Name = "my \"app\"";
  a.Surface = "gui";
  a.Init = 0;
  a.Update = 1;
  a.View = 0;
  m.Functions[0].Parameters = 0;
  // The module gets its own copy here, so the later changes go through m.Application.
  m.Application = a;
  // gui: view needs one parameter and update two, all synchronous.
  Function view = testing::simpleFunction("main::view", 1);
  m.Functions.push_back(view);
  // Function 0 takes no parameters and could not serve as a gui view, so index 2 replaces the 0
  // set above.
  m.Application->View = 2;
  // An async update would be refused by validation, and Disassemble would then give no text.
  m.Functions[1].Async = false;
  m.Functions[1].Name = "main::update";
  auto text = Disassemble(m);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text,
            "TVNC 1.64 flags=0x00000000 entry=0\n"
            "application \"my \\\"app\\\"\" surface=gui init=0 update=1 view=2 start=none main=none capabilities=\n"
            "constants 8\n"
            "  [0] nil\n"
            "  [1] bool false\n"
            "  [2] float 1e+06\n"
            "  [3] float 100000\n"
            "  [4] float 1e-05\n"
            "  [5] float -0\n"
            "  [6] string \"a\\nb\"\n"
            "  [7] int -3\n"
            "functions 3\n"
            "  fn[0] main::with blank params=0 registers=1 result=Int\n"
            "    0000 LOAD_CONST    r0, const[7] ; :1:1\n"
            "    0001 RETURN        r0 ; :1:1\n"
            "  fn[1] main::update params=2 registers=2 source=\"lib/g.tvn\" types=[Int,Vector<String>]\n"
            "    0000 RETURN        r0\n"
            "  fn[2] main::view params=1 registers=1\n"
            "    0000 RETURN        r0\n");
}

TEST(Disassemble, OperandTexts) {
  struct Case {
    Instruction in;
    std::string text;
  };
  // Fields are given as A, B, C and immediate, and the text often reorders them.
  // PackTerminalDraw(Cursor, 5, 6) holds color 5 and content 6 and prints the content first: r6,
  // r5. In 0x0102 the high byte is a depth of 1 and the low byte tag 2, giving Vector<Int>; 0x02FF
  // is depth 2 over the any-element mark 255. For INT_RETURN, -1 means that the right operand is
  // register B, while 3 names a constant and B is not printed.
  const Case cases[] = {
      {ins(O::MOVE, 1, 2), "r1, r2"},
      {ins(O::LOAD_FUNCTION, 1, 0, 0, 3), "r1, fn[3]"},
      {ins(O::CALL, 1, 2, 3, 4), "r1, r2, r3, 4"},
      {ins(O::JUMP, 0, 0, 0, 12), "0012"},
      {ins(O::JUMP_FALSE, 5, 0, 0, 3), "r5, 0003"},
      {ins(O::ADD_INT, 1, 2, 3), "r1, r2, r3"},
      {ins(O::MAKE_VECTOR, 1, 2, 0, 3), "r1, r2, 3"},
      {ins(O::DICT_ASSOC, 1, 2, 3, 4), "r1, r2, r3, r4"},
      {ins(O::MAKE_CLOSURE, 1, 2, 3, 4), "r1, fn[4], r2, 3"},
      {ins(O::LOAD_CAPTURE, 1, 0, 0, 7), "r1, capture[7]"},
      {ins(O::INTRINSIC, 1, 2, 3, 4), "r1, const[4], r2, 3"},
      {ins(O::MAKE_TERMINAL_DRAW, 1, 2, 3, PackTerminalDraw(TerminalDrawKind::Cursor, 5, 6)), "r1, cursor, r2, r3, r6, r5"},
      {ins(O::MAKE_TERMINAL_DRAW, 1, 2, 3, PackTerminalDraw(TerminalDrawKind::Glyph, 5, 6)), "r1, glyph, r2, r3, r6, r5"},
      {ins(O::MAKE_TERMINAL_DRAW, 1, 2, 3, 0), "r1, text, r2, r3, r0, r0"},
      {ins(O::MAKE_VIEW, 1, 2, 3, 4), "r1, r2, r3, const[4]"},
      {ins(O::INT_BINARY_CONST, 1, 2, 8, 4), "r1, not-equal, r2, const[4]"},
      {ins(O::INT_COMPARE_JUMP_FALSE, 1, 2, 7, 9), "less-equal, r1, r2, 0009"},
      {ins(O::TAIL_CALL_DIRECT, 1, 2, 0, 3), "fn[3], r1, 2"},
      {ins(O::INT_REMAINDER_PREDICATE_CONST, 1, 2, 1, 3), "r1, nonzero, r2, const[3]"},
      {ins(O::INT_REMAINDER_PREDICATE_CONST, 1, 2, 0, 3), "r1, zero, r2, const[3]"},
      {ins(O::INT_RETURN, 1, 2, 4, -1), "remainder, r1, r2"},
      {ins(O::INT_RETURN, 1, 2, 10, 3), "remainder-nonzero, r1, const[3]"},
      {ins(O::TAIL_CALL_DIRECT_3, 1, 2, 3, 4), "fn[4], r1, r2, r3"},
      {ins(O::INT_ADD_REMAINDER_TAIL_SELF_3, 1, 2, 3, PackIntAddRemainderTailSelf3(5, 6)), "(r1 + r2) % const[5], r3, r6"},
      {ins(O::COMPARE_FLOAT_INT, 1, 2, 3, 1), "r1, r2, r3, less"},
      {ins(O::BOX_DYNAMIC, 1, 2, 0, 12), "r1, r2, Terminal"},
      {ins(O::UNBOX_VECTOR_DYNAMIC, 1, 2, 0, 0x0102), "r1, r2, elements=Vector<Int>"},
      {ins(O::BOX_VECTOR_DYNAMIC, 1, 2, 0, 0x02FF), "r1, r2, elements=Vector<Vector<Dynamic>>"},
      {ins(O::BOX_VECTOR_DYNAMIC, 1, 2, 0, 4), "r1, r2, elements=String"},
      {ins(O::DYNAMIC_GET, 1, 2, 3, 1), "r1, r2, r3, key-mode=1"},
      {ins(O::CALL_DIRECT, 1, 2, 3, 4), "r1, fn[4], r2, 3"},
      {ins(O::MAKE_TASK, 1, 2, 3, 4), "r1, r2, r3, 4"},
      {ins(O::MAKE_HOST_TASK, 1, 2, 3, 4), "r1, const[4], r2, 3"},
      {ins(O::AWAIT, 1, 2), "r1, r2"},
  };
  for (const auto& c : cases) EXPECT_EQ(instructionOperands(c.in), c.text) << String(c.in.Op);
}

TEST(Disassemble, LongNamePrintedWholeAndInvalidModuleGivesNoText) {
  Module m = testing::withCode({}, 4);
  m.Constants = {Constant::integer(3)};
  // The self tail call is accepted only in a function of three parameters, and its divisor,
  // constant 0, must be a nonzero Int.
  m.Functions[0].Parameters = 3;
  m.Functions[0].Code.insert(m.Functions[0].Code.begin(),
                             ins(O::INT_ADD_REMAINDER_TAIL_SELF_3, 0, 1, 2, PackIntAddRemainderTailSelf3(0, 1)));
  auto text = Disassemble(m);
  ASSERT_TRUE(text) << text.error().message;
  // The name is longer than the mnemonic column, so it is followed by a single blank instead of
  // being cut.
  EXPECT_NE(text->find("    0000 INT_ADD_REMAINDER_TAIL_SELF_3 (r0 + r1) % const[0], r2, r1\n"), std::string::npos);

  // The code has two instructions, so 0 and 1 are the targets in range.
  m.Functions[0].Code[0] = ins(O::JUMP, 0, 0, 0, 5);
  auto bad = Disassemble(m);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "function main::f instruction 0: jump target index 5 is out of range");
}

}  // namespace
}  // namespace tavrine::bytecode
