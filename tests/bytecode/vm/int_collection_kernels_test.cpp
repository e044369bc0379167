// The frameless integer kernels against the callbacks run in frames: the
// same value, message, position and instruction count for every callback
// shape, input and budget, and a decline wherever a kernel cannot match.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "bytecode/vm/int_collection_kernels.h"
#include "bytecode/vm/kernel_harness.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run_all_ways.h"
#include "value/plain.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// Adding 1 to an element of this value is the shortest way to an overflow in the middle of a
// vector, after earlier elements have already produced results.
constexpr int64_t kKernelMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kKernelMin = std::numeric_limits<int64_t>::min();

// Rows fill the fields by position, so a new field belongs at the end with a default; one put in
// the middle would shift the values of every row.
struct KernelCase {
  const char* name;
  // MAP, FILTER or REDUCE. A REDUCE callback takes two parameters, the accumulator in r0 and the
  // element in r1.
  Opcode op;
  // The callback's constant operands are indexes into this list. MAP and FILTER rows also carry a
  // last entry, since check passes its index to the entry function for every operation.
  std::vector<Constant> constants;  // the last is REDUCE's initial value
  Fn callback;
  std::vector<value::Value> elements;
  // How the input vector is stored, not what it contains: the same numbers can be given as Int,
  // NonnegativeInt or Generic. Rows with a String element use Generic.
  InputForm form = InputForm::Int;
  // The budget of the whole run. The entry spends 2 instructions before the first element of MAP
  // and FILTER and 3 for REDUCE, hence sums like 2 + 10 in the rows.
  uint64_t maxInstructions = 1'000'000;
  // Searched for anywhere in the text, so a row can give just the position, just the message or
  // the start of a long vector. The empty default matches every outcome.
  const char* expect = "";  // a fragment of the outcome
  // With false the row demands the opposite: the kernel has to decline, and nothing else about it
  // is compared.
  bool handled = true;      // a kernel must take it
};

// The parameters come before the registers here but after them in Fn. Four registers are enough
// for most callbacks; rows that test an unbound register pass the number explicitly.
Fn callback(std::vector<Instruction> code, uint16_t parameters = 1, uint16_t registers = 4) {
  return Fn{std::move(code), registers, parameters};
}

// Runs one case through the kernel and in frames and compares text and instruction count. The run
// is returned so that a caller can also inspect the registers.
KernelRun check(const KernelCase& c, bool withCancellation = false) {
  KernelProgram p;
  p.constants = c.constants;
  // The entry is function 0 and the callback function 1. The second argument of the entry is the
  // index of the last constant, which is the initial value of REDUCE.
  p.functions = {singleCollectionEntry(c.op, static_cast<int32_t>(c.constants.size()) - 1), c.callback};
  p.elements = c.elements;
  p.form = c.form;
  p.maxInstructions = c.maxInstructions;
  p.withCancellation = withCancellation;
  KernelRun run = runBothWays(p);
  // Returns before the comparisons, because a kernel that declined has no outcome to compare with
  // the frames.
  if (!c.handled) {
    EXPECT_EQ(run.kernel.text, "declined") << c.name;
    return run;
  }
  // Without this check a kernel that declined would be noticed only as a difference in text; here
  // the failure says so directly.
  EXPECT_TRUE(run.handled) << c.name << ": " << run.kernel.text;
  EXPECT_EQ(run.kernel.text, run.plain.text) << c.name;
  EXPECT_EQ(run.kernel.count, run.plain.count) << c.name;
  // The agreement above would also hold if both ways were wrong in the same manner, so the
  // fragment ties the result to a known value. Looking in the plain text is enough once the two
  // are compared.
  EXPECT_NE(run.plain.text.find(c.expect), std::string::npos) << c.name << ": " << run.plain.text;
  return run;
}

void checkAll(const std::vector<KernelCase>& cases) {
  for (const KernelCase& c : cases) check(c);
}

// Callback 1 is function 1, so its errors are at line i + 1, column 2; the
// entry's are at column 1 (the collection instruction is line 2, or line 3
// for REDUCE).
TEST(DirectIntReturnKernel, AgreesWithFrames) {
  // INT_RETURN takes a left register, a right register, an operation and a constant index, where
  // -1 means the right register is used. In these rows operation 0 adds, 3 divides, 4 takes the
  // remainder, 6 is less-than, 9 and 10 test the remainder for zero and non-zero. Thirty filtered
  // elements cost 2 + 30 + 1 = 33 instructions, so a budget of 31 ends at the last element; a
  // reduce over 50 costs 54, so 53 fails at the entry's return.
  checkAll({
      {"map x + 1", MAP, {K(1), K(0)}, callback({I(INT_RETURN, 0, 0, 0, 0)}), ints({1, 2, 3}),
       InputForm::Int, 1'000'000, "= [2 3 4]"},
      {"map x + 1, budget ends at the third element", MAP, {K(1), K(0)}, callback({I(INT_RETURN, 0, 0, 0, 0)}),
       ints({1, 2, 3}), InputForm::Int, 4, "t.tvn:1:2: instruction limit exceeded"},
      {"map x + 1 over a generic vector with a String", MAP, {K(1), K(0)}, callback({I(INT_RETURN, 0, 0, 0, 0)}),
       {value::Value::integer(1), value::makeString("a")}, InputForm::Generic, 1'000'000,
       "t.tvn:1:2: integer return left operand must be Int"},
      {"map x + 1 overflowing", MAP, {K(1), K(0)}, callback({I(INT_RETURN, 0, 0, 0, 0)}), ints({1, kKernelMax, 3}),
       InputForm::Int, 1'000'000, "t.tvn:1:2: Int arithmetic overflow"},
      {"filter with an adding callback", FILTER, {K(1), K(0)}, callback({I(INT_RETURN, 0, 0, 0, 0)}),
       ints({1, 2}), InputForm::Int, 1'000'000, "t.tvn:2:1: filter function must return Bool"},
      {"map x mod 3 = 0 over a generic vector", MAP, {K(3), K(0)}, callback({I(INT_RETURN, 0, 0, 9, 0)}),
       ints({3, 4, -6}), InputForm::Generic, 1'000'000, "= [true false true]"},
      {"String element before a zero divisor", MAP, {K(0), K(0)}, callback({I(INT_RETURN, 0, 0, 9, 0)}),
       {value::makeString("a")}, InputForm::Generic, 1'000'000, "integer return left operand must be Int"},
      {"filter x mod 0 = 0", FILTER, {K(0), K(0)}, callback({I(INT_RETURN, 0, 0, 9, 0)}), ints({4, 5}),
       InputForm::Int, 1'000'000, "t.tvn:1:2: cannot divide by zero"},
      {"filter x mod 0 = 0, non-negative", FILTER, {K(0), K(0)}, callback({I(INT_RETURN, 0, 0, 9, 0)}),
       ints({4, 5}), InputForm::NonnegativeInt, 1'000'000, "cannot divide by zero"},
      {"filter x mod 7 != 0, signed", FILTER, {K(7), K(0)}, callback({I(INT_RETURN, 0, 0, 10, 0)}),
       ints({-14, -13, 0, 7, 8, kKernelMin, kKernelMax}), InputForm::Int, 1'000'000, "= [-13 8 "},
      {"filter x mod -7 = 0, non-negative", FILTER, {K(-7), K(0)}, callback({I(INT_RETURN, 0, 0, 9, 0)}),
       intRange(0, 30), InputForm::NonnegativeInt, 1'000'000, "= [0 7 14 21 28]"},
      {"non-negative filter, budget short by one", FILTER, {K(5), K(0)}, callback({I(INT_RETURN, 0, 0, 9, 0)}),
       intRange(0, 30), InputForm::NonnegativeInt, 31, "t.tvn:1:2: instruction limit exceeded"},
      {"non-negative filter, budget exact", FILTER, {K(5), K(0)}, callback({I(INT_RETURN, 0, 0, 9, 0)}),
       intRange(0, 30), InputForm::NonnegativeInt, 33, "= [0 5"},
      {"filter by -1 keeps everything", FILTER, {K(-1), K(0)}, callback({I(INT_RETURN, 0, 0, 9, 0)}),
       ints({kKernelMin, 3}), InputForm::Int, 1'000'000, "= [-9223372036854775808 3]"},
      {"map x < 2 over a generic vector", MAP, {K(2), K(0)}, callback({I(INT_RETURN, 0, 0, 6, 0)}),
       ints({1, 2, 3}), InputForm::Generic, 1'000'000, "= [true false false]"},
      {"map x div -1 at the minimum", MAP, {K(-1), K(0)}, callback({I(INT_RETURN, 0, 0, 3, 0)}), ints({4, kKernelMin}),
       InputForm::Int, 1'000'000, "Int arithmetic overflow"},
      {"map x mod 0", MAP, {K(0), K(0)}, callback({I(INT_RETURN, 0, 0, 4, 0)}), ints({4}), InputForm::Int,
       1'000'000, "cannot divide by zero"},
      {"map reading an unbound right register", MAP, {K(0)}, callback({I(INT_RETURN, 0, 1, 0, -1)}, 1, 2),
       ints({4}), InputForm::Int, 1'000'000, "integer return right operand must be Int"},
      {"reduce acc + x", REDUCE, {K(10)}, callback({I(INT_RETURN, 0, 1, 0, -1)}, 2), intRange(1, 100),
       InputForm::Int, 1'000'000, "= 5060"},
      {"reduce to x + constant, generic", REDUCE, {K(1), K(10)}, callback({I(INT_RETURN, 1, 0, 0, 0)}, 2),
       ints({1, 2, 3}), InputForm::Generic, 1'000'000, "= 4"},
      {"typed add-reduce overflowing at element 5", REDUCE, {K(0)}, callback({I(INT_RETURN, 0, 1, 0, -1)}, 2),
       ints({1, 1, 1, 1, kKernelMax, 1}), InputForm::Int, 1'000'000, "t.tvn:1:2: Int arithmetic overflow"},
      {"typed add-reduce, budget ends inside", REDUCE, {K(0)}, callback({I(INT_RETURN, 0, 1, 0, -1)}, 2),
       intRange(0, 50), InputForm::Int, 40, "t.tvn:1:2: instruction limit exceeded"},
      {"typed add-reduce, budget at the return", REDUCE, {K(0)}, callback({I(INT_RETURN, 0, 1, 0, -1)}, 2),
       intRange(0, 50), InputForm::Int, 53, "t.tvn:4:1: instruction limit exceeded"},
      {"reduce from a Float accumulator", REDUCE, {KF(1.5)}, callback({I(INT_RETURN, 0, 1, 0, -1)}, 2),
       ints({1, 2}), InputForm::Int, 1'000'000, "integer return left operand must be Int"},
      {"reduce to a Bool accumulator, then adding it", REDUCE, {K(0)}, callback({I(INT_RETURN, 0, 1, 6, -1)}, 2),
       ints({1, 2}), InputForm::Int, 1'000'000, "integer return left operand must be Int"},
      {"reduce with a left register never bound", REDUCE, {K(0)}, callback({I(INT_RETURN, 2, 1, 0, -1)}, 2, 3),
       ints({1}), InputForm::Int, 1'000'000, "integer return left operand must be Int"},
      {"reduce remainder predicate into a Bool", REDUCE, {K(2), K(0)}, callback({I(INT_RETURN, 1, 0, 9, 0)}, 2),
       ints({1, 2}), InputForm::Int, 1'000'000, "= true"},
  });
}

// h(x) = (x*x + x*c + o) mod d in the shape preparation recognises.
Fn quadratic(int32_t c, int32_t o, int32_t d) {
  // c, o and d are indexes of constants, not values. The square must come first, since the second
  // instruction overwrites x in r0. With the constants 3, 1 and 7, x = 2 gives 4 + 6 + 1 = 11 and
  // 11 mod 7 = 4. Every element costs five instructions.
  return callback({I(MULTIPLY_INT, 1, 0, 0), I(INT_BINARY_CONST, 0, 0, 2, c), I(ADD_INT, 0, 1, 0),
                   I(INT_BINARY_CONST, 0, 0, 0, o), I(INT_RETURN, 0, 0, 4, d)});
}

// Budgets of 2 + 10 + 3 stop in the third element at its fourth instruction. In the row on
// differences r1 is -x and r2 is x - r1 = 2x, up to 20 for x up to 10. Multiplied by a fifteenth
// of the highest Int it overflows from x = 8, whereas a bound of 10 would wrongly prove it
// harmless and drop the check. 3037000500 is the smallest positive integer whose square does not
// fit.
TEST(RawIntMapKernel, AgreesWithFrames) {
  // Constants: 0 c, 1 o, 2 d, 3 unused initial.
  checkAll({
      {"quadratic, non-negative", MAP, {K(3), K(1), K(7), K(0)}, quadratic(0, 1, 2), intRange(0, 20),
       InputForm::Int, 1'000'000, "= [1 5 4 "},
      {"quadratic, signed values", MAP, {K(-50), K(-3), K(7), K(0)}, quadratic(0, 1, 2), intRange(-20, 40),
       InputForm::Int, 1'000'000, "= [4 6 3 "},
      {"quadratic by a negative divisor", MAP, {K(1), K(1), K(-1000003), K(0)}, quadratic(0, 1, 2),
       intRange(-3000, 100), InputForm::Int, 1'000'000, "= ["},
      {"quadratic by -1", MAP, {K(1), K(1), K(-1), K(0)}, quadratic(0, 1, 2), intRange(-3, 6), InputForm::Int,
       1'000'000, "= [0 0 0"},
      {"quadratic by zero", MAP, {K(1), K(1), K(0), K(0)}, quadratic(0, 1, 2), intRange(0, 4), InputForm::Int,
       1'000'000, "t.tvn:5:2: cannot divide by zero"},
      {"quadratic, 3 instructions left for the next element", MAP, {K(3), K(1), K(7), K(0)}, quadratic(0, 1, 2),
       intRange(0, 4), InputForm::Int, 2 + 10 + 3, "t.tvn:4:2: instruction limit exceeded"},
      {"quadratic, nothing left", MAP, {K(3), K(1), K(7), K(0)}, quadratic(0, 1, 2), intRange(0, 4),
       InputForm::Int, 2 + 10, "t.tvn:1:2: instruction limit exceeded"},
      {"quadratic, budget ends at the return", MAP, {K(3), K(1), K(7), K(0)}, quadratic(0, 1, 2), intRange(0, 4),
       InputForm::Int, 2 + 20, "t.tvn:3:1: instruction limit exceeded"},
      {"quadratic whose square overflows: checked", MAP, {K(3), K(1), K(7), K(0)}, quadratic(0, 1, 2),
       ints({1, 2, 3037000500}), InputForm::Int, 1'000'000, "t.tvn:1:2: Int arithmetic overflow"},
      {"unchecked 3x + 1 then + 5", MAP, {K(3), K(1), K(5), K(0)},
       callback({I(INT_BINARY_CONST, 1, 0, 2, 0), I(ADD_INT, 1, 1, 0), I(INT_RETURN, 1, 0, 0, 2)}),
       intRange(-5, 10), InputForm::Int, 1'000'000, "= [-15 "},
      {"unchecked, budget inside an element", MAP, {K(3), K(1), K(5), K(0)},
       callback({I(INT_BINARY_CONST, 1, 0, 2, 0), I(ADD_INT, 1, 1, 0), I(INT_RETURN, 1, 0, 0, 2)}),
       intRange(-5, 10), InputForm::Int, 2 + 3 * 4 + 2, "t.tvn:3:2: instruction limit exceeded"},
      {"unchecked, final return overflowing", MAP, {K(kKernelMax - 1), K(1), K(5), K(0)},
       callback({I(LOAD_CONST, 1, 0, 0, 0), I(SUBTRACT_INT, 2, 0, 1), I(INT_RETURN, 2, 1, 1, -1)}), ints({0, 1, 2}),
       InputForm::Int, 1'000'000, "t.tvn:3:2: Int arithmetic overflow"},
      // 2x over [0, 10] is [0, 20]: the proof must not take it for 10.
      {"proof through a difference of ranges", MAP, {K(-1), K(kKernelMax / 15), K(0)},
       callback({I(INT_BINARY_CONST, 1, 0, 2, 0), I(SUBTRACT_INT, 2, 0, 1), I(LOAD_CONST, 3, 0, 0, 1),
                 I(MULTIPLY_INT, 2, 2, 3), I(INT_RETURN, 2, 0, 0, 2)}),
       intRange(0, 11), InputForm::Int, 1'000'000, "t.tvn:4:2: Int arithmetic overflow"},
      {"checked multiplication overflowing at the last element", MAP, {K(1), K(0)},
       callback({I(MULTIPLY_INT, 1, 0, 0), I(INT_RETURN, 1, 0, 0, 0)}), ints({1, 2, 3037000500}), InputForm::Int,
       1'000'000, "t.tvn:1:2: Int arithmetic overflow"},
      {"checked division by a loaded zero", MAP, {K(0), K(0)},
       callback({I(LOAD_CONST, 1, 0, 0, 0), I(DIVIDE_INT, 2, 0, 1), I(INT_RETURN, 2, 0, 0, 0)}), ints({4}),
       InputForm::Int, 1'000'000, "t.tvn:2:2: cannot divide by zero"},
      {"checked remainders and products", MAP, {K(97), K(1000003), K(0)},
       callback({I(INT_MULTIPLY_REMAINDER_CONST, 1, 0, 0, 0), I(INT_ADD_REMAINDER_CONST, 2, 1, 0, 1),
                 I(REMAINDER_INT, 3, 2, 1), I(INT_RETURN, 3, 0, 4, 0)}),
       ints({-100000, -5, 5, 3037000499}), InputForm::Int, 1'000'000, "= ["},
      {"checked, budget inside an element", MAP, {K(2), K(0)},
       callback({I(MULTIPLY_INT, 1, 0, 0), I(DIVIDE_INT, 2, 1, 0), I(INT_RETURN, 2, 0, 0, 0)}), ints({1, 2, 3}),
       InputForm::Int, 2 + 3 + 2, "t.tvn:3:2: instruction limit exceeded"},
      {"checked, final remainder by zero", MAP, {K(0), K(0)},
       callback({I(DIVIDE_INT, 1, 0, 0), I(INT_RETURN, 1, 0, 4, 0)}), ints({1}), InputForm::Int, 1'000'000,
       "t.tvn:2:2: cannot divide by zero"},
  });
}

// Results known to be at least 0 are marked so later kernels take the
// unsigned remainder; others are plain Int vectors.
TEST(FramelessIntKernels, MarkNonnegativeResults) {
  // Adds to a case the kind of vector its result must have. The printed text is the same for both
  // kinds, so the comparison in check cannot see the difference.
  struct Row {
    const char* name;
    KernelCase c;
    // Compared with the object in the register, not with the values in it.
    value::ObjectKind kind;
  };
  // With c = -50 and o = -3 the dividend for x = 0 is -3, so the remainder can be negative and the
  // mark must be absent. The last two rows hold the same numbers 0 to 29: a filter keeps the mark
  // of its input and does not add one just because all values happen to qualify.
  std::vector<Row> rows = {
      {"quadratic over non-negative values",
       {"", MAP, {K(3), K(1), K(7), K(0)}, quadratic(0, 1, 2), intRange(0, 20)},
       value::ObjectKind::NonnegativeIntVector},
      {"quadratic over signed values",
       {"", MAP, {K(-50), K(-3), K(7), K(0)}, quadratic(0, 1, 2), intRange(-20, 40)},
       value::ObjectKind::IntVector},
      {"filter of a non-negative vector",
       {"", FILTER, {K(5), K(0)}, callback({I(INT_RETURN, 0, 0, 9, 0)}), intRange(0, 30), InputForm::NonnegativeInt},
       value::ObjectKind::NonnegativeIntVector},
      {"filter of a signed vector",
       {"", FILTER, {K(5), K(0)}, callback({I(INT_RETURN, 0, 0, 9, 0)}), intRange(0, 30)},
       value::ObjectKind::IntVector},
  };
  for (Row& row : rows) {
    // The rows leave the name inside the case empty, and it is filled in here so that messages
    // from check name the row.
    row.c.name = row.name;
    // The ordinary comparison with the frames still applies; the kind is an additional demand on
    // the kernel's run.
    KernelRun run = check(row.c);
    // Register 2 of the entry receives the collection's result in the kernel's run.
    EXPECT_TRUE(run.registers[2].is(row.kind)) << row.name;
  }
}

TEST(StraightLineIntKernel, AgreesWithFrames) {
  checkAll({
      {"filter (x + 1) mod 3 = 0", FILTER, {K(1), K(3), K(0)},
       callback({I(INT_BINARY_CONST, 1, 0, 0, 0), I(INT_RETURN, 1, 0, 9, 1)}), intRange(-4, 12), InputForm::Int,
       1'000'000, "= [-4 -1 2 5]"},
      {"filter over a generic vector keeps its elements", FILTER, {K(1), K(3), K(0)},
       callback({I(INT_BINARY_CONST, 1, 0, 0, 0), I(INT_RETURN, 1, 0, 9, 1)}), ints({2, 3, 5}), InputForm::Generic,
       1'000'000, "= [2 5]"},
      {"reduce (acc + x) mod 1000", REDUCE, {K(1000), K(7)},
       callback({I(ADD_INT, 2, 0, 1), I(INT_RETURN, 2, 0, 4, 0)}, 2), intRange(100, 50), InputForm::Generic,
       1'000'000, "= "},
      {"a String element", REDUCE, {K(1000), K(7)}, callback({I(ADD_INT, 2, 0, 1), I(INT_RETURN, 2, 0, 4, 0)}, 2),
       {value::Value::integer(1), value::makeString("x")}, InputForm::Generic, 1'000'000,
       "t.tvn:1:2: ADD_INT operands must be Int"},
      {"a comparison then an INT_RETURN of its Bool", MAP, {K(0)},
       callback({I(LESS_EQUAL_INT, 1, 0, 0), I(INT_RETURN, 1, 0, 0, -1)}), ints({1}), InputForm::Int, 1'000'000,
       "t.tvn:2:2: integer return left operand must be Int"},
      {"map with a remainder predicate inside", MAP, {K(4), K(1), K(0)},
       callback({I(INT_REMAINDER_PREDICATE_CONST, 1, 0, 0, 0), I(MOVE, 2, 0), I(INT_RETURN, 2, 0, 0, 1)}),
       ints({1, 2}), InputForm::Int, 1'000'000, "= [2 3]"},
      {"remainder predicate by zero", MAP, {K(0), K(0)},
       callback({I(INT_REMAINDER_PREDICATE_CONST, 1, 0, 0, 0), I(INT_RETURN, 0, 0, 0, 0)}), ints({1}),
       InputForm::Int, 1'000'000, "t.tvn:1:2: cannot divide by zero"},
      {"constant operation on a String", MAP, {K(2), K(0)},
       callback({I(INT_BINARY_CONST, 1, 0, 6, 0), I(INT_RETURN, 0, 0, 0, 0)}), {value::makeString("s")},
       InputForm::Generic, 1'000'000, "integer constant operation left operand must be Int"},
      {"multiply-remainder of a String", MAP, {K(2), K(0)},
       callback({I(INT_MULTIPLY_REMAINDER_CONST, 1, 0, 0, 0), I(INT_RETURN, 1, 0, 0, 0)}),
       {value::makeString("s")}, InputForm::Generic, 1'000'000, "integer multiply-remainder operands must be Int"},
      {"add-remainder overflowing", MAP, {K(5), K(0)},
       callback({I(INT_ADD_REMAINDER_CONST, 1, 0, 0, 0), I(INT_RETURN, 1, 0, 0, 0)}), ints({kKernelMax}),
       InputForm::Generic, 1'000'000, "t.tvn:1:2: Int arithmetic overflow"},
      {"budget inside the second element", FILTER, {K(1), K(3), K(0)},
       callback({I(INT_BINARY_CONST, 1, 0, 0, 0), I(INT_RETURN, 1, 0, 9, 1)}), ints({1, 2, 3}), InputForm::Generic,
       2 + 3, "t.tvn:2:2: instruction limit exceeded"},
      {"a register read before written", MAP, {K(0)}, callback({I(ADD_INT, 1, 0, 2), I(INT_RETURN, 1, 0, 0, 0)}),
       ints({1}), InputForm::Generic, 1'000'000, "", false},
      {"a call inside", MAP, {K(0)},
       callback({I(LOAD_CONST, 1, 0, 0, 0), I(STRINGIFY, 2, 1), I(INT_RETURN, 1, 0, 0, 0)}), ints({1}),
       InputForm::Generic, 1'000'000, "", false},
  });
}

// Callbacks over Any: Number arithmetic, dynamic boxes and a plain RETURN,
// whose values the kernel takes only when every one is an Int, Float or
// Bool. x * 3 through a box is callback `timesThree`.
TEST(StraightLineIntKernel, NumberCallbacksAgreeWithFrames) {
  // The factor is constant 0 of the row, so the same callback halves its input when that constant
  // is 0.5. It costs four instructions per element, which the budget rows rely on: 2 + 4 + 3 ends
  // at the RETURN of the second element.
  Fn timesThree = callback({I(BOX_DYNAMIC, 1, 0, 0, 2), I(LOAD_CONST, 2, 0, 0, 0), I(MULTIPLY_NUMBER, 1, 1, 2),
                            I(RETURN, 1)});
  // A plain RETURN hands back whatever the register holds, so the kernel declines when that might
  // be something other than a number or Bool: a generic input, a String constant or a capture that
  // the function does not have. A filter that gets an Int reports the error at 2:1, the position
  // of FILTER in the entry and not of the callback.
  checkAll({
      {"map x * 3 through a box", MAP, {K(3), K(0)}, timesThree, intRange(-2, 5), InputForm::Int, 1'000'000,
       "= [-6 -3 0 3 6]"},
      {"map x * 0.5: Float results", MAP, {KF(0.5), K(0)}, timesThree, ints({1, 4}), InputForm::Int, 1'000'000,
       "= [0.5 2]"},
      {"reduce (acc + x) mod m, the remainder by a register", REDUCE, {K(1000003), K(0)},
       callback({I(ADD_NUMBER, 0, 0, 1), I(LOAD_CONST, 1, 0, 0, 0), I(INT_RETURN, 0, 1, 4, -1)}, 2),
       intRange(999990, 40), InputForm::Int, 1'000'000, "= "},
      {"reduce with a Float accumulator", REDUCE, {KF(0.25)},
       callback({I(ADD_NUMBER, 2, 0, 1), I(RETURN, 2)}, 2), ints({1, 2}), InputForm::Int, 1'000'000, "= 3.25"},
      {"Number addition overflowing", MAP, {K(0)}, callback({I(ADD_NUMBER, 1, 0, 0), I(RETURN, 1)}),
       ints({1, kKernelMax}), InputForm::Int, 1'000'000, "t.tvn:1:2: Int arithmetic overflow"},
      {"Number division by zero", MAP, {K(0), K(0)},
       callback({I(LOAD_CONST, 1, 0, 0, 0), I(DIVIDE_NUMBER, 1, 0, 1), I(RETURN, 1)}), ints({4}), InputForm::Int,
       1'000'000, "t.tvn:2:2: "},
      {"Number addition of a String element", REDUCE, {K(0)},
       callback({I(ADD_NUMBER, 2, 0, 1), I(INT_RETURN, 2, 0, 0, 0)}, 2),
       {value::Value::integer(1), value::makeString("x")}, InputForm::Generic, 1'000'000, "t.tvn:1:2: "},
      {"filter by a Number comparison", FILTER, {K(2), K(0)},
       callback({I(LOAD_CONST, 1, 0, 0, 0), I(LESS_NUMBER, 1, 0, 1), I(RETURN, 1)}), intRange(-1, 5), InputForm::Int,
       1'000'000, "= [-1 0 1]"},
      {"filter whose RETURN gives an Int", FILTER, {K(0)}, callback({I(BOX_DYNAMIC, 1, 0, 0, 2), I(RETURN, 1)}),
       ints({1}), InputForm::Int, 1'000'000, "t.tvn:2:1: filter function must return Bool"},
      {"map of Number equality gives Bools", MAP, {K(2), K(0)},
       callback({I(LOAD_CONST, 1, 0, 0, 0), I(EQUAL_NUMBER, 1, 0, 1), I(RETURN, 1)}), ints({1, 2}), InputForm::Int,
       1'000'000, "= [false true]"},
      {"budget inside the second element", MAP, {K(3), K(0)}, timesThree, ints({1, 2}), InputForm::Int, 2 + 4 + 3,
       "t.tvn:4:2: instruction limit exceeded"},
      {"budget at the first instruction", MAP, {K(3), K(0)}, timesThree, ints({1, 2}), InputForm::Int, 2,
       "t.tvn:1:2: instruction limit exceeded"},
      {"a RETURN over a generic input", MAP, {K(3), K(0)}, timesThree, ints({1}), InputForm::Generic, 1'000'000, "",
       false},
      {"a RETURN that may give a String constant", MAP, {KS("s"), K(0)},
       callback({I(LOAD_CONST, 1, 0, 0, 0), I(RETURN, 1)}), ints({1}), InputForm::Int, 1'000'000, "", false},
      {"a capture read by a function without captures", MAP, {K(0)},
       callback({I(LOAD_CAPTURE, 1, 0, 0, 0), I(RETURN, 1)}), ints({1}), InputForm::Int, 1'000'000, "", false},
  });
}

// Closures over a range: MAP x * c, then REDUCE acc + x + c, both reading
// the capture c. The straight-line kernel takes them when c is a number;
// for a String it declines and the frames give the message.
TEST(StraightLineIntKernel, ClosureCallbacksRunAlikeEveryWay) {
  // One program run with different captures; the program itself is the same in every row.
  struct Row {
    Constant capture;
    // Compared as a prefix, so the String row can fix the position and leave the wording of the
    // message open.
    const char* expected;
  };
  // The range is 0 to 4. With 3 the map gives 0, 3, 6, 9, 12, which add up to 30, and the reduce
  // adds 3 five more times: 45. With 0.5 it is 5 + 2.5 = 7.5. With the highest Int, 0 and 1 still
  // work and 2 overflows in the map.
  std::vector<Row> rows = {
      {K(3), "= 45"},
      {KF(0.5), "= 7.5"},
      {K(kKernelMax), "! t.tvn:3:2: Int arithmetic overflow"},
      {KS("s"), "! t.tvn:3:2: "},
  };
  for (const Row& row : rows) {
    // The capture is loaded into r1, from which both MAKE_CLOSURE instructions take it: r0 holds
    // function 1 for the map, r6 function 2 for the reduce. RANGE fills r4 from the bounds in r2
    // and r3, and the mapped vector in r5 feeds the reduce.
    Module m = assemble(
        {row.capture, K(0), K(5)},
        {{{I(LOAD_CONST, 1, 0, 0, 0), I(MAKE_CLOSURE, 0, 1, 1, 1), I(LOAD_CONST, 2, 0, 0, 1), I(LOAD_CONST, 3, 0, 0, 2),
           I(RANGE, 4, 2, 3), I(MAP, 5, 0, 4), I(MAKE_CLOSURE, 6, 1, 1, 2), I(LOAD_CONST, 7, 0, 0, 1),
           I(REDUCE, 8, 6, 7, 5), I(RETURN, 8)},
          9},
         {{I(LOAD_CAPTURE, 1, 0, 0, 0), I(BOX_DYNAMIC, 1, 1, 0, 2), I(MULTIPLY_NUMBER, 0, 0, 1), I(RETURN, 0)}, 2, 1},
         {{I(ADD_NUMBER, 0, 0, 1), I(LOAD_CAPTURE, 2, 0, 0, 0), I(ADD_NUMBER, 0, 0, 2), I(RETURN, 0)}, 3, 2}});
    // Serves twice, as the label of the run in failure messages and as the prefix that is
    // compared.
    const std::string label = row.expected;
    Outcome plain = runAllWays(m, {}, label);
    // Only the start is compared. For the two numeric rows that still covers the printed result
    // from its first character.
    EXPECT_EQ(plain.text.substr(0, label.size()), label);
    sweepBudgets(m, label);
  }
}

// Three situations in which the kernel must leave the work to the frames. Each changes one
// condition of a program that would otherwise be an ordinary map of x + 1 or sum.
TEST(FramelessIntKernels, DeclineAtTheDepthLimitAndOnAnEmptyInput) {
  KernelProgram p;
  p.constants = {K(1), K(0)};
  p.functions = {singleCollectionEntry(MAP), callback({I(INT_RETURN, 0, 0, 0, 0)})};
  p.elements = ints({1, 2});
  // A kernel makes no frame and so would never hit the depth limit itself. If it ran here, the
  // program would succeed in one way and fail in the other.
  p.belowDepthLimit = false;
  KernelRun atLimit = runBothWays(p);
  EXPECT_EQ(atLimit.kernel.text, "declined");
  // The position is the MAP in the entry, because the callback's frame is refused before any of
  // its instructions runs.
  EXPECT_EQ(atLimit.plain.text, "! t.tvn:2:1: call-depth limit exceeded");

  // Restored first, so that the empty input is the single reason left for the next decline.
  p.belowDepthLimit = true;
  p.elements = {};
  EXPECT_EQ(runBothWays(p).kernel.text, "declined");

  // A callback of the wrong arity is the caller's error to report.
  p.elements = ints({1});
  // An add of r0 and r1 with two parameters suits REDUCE, but MAP passes one argument. The kernel
  // may not run it with r1 unset.
  p.functions[1] = callback({I(INT_RETURN, 0, 1, 0, -1)}, 2);
  KernelRun arity = runBothWays(p);
  EXPECT_EQ(arity.kernel.text, "declined");
  // The frames run on the same program and report the arity, so nothing is lost by declining.
  EXPECT_NE(arity.plain.text.find("map function must accept one argument"), std::string::npos);
}

// Without frames there is no poll while a kernel is running. It may therefore take only work that
// ends before the next poll is due, and the decision has to be made before the first element.
TEST(FramelessIntKernels, StayWithinTheNextCancellationPoll) {
  // 300 elements cannot finish before the poll at 256: the kernel declines.
  KernelCase big{"map x + 1, polled", MAP, {K(1), K(0)}, callback({I(INT_RETURN, 0, 0, 0, 0)}), intRange(0, 300)};
  // The program differs from the small one only in its length, so the decline can be put down to
  // the number of elements.
  big.handled = false;
  check(big, true);
  // Two instructions of the entry and 200 of the callback make 202, below the poll at 256.
  KernelCase small{"map x + 1, polled, fits", MAP, {K(1), K(0)}, callback({I(INT_RETURN, 0, 0, 0, 0)}), intRange(0, 200)};
  check(small, true);
}

// Random operands near the ends of the Int range, through every operation
// of a one-instruction callback and a two-instruction raw map.
TEST(FramelessIntKernels, AgreeWithFramesOnRandomValuesNearOverflow) {
  // A fixed seed, and plain remainders instead of library distributions, keep the sequence of
  // cases the same from run to run, so a failing label can be reproduced.
  std::mt19937_64 rng(20261215);
  // 3037000499 is the largest integer whose square fits in an Int. The halves of the limits sit
  // where doubling starts to overflow, and the small values supply divisors such as 0, 1 and -1.
  const int64_t edges[] = {0, 1, -1, 2, -2, 3037000499, -3037000499, kKernelMax, kKernelMin, kKernelMax / 2, kKernelMin / 2, 7, -7};
  auto pick = [&]() -> int64_t {
    int64_t e = edges[rng() % std::size(edges)];
    // A shift from -2 to 2, which places values on both sides of each edge.
    int64_t jitter = static_cast<int64_t>(rng() % 5) - 2;
    int64_t out;
    // Near the ends of the range the shift itself can overflow, for instance kKernelMax + 1. The
    // edge is then used unshifted, which avoids undefined signed arithmetic in the test.
    return __builtin_add_overflow(e, jitter, &out) ? e : out;
  };
  for (int trial = 0; trial < 300; ++trial) {
    // From 0 to 10, the operations of INT_RETURN. Those up to 4 give an Int and the others a Bool.
    uint8_t operation = static_cast<uint8_t>(rng() % 11);
    int64_t k = pick();
    std::vector<value::Value> xs;
    // One to six elements and never none, because the kernel declines an empty input and check
    // would count that as a failure.
    for (int i = 0, n = 1 + static_cast<int>(rng() % 6); i < n; ++i) xs.push_back(value::Value::integer(pick()));
    // About a third of the trials have room to finish. The others get 2 to 13 instructions: the
    // entry's first two are always paid for, and the limit often falls within or just after the
    // elements.
    uint64_t budget = rng() % 3 == 0 ? 1'000'000 : 2 + rng() % 12;
    std::string label = "operation " + std::to_string(operation) + " constant " + std::to_string(k);
    // A filter needs a Bool from its callback, so the arithmetic operations go to MAP.
    Opcode op = operation <= 4 ? MAP : FILTER;
    KernelCase single{"", op, {K(k), K(0)}, callback({I(INT_RETURN, 0, 0, operation, 0)}), xs, InputForm::Int, budget};
    // The case keeps only a pointer, and label outlives both checks of this trial. It names the
    // operation and the constant, enough to recognise the failing trial.
    single.name = label.c_str();
    check(single);
    if (operation <= 4) {
      // The callback combines x with the second constant by an operation from 0 to 2, adds x again
      // and applies the chosen operation with k. An intermediate step can overflow as well as the
      // last one, and the frames decide which line has to be reported.
      KernelCase raw{"", MAP, {K(k), K(pick()), K(0)},
               callback({I(INT_BINARY_CONST, 1, 0, static_cast<uint8_t>(rng() % 3), 1), I(ADD_INT, 1, 1, 0),
                         I(INT_RETURN, 1, 0, operation, 0)}),
               xs, InputForm::Int, budget};
      raw.name = label.c_str();
      check(raw);
    }
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
