// Tables of one-function programs per instruction family: each case loads
// its operands from constants, runs one instruction and returns register 0,
// and states the value or error and the instruction count. Every case also
// runs prepared, and twice in a view run (the executor's arena and its
// caches), which must change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "bytecode/vm/assembler.h"
#include "value/plain.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// A row is a whole program in short form. Both strings are bare pointers, so whatever they point
// to has to live until runTable returns; literals do, and a text built at run time needs a named
// std::string beside the table, as in LongParts.
struct Case {
  const char* name;
  // Constant i is loaded into register i + 1, so an operation names its operands from 1 upwards.
  // The register number is cast to uint8_t, which limits a row to 255 constants.
  std::vector<Constant> constants;  // loaded into r1, r2, ... in order
  Instruction op;                   // runs after the loads; its result is r0
  // Text starting with "! " is an error message without its position, which runTable adds. Other
  // text is the printed value, so a String result carries its own quotes and escapes.
  const char* expected;
  // Instructions run: the loads, the operation and the return (an error
  // stops at the operation).
};

Module program(const Case& c) {
  std::vector<Instruction> code;
  // Register 0 is left out of the loads, so a value returned from it can only come from the
  // operation. A row without constants runs just the operation and the return.
  for (size_t i = 0; i < c.constants.size(); ++i)
    code.push_back(I(LOAD_CONST, static_cast<uint8_t>(i + 1), 0, 0, static_cast<int32_t>(i)));
  // The operation has to follow the loads directly: runTable computes the line of an error as the
  // number of constants plus one.
  code.push_back(c.op);
  code.push_back(I(RETURN, 0));
  // Room for the result and every load.
  return assemble(c.constants, {{code, static_cast<uint16_t>(std::max<size_t>(8, c.constants.size() + 1))}});
}

// Only the plain run is held against the table. The prepared and view runs are held against the
// plain one, so a failure tells whether the result itself is wrong or the ways of running
// disagree. EXPECT is used throughout, so one bad row does not hide the later ones.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Module m = program(c);
    // The reference run. Its text carries a "= " or "! " prefix, which is why the expected text is
    // completed below before the two are compared.
    Outcome plain = run(m);
    std::string expected = c.expected;
    // Errors are reported at the operation: line loads + 1, column 1.
    if (expected.starts_with("! "))
      expected = "! t.tvn:" + std::to_string(c.constants.size() + 1) + ":1: " + expected.substr(2);
    else
      expected = "= " + expected;
    EXPECT_EQ(plain.text, expected) << c.name;
    // A failing operation is counted although it gives no result, and the return after it is not
    // reached. "add" costs 2 loads + 2 = 4, "add overflow" 2 + 1 = 3. An Error(...) value from a
    // TRY_ conversion is an ordinary result and counts like one.
    uint64_t count = c.constants.size() + (c.expected[0] == '!' ? 1 : 2);
    EXPECT_EQ(plain.count, count) << c.name;
    // The third argument asks for the prepared form. Comparing the count as well as the text means
    // that preparation may not change what a program costs against its instruction budget.
    Outcome prepared = run(m, {}, true);
    EXPECT_EQ(prepared.text, plain.text) << c.name << " (prepared)";
    EXPECT_EQ(prepared.count, plain.count) << c.name << " (prepared)";
    // With the view arena's caches, first render and re-render alike.
    for (const Outcome& o : runRendering(m, true)) {
      // Both renders are checked in the same loop, so a value that was cached by the first and
      // then changed would show up in the second.
      EXPECT_EQ(o.text, plain.text) << c.name << " (view arena)";
      EXPECT_EQ(o.count, plain.count) << c.name << " (view arena)";
    }
  }
}

// The lowest Int has no positive counterpart: dividing it by -1 would give 2 to the 63, one more
// than kTableMax. Rows built on it catch a check that negates first.
constexpr int64_t kTableMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kTableMax = std::numeric_limits<int64_t>::max();

// Division truncates towards zero and the remainder takes the dividend's sign, so that quotient *
// divisor + remainder gives back the dividend: for -7 and 2, -3 * 2 + -1 = -7.
TEST(Scalars, IntArithmetic) {
  // The lowest Int with divisor -1 is an overflow for division but 0 for the remainder. C++ leaves
  // both undefined, so an implementation has to handle the pair before it reaches the machine
  // operation. A zero divisor gives the same message for both.
  runTable({
      {"add", {K(2), K(3)}, I(ADD_INT, 0, 1, 2), "5"},
      {"add overflow", {K(kTableMax), K(1)}, I(ADD_INT, 0, 1, 2), "! Int arithmetic overflow"},
      {"subtract overflow", {K(kTableMin), K(1)}, I(SUBTRACT_INT, 0, 1, 2), "! Int arithmetic overflow"},
      {"multiply min by 1", {K(kTableMin), K(1)}, I(MULTIPLY_INT, 0, 1, 2), "-9223372036854775808"},
      {"multiply min by -1", {K(kTableMin), K(-1)}, I(MULTIPLY_INT, 0, 1, 2), "! Int arithmetic overflow"},
      {"divide truncates", {K(-7), K(2)}, I(DIVIDE_INT, 0, 1, 2), "-3"},
      {"remainder sign of dividend", {K(-7), K(2)}, I(REMAINDER_INT, 0, 1, 2), "-1"},
      {"remainder negative divisor", {K(7), K(-2)}, I(REMAINDER_INT, 0, 1, 2), "1"},
      {"divide min by -1", {K(kTableMin), K(-1)}, I(DIVIDE_INT, 0, 1, 2), "! Int arithmetic overflow"},
      {"remainder min by -1", {K(kTableMin), K(-1)}, I(REMAINDER_INT, 0, 1, 2), "0"},
      {"divide by zero", {K(1), K(0)}, I(DIVIDE_INT, 0, 1, 2), "! cannot divide by zero"},
      {"remainder by zero", {K(1), K(0)}, I(REMAINDER_INT, 0, 1, 2), "! cannot divide by zero"},
      {"less", {K(1), K(2)}, I(LESS_INT, 0, 1, 2), "true"},
      {"less-equal", {K(2), K(2)}, I(LESS_EQUAL_INT, 0, 1, 2), "true"},
      {"equal", {K(2), K(3)}, I(EQUAL_INT, 0, 1, 2), "false"},
      {"float operand", {K(1), KF(1)}, I(ADD_INT, 0, 1, 2), "! ADD_INT operands must be Int"},
      {"not bool", {K(3)}, I(NOT_BOOL, 0, 1), "! r1 is not Bool"},
      {"not", {KB(false)}, I(NOT_BOOL, 0, 1), "true"},
  });
}

// The NUMBER operations accept Int and Float mixed and keep Int rules while both operands are Int:
// 7 divided by -2 is -3, and overflow is an error instead of a change to Float. The INT and FLOAT
// operations reject the other type.
TEST(Scalars, NumberAndFloat) {
  // Two to the 53, above which a double no longer holds every integer. 9007199254740993 is one
  // more and lies halfway between two doubles; converting it rounds to the even one, which is this
  // value again.
  const double two53 = 9007199254740992.0;
  // Mixed comparisons must be exact. After rounding, 9007199254740993 would equal two53, and the
  // highest Int would equal 2 to the 63 instead of being below it. In the COMPARE rows the last
  // integer selects the relation: 1 is less, 2 is less-or-equal. A Float zero of either sign is
  // refused as a divisor, so no infinity arises that way.
  runTable({
      {"int plus float", {K(1), KF(0.5)}, I(ADD_NUMBER, 0, 1, 2), "1.5"},
      {"two ints stay Int", {K(1), K(2)}, I(ADD_NUMBER, 0, 1, 2), "3"},
      {"int overflow", {K(kTableMax), K(1)}, I(ADD_NUMBER, 0, 1, 2), "! Int arithmetic overflow"},
      {"int divide by zero", {K(1), K(0)}, I(DIVIDE_NUMBER, 0, 1, 2), "! cannot divide by zero"},
      {"float divide by -0", {KF(1), KF(-0.0)}, I(DIVIDE_NUMBER, 0, 1, 2), "! cannot divide by zero"},
      {"number type", {KS("a"), K(1)}, I(SUBTRACT_NUMBER, 0, 1, 2), "! SUBTRACT_NUMBER operands must be Number"},
      {"exact equal", {K(9007199254740993), KF(two53)}, I(EQUAL_NUMBER, 0, 1, 2), "false"},
      {"exact less", {K(9007199254740993), KF(two53)}, I(LESS_NUMBER, 0, 1, 2), "false"},
      {"exact less reversed", {KF(two53), K(9007199254740993)}, I(LESS_NUMBER, 0, 1, 2), "true"},
      {"float overflow", {KF(1e200), KF(1e200)}, I(MULTIPLY_FLOAT, 0, 1, 2), "! numeric result is not finite"},
      {"float type", {K(1), KF(1)}, I(ADD_FLOAT, 0, 1, 2), "! ADD_FLOAT operands must be Float"},
      {"float zero equal", {KF(0.0), KF(-0.0)}, I(EQUAL_FLOAT, 0, 1, 2), "true"},
      {"float divide zero", {KF(1), KF(0)}, I(DIVIDE_FLOAT, 0, 1, 2), "! cannot divide by zero"},
      {"mixed less", {KF(2.5), K(3)}, I(COMPARE_FLOAT_INT, 0, 1, 2, 1), "true"},
      {"mixed types", {K(3), K(3)}, I(COMPARE_INT_FLOAT, 0, 1, 2, 0), "! COMPARE_INT_FLOAT operands have incorrect types"},
      {"int to float", {K(3)}, I(INT_TO_FLOAT, 0, 1), "3"},
      {"int to float type", {KF(3)}, I(INT_TO_FLOAT, 0, 1), "! int-to-float source must be Int"},
      {"int to float ties to even", {K(9007199254740993)}, I(INT_TO_FLOAT, 0, 1), "9.007199254740992e+15"},
      {"number divide of ints truncates", {K(7), K(-2)}, I(DIVIDE_NUMBER, 0, 1, 2), "-3"},
      {"number divide min by -1", {K(kTableMin), K(-1)}, I(DIVIDE_NUMBER, 0, 1, 2), "! Int arithmetic overflow"},
      {"number multiply overflow", {K(kTableMax), K(2)}, I(MULTIPLY_NUMBER, 0, 1, 2), "! Int arithmetic overflow"},
      {"number float not finite", {KF(1e308), K(10)}, I(MULTIPLY_NUMBER, 0, 1, 2), "! numeric result is not finite"},
      {"number less-equal mixed", {K(2), KF(2.0)}, I(LESS_EQUAL_NUMBER, 0, 1, 2), "true"},
      {"number bool operand", {KB(true), K(1)}, I(LESS_NUMBER, 0, 1, 2), "! LESS_NUMBER operands must be Number"},
      {"number int divide by float zero", {K(1), KF(0.0)}, I(DIVIDE_NUMBER, 0, 1, 2), "! cannot divide by zero"},
      {"float subtract not finite", {KF(-1e308), KF(1e308)}, I(SUBTRACT_FLOAT, 0, 1, 2), "! numeric result is not finite"},
      // Every Float operation's finiteness test, at the edge: the largest
      // double passes, one rounding step beyond it does not.
      {"float add not finite", {KF(1e308), KF(1e308)}, I(ADD_FLOAT, 0, 1, 2), "! numeric result is not finite"},
      {"float divide not finite", {KF(1e300), KF(1e-300)}, I(DIVIDE_FLOAT, 0, 1, 2), "! numeric result is not finite"},
      {"float largest stays finite", {KF(std::numeric_limits<double>::max()), KF(1)}, I(MULTIPLY_FLOAT, 0, 1, 2),
       "1.7976931348623157e+308"},
      {"float largest doubled", {KF(std::numeric_limits<double>::max()), KF(2)}, I(MULTIPLY_FLOAT, 0, 1, 2),
       "! numeric result is not finite"},
      {"float less type", {KF(1), K(1)}, I(LESS_FLOAT, 0, 1, 2), "! LESS_FLOAT operands must be Float"},
      {"float less-equal", {KF(-0.0), KF(0.0)}, I(LESS_EQUAL_FLOAT, 0, 1, 2), "true"},
      {"mixed less-equal", {K(3), KF(3.0)}, I(COMPARE_INT_FLOAT, 0, 1, 2, 2), "true"},
      {"mixed max below two to the 63", {K(kTableMax), KF(9223372036854775808.0)}, I(COMPARE_INT_FLOAT, 0, 1, 2, 1), "true"},
      {"mixed fraction above", {KF(2.5), K(2)}, I(COMPARE_FLOAT_INT, 0, 1, 2, 1), "false"},
      {"mixed float int types", {KF(2.5), KF(2)}, I(COMPARE_FLOAT_INT, 0, 1, 2, 1),
       "! COMPARE_FLOAT_INT operands have incorrect types"},
  });
}

// A NaN only reaches a run from outside (a host or a native).
TEST(Scalars, NaNFromOutside) {
  // The NaN arrives as the single parameter in r0. Registers 2 to 4 receive three comparisons with
  // it, r5 collects them in a vector, and the conversion in the sixth instruction is meant to
  // fail.
  Module m = assemble({K(1)}, {{{I(LOAD_CONST, 1, 0, 0, 0), I(LESS_EQUAL_NUMBER, 2, 0, 1),
                                 I(COMPARE_FLOAT_INT, 3, 0, 1, 2), I(EQUAL_VALUE, 4, 0, 0), I(MAKE_VECTOR, 5, 2, 0, 3),
                                 I(CONVERT_FLOAT, 6, 0), I(RETURN, 5)},
                                8, 1}});
  // The executor is built directly here instead of through run, because the function has to be
  // called with an argument that no constant of the table supplies.
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex);
  EXPECT_EQ(resultText((*ex)->executeFunction(0, {value::Value::floating(std::nan(""))})),
            "! t.tvn:6:1: cannot convert non-finite Float");
  m.Functions[0].Code[5] = I(MOVE, 6, 0);
  // Built after the edit, so the changed code goes through validatedExecutor as well.
  auto ex2 = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex2);
  // A less-or-equal written as "not greater" would give true for NaN, and an equality that first
  // compares the operands for identity would call r0 equal to itself. Three times false rules out
  // both.
  EXPECT_EQ(resultText((*ex2)->executeFunction(0, {value::Value::floating(std::nan(""))})),
            "= [false false false]");
}

// Covers three groups: conversions that fail the run, the TRY_ forms that return the same message
// inside an Error value, and equality, where Int 1 equals Float 1.0 but neither nil nor a Bool
// equals a value of another type.
TEST(Scalars, ConversionsAndEquality) {
  // Text may have white space around it and a leading sign, but no underscore, hex prefix, "nan"
  // or "Infinity". The range is not symmetric: -9223372036854775808 converts from text and from
  // Float, while 9223372036854775808 fits neither way. 1e400 has valid syntax and is still
  // refused, as its value is beyond the largest double.
  runTable({
      {"int of padded string", {KS(" 42 ")}, I(CONVERT_INT, 0, 1), "42"},
      {"int of underscore", {KS("4_2")}, I(CONVERT_INT, 0, 1), "! cannot convert String to Int"},
      {"int of hex", {KS("0x10")}, I(CONVERT_INT, 0, 1), "! cannot convert String to Int"},
      {"int of empty", {KS("")}, I(CONVERT_INT, 0, 1), "! cannot convert String to Int"},
      {"int of float", {KF(-2.9)}, I(CONVERT_INT, 0, 1), "-2"},
      {"int of huge float", {KF(9.3e18)}, I(CONVERT_INT, 0, 1), "! cannot convert Float to Int"},
      {"int of bool", {KB(true)}, I(CONVERT_INT, 0, 1), "! int expects one Int, Float, or String value"},
      {"float of .5", {KS(".5")}, I(CONVERT_FLOAT, 0, 1), "0.5"},
      {"float of 5.", {KS("5.")}, I(CONVERT_FLOAT, 0, 1), "5"},
      {"float of 1E+3", {KS("1E+3")}, I(CONVERT_FLOAT, 0, 1), "1000"},
      {"float of 1e", {KS("1e")}, I(CONVERT_FLOAT, 0, 1), "! cannot convert String to Float"},
      {"float of point", {KS(".")}, I(CONVERT_FLOAT, 0, 1), "! cannot convert String to Float"},
      {"float of Infinity", {KS("Infinity")}, I(CONVERT_FLOAT, 0, 1), "! cannot convert String to Float"},
      {"float of 1e400", {KS("1e400")}, I(CONVERT_FLOAT, 0, 1), "! cannot convert String to Float"},
      {"try int error", {KS("abc")}, I(TRY_CONVERT_INT, 0, 1), "Error(\"cannot convert String to Int\")"},
      {"try float ok", {K(2)}, I(TRY_CONVERT_FLOAT, 0, 1), "Ok(2)"},
      {"float to int type", {K(2)}, I(FLOAT_TO_INT, 0, 1), "! float-to-int source must be Float"},
      {"string to int type", {K(2)}, I(STRING_TO_INT, 0, 1), "! string-to-int source must be String"},
      {"string to int", {KS("-12")}, I(STRING_TO_INT, 0, 1), "-12"},
      {"int equals float", {K(1), KF(1.0)}, I(EQUAL_VALUE, 0, 1, 2), "true"},
      {"nil is not empty string", {Constant::nil(), KS("")}, I(EQUAL_VALUE, 0, 1, 2), "false"},
      {"is nil", {Constant::nil()}, I(IS_NIL, 0, 1), "true"},
      {"empty string is not nil", {KS("")}, I(IS_NIL, 0, 1), "false"},
      {"false is not nil", {KB(false)}, I(DYNAMIC_IS_NIL, 0, 1), "false"},
      {"int of plus sign", {KS("+7")}, I(CONVERT_INT, 0, 1), "7"},
      {"int of a sign alone", {KS("-")}, I(CONVERT_INT, 0, 1), "! cannot convert String to Int"},
      {"int of two to the 63", {KS("9223372036854775808")}, I(CONVERT_INT, 0, 1), "! cannot convert String to Int"},
      {"int of min text", {KS("-9223372036854775808")}, I(STRING_TO_INT, 0, 1), "-9223372036854775808"},
      {"string to int of text", {KS("abc")}, I(STRING_TO_INT, 0, 1), "! cannot convert String to Int"},
      {"float to int truncates", {KF(-2.9)}, I(FLOAT_TO_INT, 0, 1), "-2"},
      {"float to int of min", {KF(-9223372036854775808.0)}, I(FLOAT_TO_INT, 0, 1), "-9223372036854775808"},
      {"float to int of two to the 63", {KF(9223372036854775808.0)}, I(FLOAT_TO_INT, 0, 1),
       "! cannot convert Float to Int"},
      {"float of padded text", {KS(" 2.5\n")}, I(CONVERT_FLOAT, 0, 1), "2.5"},
      {"float of underscore", {KS("1_0")}, I(CONVERT_FLOAT, 0, 1), "! cannot convert String to Float"},
      {"float of hex", {KS("0x1p3")}, I(CONVERT_FLOAT, 0, 1), "! cannot convert String to Float"},
      {"float of nan", {KS("nan")}, I(CONVERT_FLOAT, 0, 1), "! cannot convert String to Float"},
      {"float of bool", {KB(true)}, I(CONVERT_FLOAT, 0, 1), "! float expects one Int, Float, or String value"},
      {"try float error", {KS("1e400")}, I(TRY_CONVERT_FLOAT, 0, 1), "Error(\"cannot convert String to Float\")"},
      {"try int of float", {KF(2.5)}, I(TRY_CONVERT_INT, 0, 1), "Ok(2)"},
      {"try int of nil", {Constant::nil()}, I(TRY_CONVERT_INT, 0, 1),
       "Error(\"int expects one Int, Float, or String value\")"},
      {"bools equal", {KB(true), KB(true)}, I(EQUAL_VALUE, 0, 1, 2), "true"},
      {"bool is not int", {KB(true), K(1)}, I(EQUAL_VALUE, 0, 1, 2), "false"},
      {"int is not bool", {K(1), KB(true)}, I(EQUAL_VALUE, 0, 1, 2), "false"},
      {"strings by bytes", {KS("a"), KS("a")}, I(DYNAMIC_EQUAL, 0, 1, 2), "true"},
      {"string is not nil", {KS(""), Constant::nil()}, I(EQUAL_VALUE, 0, 1, 2), "false"},
      {"nils equal", {Constant::nil(), Constant::nil()}, I(EQUAL_VALUE, 0, 1, 2), "true"},
  });
}

// The Float rows pin where the printed form changes: 123456 and 0.0001 are written out, 1000000
// and 0.00001 take an exponent. Positions in text are counted in characters, so slicing "héllo"
// from 1 to 3 gives "él" although é takes two bytes.
TEST(Strings, Instructions) {
  // CONCAT_STRING takes a first register and a count, so twenty pieces fill r1 to r20 and a count
  // of 0 reads none. Slice checks its bounds before the type of the value: Int 5 with bounds 3 and
  // 1 reports the bounds, with 0 and 1 the type. The trim row with \xc2\xa0 and \xc2\x85 needs
  // white space to be recognised as whole characters, not as single bytes.
  runTable({
      {"stringify 1e6", {KF(1000000.0)}, I(STRINGIFY, 0, 1), "\"1e+06\""},
      {"stringify 123456", {KF(123456.0)}, I(STRINGIFY, 0, 1), "\"123456\""},
      {"stringify 1e-05", {KF(0.00001)}, I(STRINGIFY, 0, 1), "\"1e-05\""},
      {"stringify 0.0001", {KF(0.0001)}, I(STRINGIFY, 0, 1), "\"0.0001\""},
      {"stringify int", {K(-12)}, I(STRINGIFY, 0, 1), "\"-12\""},
      {"stringify nil", {Constant::nil()}, I(STRINGIFY, 0, 1), "\"nil\""},
      {"concat", {KS("ab"), KS("c")}, I(CONCAT_STRING, 0, 1, 0, 2), "\"abc\""},
      {"concat none", {}, I(CONCAT_STRING, 0, 1, 0, 0), "\"\""},
      // More pieces than the instruction keeps on its stack.
      {"concat of twenty",
       {KS("a"), KS("b"), KS("c"), KS("d"), KS("e"), KS("f"), KS("g"), KS("h"), KS("i"), KS("j"),
        KS("k"), KS("l"), KS("m"), KS("n"), KS("o"), KS("p"), KS("q"), KS("r"), KS("s"), KS("t")},
       I(CONCAT_STRING, 0, 1, 0, 20), "\"abcdefghijklmnopqrst\""},
      {"stringify the lowest Int", {K(kTableMin)}, I(STRINGIFY, 0, 1), "\"-9223372036854775808\""},
      {"concat type", {KS("a"), K(1)}, I(CONCAT_STRING, 0, 1, 0, 2), "! concat expects String values"},
      {"contains empty", {KS("abc"), KS("")}, I(STRING_CONTAINS, 0, 1, 2), "true"},
      {"contains type", {KS("abc"), K(1)}, I(STRING_CONTAINS, 0, 1, 2), "! contains? expects two String values"},
      {"trim", {KS("\t x \n")}, I(STRING_TRIM, 0, 1), "\"x\""},
      {"trim nbsp", {KS("\xc2\xa0x\xc2\x85")}, I(STRING_TRIM, 0, 1), "\"x\""},
      {"upper", {KS("héllo")}, I(STRING_UPPER, 0, 1), "\"HÉLLO\""},
      {"lower type", {K(1)}, I(STRING_LOWER, 0, 1), "! lower expects one String"},
      {"replace", {KS("a-b-c"), KS("-"), KS("+")}, I(STRING_REPLACE, 0, 1, 2, 3), "\"a+b+c\""},
      {"replace empty part", {KS("ab"), KS(""), KS(".")}, I(STRING_REPLACE, 0, 1, 2, 3), "\".a.b.\""},
      {"replace type", {KS("ab"), KS(""), K(1)}, I(STRING_REPLACE, 0, 1, 2, 3), "! replace expects three String values"},
      {"split keeps empty parts", {KS("a,,b"), KS(",")}, I(STRING_SPLIT, 0, 1, 2), "[\"a\" \"\" \"b\"]"},
      {"split empty text", {KS(""), KS(",")}, I(STRING_SPLIT, 0, 1, 2), "[\"\"]"},
      {"split empty separator", {KS("hé"), KS("")}, I(STRING_SPLIT, 0, 1, 2), "[\"h\" \"é\"]"},
      {"split type", {KS("a"), K(1)}, I(STRING_SPLIT, 0, 1, 2), "! split expects a String and separator"},
      {"slice by characters", {KS("héllo"), K(1), K(3)}, I(STRING_SLICE, 0, 1, 2, 3), "\"él\""},
      {"slice clamps", {KS("abc"), K(2), K(10)}, I(STRING_SLICE, 0, 1, 2, 3), "\"c\""},
      {"slice bounds first", {K(5), K(3), K(1)}, I(STRING_SLICE, 0, 1, 2, 3),
       "! slice bounds must be non-negative Int values with end after start"},
      {"slice type", {K(5), K(0), K(1)}, I(STRING_SLICE, 0, 1, 2, 3), "! string slice expects a String"},
      {"slice empty", {KS("abcd"), K(5), K(5)}, I(STRING_SLICE, 0, 1, 2, 3), "\"\""},
      {"concat of empty strings", {KS(""), KS("")}, I(CONCAT_STRING, 0, 1, 0, 2), "\"\""},
      {"stringify int min", {K(kTableMin)}, I(STRINGIFY, 0, 1), "\"-9223372036854775808\""},
      {"string equal", {KS("a"), KS("a")}, I(EQUAL_STRING, 0, 1, 2), "true"},
      {"string equal type", {KS("a"), K(1)}, I(EQUAL_STRING, 0, 1, 2), "! string equality expects two String values"},
  });
}

// The remaining edges of the string instructions and of SLICE's string branch.
TEST(Strings, EdgeCases) {
  // Shared by the plain and the dynamic slice rows. It is expected even where the sliced value is
  // a Bool or an Int, which fixes the order of the checks.
  const char* bounds = "! slice bounds must be non-negative Int values with end after start";
  // An empty part matches around every character: "ab" with "x" becomes "xaxbx", empty text
  // becomes "x", and é is not cut between its bytes. Other matches are taken from the left and do
  // not overlap, so "aaa" with "aa" replaced by "b" gives "ba". Splitting empty text gives one
  // empty part for "," but no part for an empty separator.
  runTable({
      {"stringify 2.5", {KF(2.5)}, I(STRINGIFY, 0, 1), "\"2.5\""},
      {"stringify integral float", {KF(3.0)}, I(STRINGIFY, 0, 1), "\"3\""},
      {"stringify negative zero", {KF(-0.0)}, I(STRINGIFY, 0, 1), "\"-0\""},
      {"stringify 1.234567e6", {KF(1234567.0)}, I(STRINGIFY, 0, 1), "\"1.234567e+06\""},
      {"stringify bool", {KB(false)}, I(DYNAMIC_STRINGIFY, 0, 1), "\"false\""},
      {"stringify a string", {KS("a\"b")}, I(DYNAMIC_STRINGIFY, 0, 1), "\"a\\\"b\""},
      {"concat type of the first operand", {K(1), KS("a")}, I(CONCAT_STRING, 0, 1, 0, 2),
       "! concat expects String values"},
      {"contains", {KS("abc"), KS("bc")}, I(STRING_CONTAINS, 0, 1, 2), "true"},
      {"contains missing", {KS("abc"), KS("cb")}, I(STRING_CONTAINS, 0, 1, 2), "false"},
      {"trim type", {K(1)}, I(STRING_TRIM, 0, 1), "! trim expects one String"},
      {"trim of only white space", {KS(" \t\v\f\r\n")}, I(STRING_TRIM, 0, 1), "\"\""},
      {"upper type", {KB(true)}, I(STRING_UPPER, 0, 1), "! upper expects one String"},
      {"upper unchanged", {KS("AB1")}, I(STRING_UPPER, 0, 1), "\"AB1\""},
      {"lower", {KS("ÀB")}, I(STRING_LOWER, 0, 1), "\"àb\""},
      {"replace empty part with x", {KS("ab"), KS(""), KS("x")}, I(STRING_REPLACE, 0, 1, 2, 3), "\"xaxbx\""},
      {"replace empty part of empty text", {KS(""), KS(""), KS("x")}, I(STRING_REPLACE, 0, 1, 2, 3), "\"x\""},
      {"replace empty part by characters", {KS("é"), KS(""), KS("-")}, I(STRING_REPLACE, 0, 1, 2, 3), "\"-é-\""},
      {"replace non-overlapping from the start", {KS("aaa"), KS("aa"), KS("b")}, I(STRING_REPLACE, 0, 1, 2, 3),
       "\"ba\""},
      {"replace without occurrence", {KS("abc"), KS("z"), KS("y")}, I(STRING_REPLACE, 0, 1, 2, 3), "\"abc\""},
      {"replace old part type", {KS("ab"), K(1), KS("x")}, I(STRING_REPLACE, 0, 1, 2, 3),
       "! replace expects three String values"},
      {"split empty text by empty separator", {KS(""), KS("")}, I(STRING_SPLIT, 0, 1, 2), "[]"},
      {"split separator longer than text", {KS("a"), KS("abc")}, I(STRING_SPLIT, 0, 1, 2), "[\"a\"]"},
      {"split empty ends", {KS(",a,"), KS(",")}, I(STRING_SPLIT, 0, 1, 2), "[\"\" \"a\" \"\"]"},
      {"split text type", {K(1), KS(",")}, I(STRING_SPLIT, 0, 1, 2), "! split expects a String and separator"},
      {"slice one accented character", {KS("héllo"), K(1), K(2)}, I(STRING_SLICE, 0, 1, 2, 3), "\"é\""},
      {"slice clamps the end", {KS("abcd"), K(2), K(10)}, I(STRING_SLICE, 0, 1, 2, 3), "\"cd\""},
      {"slice negative start", {KS("abc"), K(-1), K(2)}, I(STRING_SLICE, 0, 1, 2, 3), bounds},
      {"slice end before start of a non-string", {KB(true), K(3), K(2)}, I(STRING_SLICE, 0, 1, 2, 3), bounds},
      {"slice float end", {KS("abc"), K(0), KF(1)}, I(STRING_SLICE, 0, 1, 2, 3), bounds},
      {"generic slice of a string", {KS("héllo"), K(1), K(3)}, I(SLICE, 0, 1, 2, 3), "\"él\""},
      {"generic slice of an Int", {K(5), K(0), K(1)}, I(SLICE, 0, 1, 2, 3), "! slice expects a String or Vector"},
      {"dynamic slice of an Int", {K(5), K(0), K(1)}, I(DYNAMIC_SLICE, 0, 1, 2, 3),
       "! slice expects a String or Vector"},
      {"dynamic slice bounds first", {K(5), K(3), K(2)}, I(DYNAMIC_SLICE, 0, 1, 2, 3), bounds},
      {"string equality by bytes", {KS("é"), KS("e")}, I(EQUAL_STRING, 0, 1, 2), "false"},
      {"string equality of an Int", {K(1), KS("1")}, I(EQUAL_STRING, 0, 1, 2),
       "! string equality expects two String values"},
      {"value equality of the same pair", {K(1), KS("1")}, I(EQUAL_VALUE, 0, 1, 2), "false"},
  });
}

// Parts longer than a few bytes are found through their borders: a near
// match must not hide an occurrence that overlaps it.
TEST(Strings, LongParts) {
  // Sixteen bytes with a period of two, so that a failed attempt to match them leaves a long piece
  // that can still begin the real match.
  std::string xy;
  for (int i = 0; i < 8; ++i) xy += "xy";
  // In "xy" + sep the attempt at offset 0 fails only at its last byte, y against z, and the real
  // match starts at offset 2. A search that skipped everything it had compared would miss it.
  const std::string sep = xy + "xz";  // 18 bytes
  // In 40 letters a this part fits twice, 2 * 17 = 34, and 6 letters are left over: "bbaaaaaa".
  const std::string a17(17, 'a');
  // Kept in a named variable because the row stores only the pointer from c_str(); a temporary
  // would be gone before runTable reads it.
  const std::string grown = "\"<" + sep + "+>" + sep + "+\"";
  // The second row holds only repeated "xy" and never a z, so each attempt has to fail. In the
  // split row a near match starts at the "xy" after the 1, and the first part must still be "1xy".
  runTable({
      {"contains after a near match", {KS("xy" + sep + "!"), KS(sep)}, I(STRING_CONTAINS, 0, 1, 2), "true"},
      {"contains a near match only", {KS(xy + xy + "x"), KS(sep)}, I(STRING_CONTAINS, 0, 1, 2), "false"},
      {"contains a part longer than the text", {KS("xz"), KS(sep)}, I(STRING_CONTAINS, 0, 1, 2), "false"},
      {"split by a long separator", {KS("1xy" + sep + "2" + sep + "3" + sep), KS(sep)}, I(STRING_SPLIT, 0, 1, 2),
       "[\"1xy\" \"2\" \"3\" \"\"]"},
      {"replace long parts without overlap", {KS(std::string(40, 'a')), KS(a17), KS("b")},
       I(STRING_REPLACE, 0, 1, 2, 3), "\"bbaaaaaa\""},
      {"replace a long part by a longer one", {KS("<" + sep + ">" + sep), KS(sep), KS(sep + "+")},
       I(STRING_REPLACE, 0, 1, 2, 3), grown.c_str()},
  });
}

// Each limit is tested on both sides where possible: a result that fills it exactly passes and a
// slightly larger one fails. Most programs return the LENGTH of the result, so the expected text
// stays short.
TEST(Strings, LimitsAtTheirEdge) {
  // 8,388,608 bytes; two of these make 16,777,216, the longest text accepted here.
  std::string half(8'388'608, 'a');
  // The third piece is empty, so the total stays at the limit with the same number of pieces as in
  // the failing program below.
  Module exact = assemble({KS(half), KS(half), KS("")},
                          {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(LOAD_CONST, 3, 0, 0, 2),
                             I(CONCAT_STRING, 4, 1, 0, 3), I(LENGTH, 0, 4), I(RETURN, 0)}}});
  EXPECT_EQ(run(exact).text, "= 16777216");
  Module over = assemble({KS(half), KS(half), KS("b")},
                         {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(LOAD_CONST, 3, 0, 0, 2),
                            I(CONCAT_STRING, 0, 1, 0, 3), I(RETURN, 0)}}});
  EXPECT_EQ(run(over).text, "! t.tvn:4:1: concat result exceeds VM string limit");
  // 1,048,576 separators with nothing between them would give 1,048,577 empty parts. The text
  // itself is far below the string limit, so only the number of parts can be at fault.
  std::string commas(1'048'576, ',');
  Module split = assemble({KS(commas), KS(",")}, {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1),
                                                    I(STRING_SPLIT, 0, 1, 2), I(RETURN, 0)}}});
  EXPECT_EQ(run(split).text, "! t.tvn:3:1: split result exceeds VM collection limit");
  // Doubling every byte of a text of half the limit fills the limit exactly.
  auto replaceAll = [](std::string text) {
    // Each a becomes two, so the result is twice as long as the text. The text is moved in because
    // it has millions of bytes.
    return assemble({KS(std::move(text)), KS("a"), KS("aa")},
                    {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(LOAD_CONST, 3, 0, 0, 2),
                       I(STRING_REPLACE, 4, 1, 2, 3), I(LENGTH, 0, 4), I(RETURN, 0)}}});
  };
  EXPECT_EQ(run(replaceAll(half)).text, "= 16777216");
  // One more letter doubles to two more bytes: 8,388,609 * 2 = 16,777,218.
  EXPECT_EQ(run(replaceAll(half + "a")).text, "! t.tvn:4:1: replace result exceeds VM string limit");
  // Case mapping and repairing invalid bytes can lengthen a text: ɐ (two
  // bytes) is Ɐ (three) in upper case, Ⱥ (two) is ⱥ (three) in lower case,
  // and every invalid byte becomes U+FFFD (three). 5,592,405 characters
  // grow to 16,777,215 bytes, one more to 16,777,218.
  struct Growth {
    // The bytes of one input character, repeated to build the text. "\xff" is not valid UTF-8 on
    // its own, and each one counts as a character of its own.
    const char* character;
    // Every operation reads the text from r1 and writes r4, which the LENGTH after it reads. The
    // slices also take their bounds from r2 and r3.
    Instruction op;
    const char* message;
  };
  // Both slice instructions are listed because each has to apply the limit to the repaired text,
  // not to the shorter input.
  std::vector<Growth> growths = {
      {"\xc9\x90", I(STRING_UPPER, 4, 1), "upper result exceeds VM string limit"},
      {"\xc8\xba", I(STRING_LOWER, 4, 1), "lower result exceeds VM string limit"},
      {"\xff", I(STRING_SLICE, 4, 1, 2, 3), "slice result exceeds VM string limit"},
      {"\xff", I(SLICE, 4, 1, 2, 3), "slice result exceeds VM string limit"},
  };
  // The text is an argument: constants must be valid UTF-8.
  Module grow = assemble({K(0), K(1 << 23)}, {{{I(MOVE, 1, 0), I(LOAD_CONST, 2, 0, 0, 0), I(LOAD_CONST, 3, 0, 0, 1),
                                                 I(RETURN, 0), I(LENGTH, 0, 4), I(RETURN, 0)},
                                                8, 1}});
  for (const Growth& g : growths) {
    grow.Functions[0].Code[3] = g.op;
    auto ex = validatedExecutor({}, nullptr, grow);
    ASSERT_TRUE(ex);
    // Three bytes each: 5,592,405 * 3 = 16,777,215 is one below the limit, the next multiple is
    // two above it. The slice end of 1 << 23 lies beyond both sizes and is clamped, so the whole
    // text is taken.
    for (size_t characters : {5'592'405, 5'592'406}) {
      std::string text;
      for (size_t i = 0; i < characters; ++i) text += g.character;
      // LENGTH counts characters, so the passing case gives 5592405 and not the number of bytes.
      std::string expected = characters == 5'592'405 ? "= 5592405" : std::string("! t.tvn:4:1: ") + g.message;
      EXPECT_EQ(resultText((*ex)->executeFunction(0, {value::makeString(std::move(text))})), expected);
    }
  }
  // Two halves joined: nothing between them fits, one separator does not.
  auto joinHalves = [&](const char* separator) {
    // The same constant is loaded into r1 and r2, so the half is stored once in the module.
    // MAKE_VECTOR joins the two registers into the vector that STRING_JOIN reads.
    return assemble({KS(half), KS(separator)},
                    {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 0), I(MAKE_VECTOR, 3, 1, 0, 2),
                       I(LOAD_CONST, 4, 0, 0, 1), I(STRING_JOIN, 5, 3, 4), I(LENGTH, 0, 5), I(RETURN, 0)}}});
  };
  // run takes the prepared flag directly, so both forms are covered here without a table.
  for (bool prepared : {false, true}) {
    EXPECT_EQ(run(joinHalves(""), {}, prepared).text, "= 16777216");
    // Two parts need one separator: 2 * 8,388,608 + 1 = 16,777,217. The join is the fifth
    // instruction, after the two halves, the vector and the separator.
    EXPECT_EQ(run(joinHalves(","), {}, prepared).text, "! t.tvn:5:1: join result exceeds VM string limit");
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
