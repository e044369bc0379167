// Folded self-recursive integer loops: recognition by exact shape, and runs
// that must equal the plain instructions in value, message, position and
// instruction count, prepared or not, fast paths on or off, whatever the
// budget.
#include <gtest/gtest.h>

#include <limits>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/int_folds.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// Serves as divisor, step and starting accumulator where a case needs the arithmetic to sit right
// at the Int limit.
constexpr int64_t kFoldMax = std::numeric_limits<int64_t>::max();

// Constants: 0 step, 1 square divisor, 2 total divisor, 3 x, 4 n, 5 acc.
std::vector<Instruction> foldCode() {
  // Registers are 0 x, 1 n, 2 acc and 3 the next x. While x <= n, instructions 0, 3, 4 and 5 run:
  // the next x is saved in register 3 before register 0 is overwritten by x * x % p, then the self
  // tail call passes (next x, n, (acc + term) % t). Once n < x, instructions 0, 1, 2 and 6 return
  // acc. With s = 1, p = 7, x = 3, acc = 5 and t = 97, the term is 9 % 7 = 2 and the next
  // accumulator is 7.
  return {I(INT_COMPARE_JUMP_FALSE, 1, 0, 6, 3),
          I(MOVE, 0, 2),
          I(JUMP, 0, 0, 0, 6),
          I(INT_BINARY_CONST, 3, 0, 0, 0),
          I(INT_MULTIPLY_REMAINDER_CONST, 0, 0, 0, 1),
          I(INT_ADD_REMAINDER_TAIL_SELF_3, 2, 0, 3, PackIntAddRemainderTailSelf3(2, 1)),
          I(RETURN, 0)};
}

// The entry calls function 1 with (x, n, acc) and returns its result.
Module foldProgram(int64_t s, int64_t p, int64_t t, Constant x, Constant n, Constant acc,
                   std::vector<Instruction> code = foldCode()) {
  // Arguments go into registers 1 to 3, in the order the callee reads them as registers 0 to 2;
  // register 0 receives the result.
  Fn entry{{I(LOAD_CONST, 1, 0, 0, 3), I(LOAD_CONST, 2, 0, 0, 4), I(LOAD_CONST, 3, 0, 0, 5),
            I(CALL_DIRECT, 0, 1, 3, 1), I(RETURN, 0)},
           4};
  Fn fold{std::move(code), 4, 3};
  // The order of this table is what the constant indices in foldCode and in the entry refer to, so
  // both must change with it.
  return assemble({K(s), K(p), K(t), std::move(x), std::move(n), std::move(acc)}, {entry, fold});
}

// Tells whether function 1, the folded one, gets an enabled plan.
bool hasFoldPlan(const Module& m) {
  Module prepared = vm::Prepare(m);
  // The plan table is empty when no function qualifies, so its size is checked before it is
  // indexed.
  return prepared.plans.intRangeFolds.size() == prepared.Functions.size() && prepared.plans.intRangeFolds[1].enabled;
}

// Runs plain, prepared, and prepared without fast paths; all must agree.
Outcome runFoldWays(const Module& m, Limits limits, const std::string& label) {
  // Each way starts a fresh run of the same module under the same budget, so text and count can be
  // compared directly.
  Outcome plain = run(m, limits);
  Outcome prepared = run(m, limits, true);
  Outcome slow = run(m, withoutFastPaths(limits), true);
  EXPECT_EQ(plain.text, prepared.text) << label;
  EXPECT_EQ(plain.count, prepared.count) << label;
  EXPECT_EQ(plain.text, slow.text) << label;
  EXPECT_EQ(plain.count, slow.count) << label;
  // A mismatch is recorded without stopping the test. Callers check this one outcome further, and
  // the equalities above extend those checks to the other two ways.
  return prepared;
}

TEST(IntRangeFold, RecognisesOnlyTheExactShape) {
  EXPECT_TRUE(hasFoldPlan(foldProgram(1, 7, 97, K(1), K(10), K(0))));
  Module m = vm::Prepare(foldProgram(1, 7, 97, K(1), K(10), K(0)));
  EXPECT_TRUE(m.plans.intRangeFolds[1].quadraticRecurrence);
  EXPECT_FALSE(m.plans.intRangeFolds[0].enabled);
  // A step other than 1 still gets an entry in the table, but not the recurrence, which relies on
  // consecutive squares.
  EXPECT_FALSE(vm::Prepare(foldProgram(2, 7, 97, K(1), K(10), K(0))).plans.intRangeFolds[1].quadraticRecurrence);

  // One instruction swapped into the accepted shape, at the given index, with everything else left
  // alone.
  struct Mutation {
    const char* name;
    size_t at;
    Instruction replacement;
  };
  std::vector<Mutation> mutations = {
      {"jump to 5", 2, I(JUMP, 0, 0, 0, 5)},
      {"less-or-equal compare", 0, I(INT_COMPARE_JUMP_FALSE, 1, 0, 7, 3)},
      {"step into register 1", 3, I(INT_BINARY_CONST, 1, 0, 0, 0)},
      {"subtracting step", 3, I(INT_BINARY_CONST, 3, 0, 1, 0)},
      {"second argument from register 3", 5,
       I(INT_ADD_REMAINDER_TAIL_SELF_3, 2, 0, 3, PackIntAddRemainderTailSelf3(2, 3))},
      {"returns register 1", 6, I(RETURN, 1)},
      {"square divisor names x's String", 4, I(INT_MULTIPLY_REMAINDER_CONST, 0, 0, 0, 3)},
  };
  for (const Mutation& mu : mutations) {
    // Start from the full shape again, so that each case differs from it by a single instruction.
    std::vector<Instruction> code = foldCode();
    code[mu.at] = mu.replacement;
    // x is a String here so that constant 3 can stand in as a divisor that is not an Int.
    EXPECT_FALSE(hasFoldPlan(foldProgram(1, 7, 97, KS("x"), K(10), K(0), code))) << mu.name;
  }
  EXPECT_FALSE(hasFoldPlan(foldProgram(1, 0, 97, K(1), K(10), K(0)))) << "zero square divisor";
  EXPECT_FALSE(hasFoldPlan(foldProgram(1, 7, 0, K(1), K(10), K(0)))) << "zero total divisor";
}

TEST(IntRangeFold, SumsAndCountsLikeThePlainLoop) {
  Outcome out = runFoldWays(foldProgram(1, 7, 97, K(1), K(1000), K(0)), {}, "sum");
  int64_t acc = 0;
  // Both ends are included, because the base case needs n < x. The square is reduced before it is
  // added and the sum after, as in instructions 4 and 5.
  for (int64_t i = 1; i <= 1000; ++i) acc = (acc + i * i % 7) % 97;
  EXPECT_EQ(out.text, "= " + std::to_string(acc));
  // Entry: three loads, the call and the return; the fold: 4 per iteration
  // and the 4 of the base case.
  EXPECT_EQ(out.count, 5u + 4u * 1000u + 4u);
}

// s, p and t become constants 0 to 2. The arguments are Constants rather than integers so that a
// case can pass a Float or a String.
struct FoldCase {
  const char* name;
  int64_t s, p, t;
  Constant x, n, acc;
  const char* expect;  // a fragment of the outcome, or "" to compare only
};

TEST(IntRangeFold, AgreesWithThePlainLoopAtTheEdges) {
  // The numbers sit on either side of a boundary. Going from 999 squared to 1000 squared adds
  // 1999, which is below a divisor of 2000 but not below 1999. An accumulator starting at kFoldMax
  // - 10 takes the terms 1 and 4, reaching kFoldMax - 5, and overflows on the term 9. With x = 51
  // and n = 50 no arithmetic touches the accumulator, so a Float comes back unchanged, while with
  // x = 1 the same Float is an error.
  std::vector<FoldCase> cases = {
      {"negative divisors and counter", 1, -7, -97, K(-50), K(50), K(-3), "= "},
      {"step of three", 3, 1000003, 999983, K(0), K(3000), K(5), "= "},
      {"divisor one", 1, 1, 5, K(1), K(100), K(0), "= 0"},
      {"squares by increments", 1, 2000, 1 << 20, K(0), K(1000), K(17), "= "},
      {"squares by increments, negative divisors", 1, -2001, -(1 << 20), K(3), K(1000), K(0), "= "},
      // 181 + 0^2 + ... + 13^2 is exactly 1000, which reduces to 0.
      {"accumulator reaching the divisor exactly", 1, 2000, 1000, K(0), K(13), K(181), "= 0"},
      {"increments just out of reach", 1, 1999, 1 << 20, K(0), K(1000), K(17), "= "},
      {"increments with a total divisor below the terms", 1, 2000, 1500, K(0), K(1000), K(1499), "= "},
      {"square overflows mid-fold", 1, kFoldMax, kFoldMax, K(3037000495), K(3037000510), K(0), "overflow"},
      {"accumulator overflows mid-fold", 1, 1000, kFoldMax, K(1), K(100), K(kFoldMax - 10), "overflow"},
      {"step overflows", kFoldMax, 5, 7, K(1), K(kFoldMax), K(0), "overflow"},
      {"accumulator at or above the divisor", 1, 7, 97, K(1), K(50), K(500), "= "},
      {"Float accumulator with work to do", 1, 7, 97, K(1), K(50), KF(1.5), "must be Int"},
      {"Float accumulator, nothing to do", 1, 7, 97, K(51), K(50), KF(1.5), "= 1.5"},
      {"String counter", 1, 7, 97, KS("a"), K(50), K(0), "must be Int"},
      {"zero step never ends", 0, 7, 97, K(1), K(50), K(0), "instruction limit exceeded"},
      {"negative step never ends", -1, 7, 97, K(1), K(50), K(0), "instruction limit exceeded"},
  };
  for (const FoldCase& c : cases) {
    Module m = foldProgram(c.s, c.p, c.t, c.x, c.n, c.acc);
    // The longest case that ends needs about 4,000 instructions, so only the loops whose step is
    // zero or negative reach this limit.
    Outcome out = runFoldWays(m, Limits{100'000, 0, std::nullopt}, c.name);
    EXPECT_NE(out.text.find(c.expect), std::string::npos) << c.name << ": " << out.text;
    // With cancellation polls due, the fold stops at each multiple of 256.
    runFoldWays(m, Limits{100'000, 0, Cancellation()}, std::string(c.name) + " (polled)");
  }
}

TEST(IntRangeFold, BudgetEndingInsideTheLoopFailsWhereThePlainLoopDoes) {
  // A complete run takes 5 + 4 * 200 + 4 = 809 instructions, which is why the larger budgets below
  // gather around 808 and 809.
  Module m = foldProgram(1, 7, 97, K(1), K(200), K(0));
  // The entry takes 4 instructions; iteration k starts at count 4 + 4k.
  for (uint64_t budget = 0; budget <= 60; ++budget)
    runFoldWays(m, Limits{budget, 0, std::nullopt}, std::to_string(budget));
  // Budgets next to 256 and 512 make the limit and a poll fall close together. Count 256 is also
  // the start of an iteration, since 256 = 4 + 4 * 63.
  for (uint64_t budget : {255u, 256u, 257u, 258u, 259u, 260u, 513u, 807u, 808u, 809u, 812u, 813u})
    runFoldWays(m, Limits{budget, 0, Cancellation()}, std::to_string(budget) + " polled");
  // Two instructions into iteration 10: the limit names instruction 4 of
  // the folded function (line 5, column 2).
  Outcome mid = runFoldWays(m, Limits{4 + 4 * 10 + 2, 0, std::nullopt}, "mid-iteration");
  // An iteration runs instructions 0, 3, 4 and 5, so after two of them instruction 4 is the one
  // that cannot start.
  EXPECT_NE(mid.text.find(":5:2: instruction limit exceeded"), std::string::npos) << mid.text;
  EXPECT_EQ(mid.count, 4u + 4u * 10u + 2u);
  // Exactly at the end of an iteration: instruction 0 (line 1).
  Outcome edge = runFoldWays(m, Limits{4 + 4 * 10, 0, std::nullopt}, "iteration edge");
  EXPECT_NE(edge.text.find(":1:2: instruction limit exceeded"), std::string::npos) << edge.text;
}


// A host task that raises the run's cancellation flag: the next poll, at
// a multiple of 256 inside the folded loop, must stop the run there.
class FoldCancellingHost : public Host {
 public:
  // The host's copy and the one in the run's limits must refer to the same flag, or cancelling
  // here would not reach the run.
  explicit FoldCancellingHost(Cancellation c) : cancellation(std::move(c)) {}
  // The task name and arguments are ignored. The returned 0 has no effect on the result, since the
  // later call overwrites the register it lands in.
  Result<value::Value> RunTask(std::string_view, std::vector<value::Value>) override {
    cancellation.cancel();
    return value::Value::integer(0);
  }
  Cancellation cancellation;
};

TEST(IntRangeFold, CancellationRaisedBeforeTheLoopStopsItAtTheNextPoll) {
  Module folded = foldProgram(1, 7, 97, K(1), K(1000), K(0));
  // Appended last, so it becomes constant 6 and the indices already used by the code stay valid.
  folded.Constants.push_back(KS("clock.now"));
  std::vector<Instruction>& entry = folded.Functions[0].Code;
  // The entry contains no jumps, so two instructions can go in front without any target needing to
  // move. The flag is thus raised before the folded function is called.
  entry.insert(entry.begin(), {I(MAKE_HOST_TASK, 0, 1, 0, 6), I(AWAIT, 0, 0)});
  folded.Functions[0].Locations.insert(folded.Functions[0].Locations.begin(), 2, folded.Functions[0].Locations[0]);
  std::vector<Outcome> outcomes;
  // Way 0 is plain, 1 is prepared and 2 is prepared without fast paths. Each needs its own flag,
  // because a run leaves its flag raised.
  for (int way = 0; way < 3; ++way) {
    Cancellation c;
    FoldCancellingHost host(c);
    Limits limits{100'000, 0, c};
    limits.FastPaths = way != 2;
    outcomes.push_back(run(folded, limits, way > 0, &host));
  }
  EXPECT_NE(outcomes[0].text.find("execution cancelled"), std::string::npos) << outcomes[0].text;
  // Six entry instructions come before the loop, so iteration k starts at 6 + 4k. Count 256 is 6 +
  // 4 * 62 + 2, which puts the stop in the middle of an iteration, not at its edge.
  EXPECT_EQ(outcomes[0].count, 256u);
  for (int way = 1; way < 3; ++way) {
    EXPECT_EQ(outcomes[way].text, outcomes[0].text) << way;
    EXPECT_EQ(outcomes[way].count, outcomes[0].count) << way;
  }
}

// Constants: 0 N, 1 step, 2 total divisor, 3 scale, 4 offset, 5 term
// divisor, 6 i, 7 acc. Function 1 is f, function 2 is g.
std::vector<Instruction> affineCode() {
  // Registers are 0 i, 1 acc and 2 a temporary. The loop ends only when i equals N. Otherwise the
  // next i is saved in register 2 first, because the call to g puts its result over i in register
  // 0; after the addition it is moved back for the tail call. An iteration takes ten instructions,
  // seven here and three in g, and the base case takes five.
  return {I(INT_BINARY_CONST, 2, 0, 5, 0), I(JUMP_FALSE, 2, 0, 0, 4), I(MOVE, 0, 1), I(JUMP, 0, 0, 0, 9),
          I(INT_BINARY_CONST, 2, 0, 0, 1), I(CALL_DIRECT, 0, 0, 1, 2), I(INT_ADD_REMAINDER_CONST, 1, 1, 0, 2),
          I(MOVE, 0, 2), I(TAIL_CALL_DIRECT, 0, 2, 0, 1), I(RETURN, 0)};
}

// The integers are listed in the order of constants 0 to 5, so limit is N, t the total divisor and
// p the term divisor.
struct AffineCase {
  const char* name;
  int64_t limit, step, t, scale, offset, p;
  Constant i, acc;
  const char* expect;
};

// The register count of g is a parameter so that a test can vary the frame without touching the
// code.
Module affineProgram(const AffineCase& c, std::vector<Instruction> code = affineCode(), uint16_t gRegisters = 1) {
  Fn entry{{I(LOAD_CONST, 1, 0, 0, 6), I(LOAD_CONST, 2, 0, 0, 7), I(CALL_DIRECT, 0, 1, 2, 1), I(RETURN, 0)}, 3};
  Fn f{std::move(code), 3, 2};
  // Computes (i * scale + offset) % p in its single register. With scale 3, offset 7 and p = 101,
  // i = 40 gives 127 % 101 = 26.
  Fn g{{I(INT_BINARY_CONST, 0, 0, 2, 3), I(INT_BINARY_CONST, 0, 0, 0, 4), I(INT_RETURN, 0, 0, 4, 5)}, gRegisters, 1};
  return assemble({K(c.limit), K(c.step), K(c.t), K(c.scale), K(c.offset), K(c.p), c.i, c.acc}, {entry, f, g});
}

TEST(IntAffineCallFold, RecognisesOnlyTheExactShape) {
  AffineCase base{"", 100, 1, 1000003, 3, 7, 101, K(0), K(0), ""};
  Module m = vm::Prepare(affineProgram(base));
  // Fatal on failure, because the next checks index the table.
  ASSERT_EQ(m.plans.intRangeFolds.size(), 3u);
  EXPECT_TRUE(m.plans.intRangeFolds[1].enabled && m.plans.intRangeFolds[1].affineCall);
  EXPECT_FALSE(m.plans.intRangeFolds[2].enabled);
  std::vector<Instruction> otherTarget = affineCode();
  // The arguments are unchanged and only the callee differs, so the loop no longer calls itself.
  otherTarget[8] = I(TAIL_CALL_DIRECT, 0, 2, 0, 2);
  EXPECT_TRUE(vm::Prepare(affineProgram(base, otherTarget)).plans.intRangeFolds.empty()) << "tail call to another function";
  std::vector<Instruction> jump = affineCode();
  jump[3] = I(JUMP, 0, 0, 0, 8);
  EXPECT_TRUE(vm::Prepare(affineProgram(base, jump)).plans.intRangeFolds.empty()) << "base case jumps elsewhere";
  EXPECT_TRUE(vm::Prepare(affineProgram(base, affineCode(), 2)).plans.intRangeFolds.empty()) << "g with two registers";
  AffineCase zero = base;
  zero.p = 0;
  EXPECT_TRUE(vm::Prepare(affineProgram(zero)).plans.intRangeFolds.empty()) << "zero term divisor";
}

TEST(IntAffineCallFold, AgreesWithThePlainCallsAtTheEdges) {
  // The end test is equality, so a step of two from 0 reaches 40 but jumps over 41 and runs until
  // the budget ends. With scale kFoldMax / 4, the product still fits at i = 4 and overflows at i =
  // 5. From kFoldMax - 250 the terms 100 and 101 fit, leaving 49, and 102 overflows.
  std::vector<AffineCase> cases = {
      {"sum", 1000, 1, 1000003, 3, 7, 101, K(0), K(0), "= "},
      {"terms below the divisor", 50, 1, 97, 2, 1, 1'000'000, K(0), K(0), "= "},
      {"negative scale and offset", 40, 1, 13, -5, -3, 11, K(-10), K(4), "= "},
      {"accumulator at or above the divisor", 30, 1, 97, 3, 7, 101, K(0), K(500), "= "},
      {"step of two", 40, 2, 97, 3, 7, 101, K(0), K(0), "= "},
      {"step that passes the limit", 41, 2, 97, 3, 7, 101, K(0), K(0), "instruction limit exceeded"},
      {"scale overflows mid-fold", 10, 1, 97, kFoldMax / 4, 0, 101, K(0), K(0), "overflow"},
      {"accumulator overflows", 10, 1, kFoldMax, 1, 100, kFoldMax, K(0), K(kFoldMax - 250), "overflow"},
      {"Float accumulator", 10, 1, 97, 3, 7, 101, K(0), KF(0.5), "must be Int"},
      {"String counter", 10, 1, 97, 3, 7, 101, KS("i"), K(0), "must be Int"},
  };
  for (const AffineCase& c : cases) {
    Module m = affineProgram(c);
    Outcome out = runFoldWays(m, Limits{50'000, 0, std::nullopt}, c.name);
    EXPECT_NE(out.text.find(c.expect), std::string::npos) << c.name << ": " << out.text;
    runFoldWays(m, Limits{50'000, 0, Cancellation()}, std::string(c.name) + " (polled)");
  }
  AffineCase sum = cases[0];
  Outcome out = runFoldWays(affineProgram(sum), {}, "expected sum");
  int64_t acc = 0;
  // The upper end is excluded here, unlike in the other fold, because reaching N returns before a
  // term is added.
  for (int64_t i = 0; i < 1000; ++i) acc = (acc + (i * 3 + 7) % 101) % 1000003;
  EXPECT_EQ(out.text, "= " + std::to_string(acc));
  // Two loads and the call, then the iterations, the base case and the entry's return.
  EXPECT_EQ(out.count, 3u + 10u * 1000u + 5u + 1u);
  // The entry and f fill a stack of two frames: g cannot be called.
  Outcome deep = runFoldWays(affineProgram(sum), Limits{50'000, 2, std::nullopt}, "depth");
  EXPECT_NE(deep.text.find(":6:2: call-depth limit exceeded"), std::string::npos) << deep.text;
  // Iteration k starts at 3 + 10k, so this range stops at each position of several iterations,
  // including those inside g.
  for (uint64_t budget = 0; budget <= 70; ++budget)
    runFoldWays(affineProgram(sum), Limits{budget, 0, std::nullopt}, "budget " + std::to_string(budget));
  // 263, 513 and 1003 are iteration starts, while 256 falls inside one, so polls and limits meet
  // the loop at different offsets.
  for (uint64_t budget : {255u, 256u, 257u, 259u, 263u, 513u, 1003u})
    runFoldWays(affineProgram(sum), Limits{budget, 0, Cancellation()}, "polled budget " + std::to_string(budget));
}

TEST(IntQuadraticMap, RecognisesOnlyTheExactShape) {
  std::vector<Constant> constants = {K(3), K(5), K(7), KS("d")};
  auto code = [] {
    // Computes (x * x + 3x + 5) % 7 with the constants above; x = 2 gives 15 % 7 = 1. The square
    // goes to register 1 because x is still needed for the linear term.
    return std::vector<Instruction>{I(MULTIPLY_INT, 1, 0, 0), I(INT_BINARY_CONST, 0, 0, 2, 0), I(ADD_INT, 0, 1, 0),
                                    I(INT_BINARY_CONST, 0, 0, 0, 1), I(INT_RETURN, 0, 0, 4, 2)};
  };
  Function fn;
  // The function is built by hand, so the frame must be set too: x in register 0 and one spare
  // register for the square.
  fn.Parameters = 1;
  fn.Registers = 2;
  fn.Code = code();
  std::optional<intQuadraticMapPlan> plan = vm::prepareIntQuadraticMapPlan(constants, fn);
  ASSERT_TRUE(plan);
  // The plan stores indices into the constant table, not the values 3, 5 and 7.
  EXPECT_EQ(plan->coefficientConstant, 0);
  EXPECT_EQ(plan->offsetConstant, 1);
  EXPECT_EQ(plan->divisorConstant, 2);
  struct Mutation {
    const char* name;
    size_t at;
    Instruction replacement;
  };
  std::vector<Mutation> mutations = {
      {"square into register 0", 0, I(MULTIPLY_INT, 0, 0, 0)},
      {"adds the coefficient", 1, I(INT_BINARY_CONST, 0, 0, 0, 0)},
      {"divisor from a register", 4, I(INT_RETURN, 0, 1, 4, -1)},
      {"String divisor", 4, I(INT_RETURN, 0, 0, 4, 3)},
      {"quotient", 4, I(INT_RETURN, 0, 0, 3, 2)},
  };
  for (const Mutation& mu : mutations) {
    // Undoes the previous mutation, since fn is shared by the whole loop.
    fn.Code = code();
    fn.Code[mu.at] = mu.replacement;
    EXPECT_FALSE(vm::prepareIntQuadraticMapPlan(constants, fn)) << mu.name;
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
