// Constant folding inside basic blocks: what folds, what stays because it
// would fail at run time or make an unstorable constant, and how knowledge
// ends at block boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compiler/optimiser/optimiser_fixtures.h"

namespace tavrine::compiler::testing {
// A named namespace: the register-kind shorthands below would clash with
// other test files' names when test files are compiled in one batch.
namespace fold_within_blocks {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr valueKind Int = valueKind::Int, Bool = valueKind::Bool, Float = valueKind::Float,
                    String = valueKind::String, Any = valueKind::Any;

struct folded {
  typedFunctionIR ir;
  std::vector<Constant> constants;
  bool jumpFolded = false;
};

folded fold(std::vector<Constant> constants, std::vector<Instruction> code, std::vector<valueKind> kinds) {
  testPool p{std::move(constants), {}};
  typedFunctionIR ir = typed(std::move(code), std::move(kinds));
  foldedConstantPool pool = p.pool();
  bool jumped = foldTypedConstants(pool, ir);
  return {std::move(ir), std::move(p.constants), jumped};
}

// The constant the instruction at `at` now loads, if it became a load.
std::optional<Constant> loaded(const folded& f, size_t at) {
  const Instruction& in = f.ir.function.Code[at];
  if (in.Op != LOAD_CONST) return std::nullopt;
  return f.constants[size_t(in.Imm)];
}

// r1 = x; r2 = y; r0 = x OP y; RETURN r0.
folded binaryFold(Constant x, Constant y, Instruction op, std::vector<valueKind> kinds) {
  return fold({x, y}, {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), op, I(RETURN, 0)}, kinds);
}

TEST(FoldWithinBlocks, IntConstantOperations) {
  struct intCase {
    int64_t x, y;
    uint8_t operation;
    std::optional<Constant> value;
  };
  const intCase cases[] = {
      {7, 0, 3, std::nullopt},          {kMin, -1, 3, std::nullopt},       {kMin, -1, 4, Constant::integer(0)},
      {kMax, 1, 0, std::nullopt},       {kMin, 1, 1, std::nullopt},        {kMin, -1, 2, std::nullopt},
      {-7, 2, 3, Constant::integer(-3)}, {-7, 2, 4, Constant::integer(-1)}, {7, 0, 4, std::nullopt},
      {6, 7, 2, Constant::integer(42)}, {3, 3, 5, Constant::boolean(true)}, {3, 4, 8, Constant::boolean(true)},
      {4, 3, 7, Constant::boolean(false)}, {1, 1, 9, std::nullopt},
  };
  for (const intCase& c : cases) {
    bool comparison = c.operation >= 5 && c.operation <= 8;
    folded f = fold({Constant::integer(c.x), Constant::integer(c.y)},
                    {I(LOAD_CONST, 1, 0, 0, 0), I(INT_BINARY_CONST, 0, 1, c.operation, 1), I(RETURN, 0)},
                    {comparison ? Bool : Int, Int});
    EXPECT_EQ(loaded(f, 1), c.value) << c.x << " op " << int(c.operation) << " " << c.y;
  }
}

TEST(FoldWithinBlocks, FloatOperationsStayWhenTheResultIsNotFinite) {
  struct floatCase {
    Opcode op;
    double x, y;
    std::optional<Constant> value;
  };
  const floatCase cases[] = {
      {DIVIDE_FLOAT, 1, 0.0, std::nullopt},
      {DIVIDE_FLOAT, 1, -0.0, std::nullopt},
      {MULTIPLY_FLOAT, 1e308, 10, std::nullopt},
      {ADD_FLOAT, 1e308, 1e308, std::nullopt},
      {SUBTRACT_FLOAT, 0.5, 2, Constant::floating(-1.5)},
      {DIVIDE_FLOAT, 1, 4, Constant::floating(0.25)},
      {LESS_FLOAT, 1, 2, Constant::boolean(true)},
      {EQUAL_FLOAT, 0.0, -0.0, Constant::boolean(true)},
  };
  for (const floatCase& c : cases) {
    bool comparison = c.op >= EQUAL_FLOAT;
    folded f = binaryFold(Constant::floating(c.x), Constant::floating(c.y), I(c.op, 0, 1, 2),
                          {comparison ? Bool : Float, Float, Float});
    EXPECT_EQ(loaded(f, 2), c.value) << bytecode::String(c.op) << " " << c.x << " " << c.y;
  }
}

TEST(FoldWithinBlocks, NegativeZeroIsItsOwnConstant) {
  folded f = binaryFold(Constant::floating(0.0), Constant::floating(-1.0), I(MULTIPLY_FLOAT, 0, 1, 2),
                        {Float, Float, Float});
  ASSERT_TRUE(loaded(f, 2));
  EXPECT_TRUE(std::signbit(loaded(f, 2)->Float));
  EXPECT_EQ(f.ir.function.Code[2].Imm, 2) << "appended, not the 0.0 of entry 0";
}

TEST(FoldWithinBlocks, StringifiedTextsAreTheMachines) {
  struct textCase {
    Constant value;
    const char* text;
  };
  const textCase cases[] = {
      {Constant::floating(1000000), "1e+06"}, {Constant::floating(100000), "100000"},
      {Constant::floating(0.00001), "1e-05"}, {Constant::floating(0.0001), "0.0001"},
      {Constant::floating(-0.0), "-0"},       {Constant::floating(2.5), "2.5"},
      {Constant::integer(-42), "-42"},        {Constant::nil(), "nil"},
      {Constant::boolean(false), "false"},    {Constant::string("é"), "é"},
  };
  for (Opcode op : {STRINGIFY, DYNAMIC_STRINGIFY})
    for (const textCase& c : cases) {
      folded f = fold({c.value}, {I(LOAD_CONST, 1, 0, 0, 0), I(op, 0, 1), I(RETURN, 0)}, {String, Any});
      EXPECT_EQ(loaded(f, 1), Constant::string(c.text)) << c.text;
    }
}

TEST(FoldWithinBlocks, Concatenations) {
  // An empty window gives the empty string.
  folded empty = fold({}, {I(CONCAT_STRING, 0, 1, 0, 0), I(RETURN, 0)}, {String});
  EXPECT_EQ(loaded(empty, 0), Constant::string(""));
  folded joined = fold({Constant::string("ab"), Constant::string("c")},
                       {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(CONCAT_STRING, 0, 1, 0, 2), I(RETURN, 0)},
                       {String, String, String});
  EXPECT_EQ(loaded(joined, 2), Constant::string("abc"));
  // Past the string limit, and a window beyond register 255, stay.
  std::string half(bytecode::kMaxStringBytes / 2 + 1, 'x');
  folded tooLong = fold({Constant::string(half)},
                        {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 0), I(CONCAT_STRING, 0, 1, 0, 2), I(RETURN, 0)},
                        {String, String, String});
  EXPECT_EQ(tooLong.ir.function.Code[2].Op, CONCAT_STRING);
  folded pastEnd = fold({}, {I(CONCAT_STRING, 0, 255, 0, 2), I(RETURN, 0)}, {String});
  EXPECT_EQ(pastEnd.ir.function.Code[0].Op, CONCAT_STRING);
}

TEST(FoldWithinBlocks, KnowledgeEndsAtABlockBoundary) {
  // r1 is loaded in the first block; the target of the jump starts a new
  // block, so the NOT there is not folded even though every path loads r1.
  folded f = fold({Constant::boolean(true)},
                  {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 0), I(JUMP_FALSE, 2, 0, 0, 4),
                   I(LOAD_CONST, 1, 0, 0, 0), I(NOT_BOOL, 0, 1), I(RETURN, 0)},
                  {Bool, Bool, Bool});
  EXPECT_EQ(f.ir.function.Code[4].Op, NOT_BOOL);
}

TEST(FoldWithinBlocks, WhatIsNeverFolded) {
  // An operand that is its own destination reads as unknown.
  folded self = fold({Constant::boolean(true)}, {I(LOAD_CONST, 0, 0, 0, 0), I(NOT_BOOL, 0, 0), I(RETURN, 0)}, {Bool});
  EXPECT_EQ(self.ir.function.Code[1].Op, NOT_BOOL);
  // Plain Int arithmetic is left to the cross-block pass.
  folded add = binaryFold(Constant::integer(2), Constant::integer(3), I(ADD_INT, 0, 1, 2), {Int, Int, Int});
  EXPECT_EQ(add.ir.function.Code[2].Op, ADD_INT);
  // A dynamic destination takes no folded value.
  folded any = binaryFold(Constant::string("a"), Constant::string("a"), I(EQUAL_STRING, 0, 1, 2), {Any, String, String});
  EXPECT_EQ(any.ir.function.Code[2].Op, EQUAL_STRING);
  // Operands of the wrong kind stay, even when their constants would fold.
  folded untyped = binaryFold(Constant::floating(1), Constant::floating(2), I(ADD_FLOAT, 0, 1, 2), {Float, Any, Float});
  EXPECT_EQ(untyped.ir.function.Code[2].Op, ADD_FLOAT);
}

TEST(FoldWithinBlocks, ReusesTheLatestEqualEntry) {
  // 3 + 2 = 5, which the pool holds twice: the later entry wins.
  folded five = fold({Constant::integer(3), Constant::integer(2), Constant::integer(5), Constant::integer(5)},
                     {I(LOAD_CONST, 1, 0, 0, 0), I(INT_BINARY_CONST, 0, 1, 0, 1), I(RETURN, 0)}, {Int, Int});
  EXPECT_EQ(five.ir.function.Code[1], I(LOAD_CONST, 0, 0, 0, 3));
  EXPECT_EQ(five.constants.size(), 4u);
}

TEST(FoldWithinBlocks, ConditionalJumpsOnKnownBools) {
  // A known false jumps to its target; a known true goes on to the next
  // instruction, except as the very last instruction.
  folded no = fold({Constant::boolean(false)}, {I(LOAD_CONST, 0, 0, 0, 0), I(JUMP_FALSE, 0, 0, 0, 3), I(RETURN, 0), I(RETURN, 0)},
                   {Bool});
  EXPECT_EQ(no.ir.function.Code[1], I(JUMP, 0, 0, 0, 3));
  EXPECT_TRUE(no.jumpFolded);
  folded yes = fold({Constant::boolean(true)}, {I(LOAD_CONST, 0, 0, 0, 0), I(JUMP_FALSE, 0, 0, 0, 3), I(RETURN, 0), I(RETURN, 0)},
                    {Bool});
  EXPECT_EQ(yes.ir.function.Code[1], I(JUMP, 0, 0, 0, 2));
  folded last = fold({Constant::boolean(true)}, {I(LOAD_CONST, 0, 0, 0, 0), I(JUMP_FALSE, 0, 0, 0, 0)}, {Bool});
  EXPECT_EQ(last.ir.function.Code[1].Op, JUMP_FALSE);
  EXPECT_FALSE(last.jumpFolded);
  // Arithmetic alone never raises the flag.
  folded arithmetic = binaryFold(Constant::floating(1), Constant::floating(2), I(ADD_FLOAT, 0, 1, 2), {Float, Float, Float});
  EXPECT_FALSE(arithmetic.jumpFolded);
  // The condition must be a Bool register.
  folded dynamic = fold({Constant::boolean(false)}, {I(LOAD_CONST, 0, 0, 0, 0), I(JUMP_FALSE, 0, 0, 0, 3), I(RETURN, 0), I(RETURN, 0)},
                        {Any});
  EXPECT_EQ(dynamic.ir.function.Code[1].Op, JUMP_FALSE);
}

TEST(FoldWithinBlocks, BoxingPassesTheConstantOn) {
  folded f = fold({Constant::integer(12)},
                  {I(LOAD_CONST, 1, 0, 0, 0), I(BOX_DYNAMIC, 2, 1, 0, int32_t(bytecode::DynamicTag::Int)),
                   I(DYNAMIC_STRINGIFY, 0, 2), I(RETURN, 0)},
                  {String, Int, Any});
  EXPECT_EQ(f.ir.function.Code[1].Op, BOX_DYNAMIC);
  EXPECT_EQ(loaded(f, 2), Constant::string("12"));
  // An unboxing with another tag passes nothing on (it fails when run).
  folded wrong = fold({Constant::integer(12)},
                      {I(LOAD_CONST, 1, 0, 0, 0), I(UNBOX_DYNAMIC, 2, 1, 0, int32_t(bytecode::DynamicTag::String)),
                       I(STRINGIFY, 0, 2), I(RETURN, 0)},
                      {String, Any, String});
  EXPECT_EQ(wrong.ir.function.Code[2].Op, STRINGIFY);
}

TEST(FoldWithinBlocks, OtherScalarRules) {
  folded notBool = fold({Constant::boolean(true)}, {I(LOAD_CONST, 1, 0, 0, 0), I(NOT_BOOL, 0, 1), I(RETURN, 0)}, {Bool, Bool});
  EXPECT_EQ(loaded(notBool, 1), Constant::boolean(false));
  folded equal = binaryFold(Constant::string("a"), Constant::string("b"), I(EQUAL_STRING, 0, 1, 2), {Bool, String, String});
  EXPECT_EQ(loaded(equal, 2), Constant::boolean(false));
  folded toFloat = fold({Constant::integer((int64_t(1) << 53) + 1)}, {I(LOAD_CONST, 1, 0, 0, 0), I(INT_TO_FLOAT, 0, 1), I(RETURN, 0)},
                        {Float, Int});
  EXPECT_EQ(loaded(toFloat, 1), Constant::floating(9007199254740992.0)) << "ties to even";
  folded moved = fold({Constant::boolean(true)}, {I(LOAD_CONST, 1, 0, 0, 0), I(MOVE, 2, 1), I(NOT_BOOL, 0, 2), I(RETURN, 0)},
                      {Bool, Bool, Bool});
  EXPECT_EQ(loaded(moved, 2), Constant::boolean(false));
}

}  // namespace fold_within_blocks
}  // namespace tavrine::compiler::testing
