// MAP then FILTER then REDUCE fused into one pass, and FILTER then REDUCE
// through the frameless kernels one after the other: the reducer's value,
// its overflow, the instruction count, and every register the instructions
// write, as the plain instructions leave them; the fused kernel declines
// wherever the shape or the budget does not allow fusing.
#include <gtest/gtest.h>

#include <limits>

#include "bytecode/vm/kernel_harness.h"
#include "bytecode/vm/register_liveness.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

constexpr int64_t kFusedMax = std::numeric_limits<int64_t>::max();

// Function 1: x mod k = 0 (constant 0 names k); function 2: acc + x.
Fn predicate(uint8_t operation = 9) { return Fn{{I(INT_RETURN, 0, 0, operation, 0)}, 2, 1}; }
// Unlike the predicate, whose last operand names constant 0, the -1 here names no constant, so the
// right operand is register 1: the accumulator arrives in r0 and the element in r1.
Fn summing() { return Fn{{I(INT_RETURN, 0, 1, 0, -1)}, 2, 2}; }
// Function 3: (x*x + x*c + o) mod d with c, o, d constants 3, 4, 5.
Fn quadraticMap() {
  // x*x goes into r1 first, because the next instruction overwrites r0 with x*c. The last operands
  // 3, 4 and 5 are constant indices, not values. With c = 3, o = 1 and the default d, x = 2 gives
  // 4 + 6 + 1 = 11.
  return Fn{{I(MULTIPLY_INT, 1, 0, 0), I(INT_BINARY_CONST, 0, 0, 2, 3), I(ADD_INT, 0, 1, 0),
             I(INT_BINARY_CONST, 0, 0, 0, 4), I(INT_RETURN, 0, 0, 4, 5)},
            2, 1};
}

// Constants: 0 predicate divisor, 1 initial, 2 the stale String, 3 c, 4 o, 5 d.
std::vector<Constant> constants(int64_t divisor, int64_t initial, int64_t d = 1000003) {
  // The order is fixed by the indices written into the callbacks and entries. The default d is
  // larger than any mapped value of the short ranges, so those results can be checked by hand; a
  // case passes d = 7 to make the remainder take effect.
  return {K(divisor), K(initial), KS("stale"), K(3), K(1), K(d)};
}

// FILTER r4 then REDUCE r5; `tail` reads what it wants afterwards.
Fn filterReduceEntry(std::vector<Instruction> tail) {
  // r0 is the input vector. r4 holds the stale String before the FILTER, so a fused pass that left
  // out the write of r4 would show it to a tail that reads r4. The
  // DeclineWhereFusingWouldChangeTheOutcome test patches the FILTER at index 4 and the REDUCE at
  // index 5, so these positions must stay.
  std::vector<Instruction> code = {I(LOAD_FUNCTION, 1, 0, 0, 1), I(LOAD_FUNCTION, 2, 0, 0, 2),
                                   I(LOAD_CONST, 3, 0, 0, 1),   I(LOAD_CONST, 4, 0, 0, 2),
                                   I(FILTER, 4, 1, 0),          I(REDUCE, 5, 2, 3, 4)};
  code.insert(code.end(), tail.begin(), tail.end());
  return Fn{std::move(code), 10, 1};
}

// As above with the reducer made by MAKE_CLOSURE into r2 and the initial
// value loaded into r3 between the FILTER and the REDUCE.
Fn closureFormEntry(uint8_t closureRegister = 2) {
  // r2 and r3 start out stale as well, and the final vector takes r2 to r5, so a missing write of
  // the closure, the initial value, the filtered vector or the result would show. With
  // closureRegister 3 the later load of the initial value replaces the closure, and the REDUCE
  // finds that value where it expects its reducer.
  return Fn{{I(LOAD_FUNCTION, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 2), I(LOAD_CONST, 3, 0, 0, 2),
             I(LOAD_CONST, 4, 0, 0, 2), I(FILTER, 4, 1, 0), I(MAKE_CLOSURE, closureRegister, 0, 0, 2),
             I(LOAD_CONST, 3, 0, 0, 1), I(REDUCE, 5, closureRegister, 3, 4), I(MAKE_VECTOR, 6, 2, 0, 4),
             I(RETURN, 6)},
            10, 1};
}

// MAP r6 by function 3, FILTER r4, REDUCE r5.
Fn mapFilterReduceEntry(std::vector<Instruction> tail) {
  // r6 is stale until the MAP writes it, and the FILTER reads r6 rather than the input in r0. A
  // tail that reads r4 to r6 thus sees both intermediate vectors and the sum.
  std::vector<Instruction> code = {I(LOAD_FUNCTION, 1, 0, 0, 1), I(LOAD_FUNCTION, 2, 0, 0, 2),
                                   I(LOAD_CONST, 3, 0, 0, 1),   I(LOAD_FUNCTION, 7, 0, 0, 3),
                                   I(LOAD_CONST, 6, 0, 0, 2),   I(MAP, 6, 7, 0),
                                   I(FILTER, 4, 1, 6),          I(REDUCE, 5, 2, 3, 4)};
  code.insert(code.end(), tail.begin(), tail.end());
  return Fn{std::move(code), 10, 1};
}

// One program for both runs, with the part of its outcome that is known beforehand.
struct FusedCase {
  const char* name;
  std::vector<Constant> constants;
  Fn entry;
  std::vector<value::Value> elements;
  InputForm form = InputForm::NonnegativeInt;
  uint64_t maxInstructions = 1'000'000;
  // Searched for as a substring, so a case may give only the start of a long vector or a bare
  // error message; the empty default would match any text.
  const char* expect = "";
};

TEST(FusedIntKernels, AgreeWithThePlainInstructions) {
  // Reading r4 keeps the filtered vector alive, so the fused pass has to produce it. The cases
  // that only return r5 leave it dead.
  const std::vector<Instruction> readAll = {I(MAKE_VECTOR, 6, 4, 0, 2), I(RETURN, 6)};
  const std::vector<Instruction> readMapped = {I(MAKE_VECTOR, 8, 4, 0, 3), I(RETURN, 8)};
  // Expected values follow from the constants: multiples of 3 in 0 to 19 sum to 63, and 63 + 100 =
  // 163. In the first overflow case the sum starts 3 below the maximum, so 1 and 2 just fit and
  // adding 3 overflows. The budget case allows four loads, the FILTER, the REDUCE, 9 + 9 callbacks
  // as if every element passed, and the RETURN: 25.
  std::vector<FusedCase> cases = {
      {"filter-reduce, non-negative", constants(3, 100), filterReduceEntry(readAll), intRange(0, 20),
       InputForm::NonnegativeInt, 1'000'000, "= [[0 3 6 9 12 15 18] 163]"},
      {"filter-reduce, signed", constants(-4, 0), filterReduceEntry(readAll), intRange(-10, 21), InputForm::Int,
       1'000'000, "= [[-8 -4 0 4 8] 0]"},
      {"filter-reduce, reducer overflowing", constants(1, kFusedMax - 3), filterReduceEntry(readAll),
       ints({1, 2, 3, 4}), InputForm::NonnegativeInt, 1'000'000, "t.tvn:1:3: Int arithmetic overflow"},
      {"filter-reduce, result register dead", constants(2, 0), filterReduceEntry({I(RETURN, 5)}), intRange(0, 9),
       InputForm::Int, 1'000'000, "= 20"},
      {"filter-reduce, worst case exactly in budget", constants(2, 0), filterReduceEntry({I(RETURN, 5)}),
       intRange(0, 9), InputForm::Int, 5 + 1 + 18 + 1, "= 20"},
      {"closure form", constants(5, 1), closureFormEntry(), intRange(0, 11), InputForm::NonnegativeInt, 1'000'000,
       "= ["},
      {"map-filter-reduce", constants(5, 7), mapFilterReduceEntry(readMapped), intRange(0, 12),
       InputForm::NonnegativeInt, 1'000'000, "= [[5 55 155] 222 [1 5 11 19 "},
      {"map-filter-reduce by a small divisor", constants(3, 0, 7), mapFilterReduceEntry(readMapped),
       intRange(5, 40), InputForm::Int, 1'000'000, "= ["},
      {"map-filter-reduce overflowing", constants(1, kFusedMax - 10, 7), mapFilterReduceEntry(readMapped),
       intRange(5, 40), InputForm::Int, 1'000'000, "t.tvn:1:3: Int arithmetic overflow"},
      {"map-filter-reduce, nothing passes", constants(1000, 5), mapFilterReduceEntry(readMapped), intRange(1, 9),
       InputForm::Int, 1'000'000, "= [[] 5 [5 11 "},
      {"map-filter-reduce, empty input", constants(3, 5), mapFilterReduceEntry(readMapped), {}, InputForm::Int,
       1'000'000, "= [[] 5 []]"},
      {"map-filter-reduce, dead registers", constants(5, 7), mapFilterReduceEntry({I(RETURN, 5)}),
       intRange(0, 12), InputForm::Int, 1'000'000, "= 222"},
  };
  for (const FusedCase& c : cases) {
    KernelProgram p;
    p.constants = c.constants;
    // LOAD_FUNCTION and MAKE_CLOSURE name functions by index, so the entry must be 0, the
    // predicate 1, the reducer 2 and the map 3, even where an entry does not use the map.
    p.functions = {c.entry, predicate(), summing(), quadraticMap()};
    p.elements = c.elements;
    p.form = c.form;
    p.maxInstructions = c.maxInstructions;
    KernelRun run = runBothWays(p);
    // Without this check a kernel that stopped taking these shapes could go unnoticed.
    EXPECT_TRUE(run.handled) << c.name << ": " << run.kernel.text;
    EXPECT_EQ(run.kernel.text, run.plain.text) << c.name;
    EXPECT_EQ(run.kernel.count, run.plain.count) << c.name;
    // Checked against the plain run, so an error shared by both runs does not pass merely because
    // they agree.
    EXPECT_NE(run.plain.text.find(c.expect), std::string::npos) << c.name << ": " << run.plain.text;
  }
}

TEST(FusedIntKernels, CountInputPlusPassingPlusTheReduce) {
  KernelProgram p;
  p.constants = constants(3, 0);
  p.functions = {filterReduceEntry({I(RETURN, 5)}), predicate(), summing(), quadraticMap()};
  p.elements = intRange(0, 30);  // 10 pass
  KernelRun run = runBothWays(p);
  // The counts below describe a run the kernel took, so the test stops here if it did not.
  ASSERT_TRUE(run.handled);
  // Four loads, the FILTER and its n callbacks, the REDUCE and its p, the
  // RETURN.
  EXPECT_EQ(run.kernel.count, 5u + 30u + 10u + 1u + 1u);
  EXPECT_EQ(run.kernel.text, run.plain.text);
}

// Shapes the fused kernels must leave to the plain instructions.
TEST(FusedIntKernels, DeclineWhereFusingWouldChangeTheOutcome) {
  struct Refusal {
    const char* name;
    Fn entry;
    uint64_t maxInstructions = 1'000'000;
    // These become functions 1 to 3 behind the entry; a row replaces the list to change one
    // callback while the entry keeps a shape that could be fused.
    std::vector<Fn> callbacks = {predicate(), summing(), quadraticMap()};
  };
  Fn reducerIsFiltered = filterReduceEntry({I(RETURN, 5)});
  // The filtered vector lands in r2, so by the time the REDUCE runs its reducer is gone. A fused
  // pass that had picked up the reducer beforehand would return a sum instead.
  reducerIsFiltered.code[4] = I(FILTER, 2, 1, 0);
  reducerIsFiltered.code[5] = I(REDUCE, 5, 2, 3, 2);
  Fn initialIsFiltered = filterReduceEntry({I(RETURN, 5)});
  // Here r3 is both the initial value and the vector to reduce, so the accumulator starts as the
  // filtered vector, not as the Int loaded earlier.
  initialIsFiltered.code[4] = I(FILTER, 3, 1, 0);
  initialIsFiltered.code[5] = I(REDUCE, 5, 2, 3, 3);
  Fn otherVector = filterReduceEntry({I(RETURN, 5)});
  // The REDUCE goes over the unfiltered input: 0 to 8 sum to 36, while fusing it with the FILTER
  // would give 20.
  otherVector.code[5] = I(REDUCE, 5, 2, 3, 0);
  // The budget row allows 23 instructions. Four loads, the FILTER, the REDUCE and 9 + 9 callbacks
  // would need 24, so fusing is refused, although only five elements pass and the plain run ends
  // after 21.
  std::vector<Refusal> refusals = {
      {"the FILTER overwrites the reducer", reducerIsFiltered},
      {"the FILTER overwrites the initial value", initialIsFiltered},
      {"the REDUCE reads another vector", otherVector},
      {"closure and initial value in one register", closureFormEntry(3)},
      {"worst case beyond the budget", filterReduceEntry({I(RETURN, 5)}), 5 + 1 + 17},
      {"the reducer subtracts", filterReduceEntry({I(RETURN, 5)}),
       1'000'000,
       {predicate(), Fn{{I(INT_RETURN, 0, 1, 1, -1)}, 2, 2}, quadraticMap()}},
      {"the predicate compares", filterReduceEntry({I(RETURN, 5)}),
       1'000'000,
       {predicate(6), summing(), quadraticMap()}},
  };
  for (const Refusal& r : refusals) {
    KernelProgram p;
    p.constants = constants(2, 0);
    p.functions = {r.entry};
    p.functions.insert(p.functions.end(), r.callbacks.begin(), r.callbacks.end());
    p.elements = intRange(0, 9);
    p.maxInstructions = r.maxInstructions;
    KernelRun run = runBothWays(p);
    // The FILTER itself may still run frameless; what follows it must not
    // have been skipped.
    EXPECT_FALSE(run.fused) << r.name;
    // A declined run has no outcome of its own to compare. If it did produce one, text and count
    // must still match the plain run.
    if (run.kernel.text != "declined") {
      EXPECT_EQ(run.kernel.text, run.plain.text) << r.name;
      EXPECT_EQ(run.kernel.count, run.plain.count) << r.name;
    }
  }
}

TEST(RegisterLiveness, FollowsEveryPathToARead) {
  // Eight registers leave room for r4, the register that every row asks about.
  auto fn = [](std::vector<Instruction> code) {
    Function f;
    f.Registers = 8;
    f.Code = std::move(code);
    return f;
  };
  struct Row {
    const char* name;
    Function f;
    bool read;
  };
  // Jump targets are absolute instruction indices. One path that reads r4 before writing it is
  // enough for true, as when the jump to 3 skips the load at 1. A call reads its window from the
  // first argument register: two arguments from r3 include r4, two from r2 end at r3. The
  // self-loop row also requires the search to end on a cycle.
  std::vector<Row> rows = {
      {"returned", fn({I(RETURN, 4)}), true},
      {"overwritten first", fn({I(LOAD_CONST, 4, 0, 0, 0), I(RETURN, 4)}), false},
      {"another register returned", fn({I(RETURN, 5)}), false},
      {"read on the jumped-to path", fn({I(JUMP_FALSE, 1, 0, 0, 3), I(LOAD_CONST, 4), I(RETURN, 4), I(RETURN, 4)}),
       true},
      {"overwritten on both paths",
       fn({I(JUMP_FALSE, 1, 0, 0, 3), I(LOAD_CONST, 4), I(RETURN, 4), I(MOVE, 4, 1), I(RETURN, 4)}), false},
      {"inside a call's argument window", fn({I(CALL_DIRECT, 0, 3, 2, 1), I(RETURN, 0)}), true},
      {"past a call's argument window", fn({I(CALL_DIRECT, 0, 2, 2, 1), I(RETURN, 0)}), false},
      {"read by its own overwrite", fn({I(ADD_INT, 4, 4, 1), I(RETURN, 4)}), true},
      {"a loop back over a read", fn({I(LOAD_CONST, 1), I(JUMP, 0, 0, 0, 3), I(RETURN, 4), I(JUMP, 0, 0, 0, 2)}),
       true},
      {"a packed operand", fn({I(INT_ADD_REMAINDER_TAIL_SELF_3, 0, 1, 2, PackIntAddRemainderTailSelf3(0, 3))}),
       true},
      {"a self-loop that never reads", fn({I(JUMP, 0, 0, 0, 0)}), false},
  };
  // The question is asked from instruction 0, so that instruction's own reads count too, before
  // its write: ADD_INT into r4 from r4 is a read.
  for (const Row& r : rows) EXPECT_EQ(vm::registerMayBeRead(r.f, 0, 4), r.read) << r.name;
}

}  // namespace
}  // namespace tavrine::bytecode::testing
