// Calls without frames: string switches (recognised by preparation) and
// one- or two-instruction callees. Each must give what the callee's frame
// would give, with its errors at the callee's instructions, every way and
// at every budget.
#include <gtest/gtest.h>

#include <limits>

#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run_all_ways.h"
#include "bytecode/vm/string_dict_kernels.h"
#include "sourcelex/source_values.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

constexpr int64_t kLeafMax = std::numeric_limits<int64_t>::max();

// Constants: 0 argument, 1 default -1, then per case its text and result.
// The callee is function 1; case k compares with "a<k>" and returns 10(k+1).
std::vector<Instruction> switchCode(size_t cases) {
  std::vector<Instruction> code;
  // Each case takes five instructions, so case k starts at 5k, the default load is at 5 * cases
  // and the RETURN follows it. With three cases these are 15 and 16.
  const auto last = static_cast<int32_t>(5 * cases + 1);
  for (size_t k = 0; k < cases; ++k) {
    // Constants 0 and 1 are taken, so case k has its text at 2 + 2k and its result at 3 + 2k; case
    // 1 uses constants 4 and 5.
    auto text = static_cast<int32_t>(2 + 2 * k), at = static_cast<int32_t>(5 * k);
    // A failed comparison jumps to the next case, or from the last case to the default load. A
    // match overwrites the parameter with the result and jumps to the shared RETURN.
    code.insert(code.end(), {I(LOAD_CONST, 1, 0, 0, text), I(EQUAL_STRING, 2, 0, 1), I(JUMP_FALSE, 2, 0, 0, at + 5),
                             I(LOAD_CONST, 0, 0, 0, text + 1), I(JUMP, 0, 0, 0, last)});
  }
  code.insert(code.end(), {I(LOAD_CONST, 0, 0, 0, 1), I(RETURN, 0)});
  return code;
}

// The entry calls the switch with constant 0 (directly, or through a
// function value) and returns the result.
Module switchProgram(Constant argument, size_t cases = 3, std::vector<Instruction> code = {}, bool viaValue = false,
                     uint16_t parameters = 1, bool async = false) {
  std::vector<Constant> constants = {std::move(argument), K(-1)};
  for (size_t k = 0; k < cases; ++k) {
    constants.push_back(KS("a" + std::to_string(k)));
    constants.push_back(K(10 * static_cast<int64_t>(k + 1)));
  }
  // The direct call passes exactly one argument, so a callee with another parameter count has to
  // be reached through viaValue. That entry is one instruction longer, because of its
  // LOAD_FUNCTION.
  Fn entry{viaValue ? std::vector<Instruction>{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_FUNCTION, 2, 0, 0, 1),
                                               I(CALL, 0, 2, 1, parameters), I(RETURN, 0)}
                    : std::vector<Instruction>{I(LOAD_CONST, 1, 0, 0, 0), I(CALL_DIRECT, 0, 1, 1, 1), I(RETURN, 0)},
           4};
  // An empty `code` stands for the regular switch of `cases` cases; the mutated bodies are passed
  // in explicitly.
  Fn callee{code.empty() ? switchCode(cases) : std::move(code), 3, parameters, async};
  return assemble(std::move(constants), {entry, callee});
}

// Gives the plan of function 1, the callee, or null if preparation made none. The pointer borrows
// from `prepared`, so the module must outlive any use of the plan.
const stringSwitchPlan* switchPlan(const Module& prepared) {
  return prepared.plans.stringSwitches.size() > 1 ? prepared.plans.stringSwitches[1].get() : nullptr;
}

TEST(StringSwitch, RecognisesThreeOrMoreCasesOfTheExactShape) {
  EXPECT_EQ(switchPlan(vm::Prepare(switchProgram(KS("x"), 2))), nullptr) << "two cases";
  Module prepared = vm::Prepare(switchProgram(KS("x"), 4));
  const stringSwitchPlan* plan = switchPlan(prepared);
  ASSERT_NE(plan, nullptr);
  ASSERT_EQ(plan->cases.size(), 4u);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(plan->cases[k].match, "a" + std::to_string(k));
    EXPECT_EQ(plan->cases[k].resultConstant, static_cast<int32_t>(3 + 2 * k));
    // Each missed case costs three instructions (load, compare, jump) and the matching one five,
    // plus the RETURN. Case 2 therefore costs 3 * 2 + 6 = 12.
    EXPECT_EQ(plan->cases[k].instructions, 3 * k + 6);
  }
  EXPECT_EQ(plan->defaultConstant, 1);
  // Four missed cases at three instructions each, then the default load and the RETURN: 4 * 3 + 2
  // = 14.
  EXPECT_EQ(plan->defaultCost, 14u);
  // The entry is function 0 and holds no switch, so its slot stays null.
  EXPECT_EQ(prepared.plans.stringSwitches[0], nullptr);

  // Positions refer to switchCode(3): case 1 occupies 5 to 9, the default load is 15 and the
  // RETURN 16. A changed size or layout there would make these replacements hit other
  // instructions.
  struct Mutation {
    const char* name;
    std::vector<std::pair<size_t, Instruction>> replacements;
  };
  // Loading the match into the parameter's register, or comparing into it,
  // changes what the later cases compare: those shapes are not switches.
  const std::vector<Mutation> mutations = {
      {"match loaded into the parameter", {{5, I(LOAD_CONST, 0, 0, 0, 4)}, {6, I(EQUAL_STRING, 2, 0, 0)}}},
      {"comparison written over the parameter", {{6, I(EQUAL_STRING, 0, 0, 1)}, {7, I(JUMP_FALSE, 0, 0, 0, 10)}}},
      {"compares another register", {{6, I(EQUAL_STRING, 2, 2, 1)}}},
      {"skips to the wrong case", {{7, I(JUMP_FALSE, 2, 0, 0, 11)}}},
      {"jumps past the return", {{9, I(JUMP, 0, 0, 0, 15)}}},
      {"match is an Int constant", {{5, I(LOAD_CONST, 1, 0, 0, 1)}}},
      {"result into register 1", {{8, I(LOAD_CONST, 1, 0, 0, 5)}}},
      {"default into register 1", {{15, I(LOAD_CONST, 1, 0, 0, 1)}}},
      {"returns register 1", {{16, I(RETURN, 1)}}},
  };
  for (const Mutation& mu : mutations) {
    std::vector<Instruction> code = switchCode(3);
    for (const auto& [at, replacement] : mu.replacements) code[at] = replacement;
    // One argument reaches the altered case as a match and the other as a miss, since a mutation
    // may change just one of them. With the jump to 15, "a1" loads 20 and then the default over
    // it, giving -1; with the match loaded into the parameter, "zzz" compares equal to itself and
    // gives 20.
    for (const char* argument : {"a1", "zzz"}) {
      Module m = switchProgram(KS(argument), 3, code);
      EXPECT_EQ(switchPlan(vm::Prepare(m)), nullptr) << mu.name;
      runAllWays(m, {}, std::string(mu.name) + " with " + argument);
    }
  }
  // The body is the regular switch here and in the next check; only the async flag or the
  // parameter count rules the plan out.
  EXPECT_EQ(switchPlan(vm::Prepare(switchProgram(KS("x"), 3, {}, true, 1, true))), nullptr) << "async";
  std::vector<Instruction> twoParameters = switchCode(3);
  EXPECT_EQ(switchPlan(vm::Prepare(switchProgram(KS("x"), 3, twoParameters, true, 2))), nullptr) << "two parameters";
}

TEST(StringSwitch, CallsGiveThePlainResultAndCount) {
  struct Case {
    const char* name;
    Constant argument;
    const char* expected;
    uint64_t count;  // entry and callee instructions
  };
  // With three cases a hit on case k costs 3k + 6 callee instructions, and a miss 3 * 3 + 2 = 11,
  // one less than a hit on the last case. The Int argument fails at the callee's second
  // instruction, before the entry's RETURN, and the failing instruction is counted: 2 + 2.
  const std::vector<Case> cases = {
      {"first case", KS("a0"), "= 10", 3 + 6},
      {"second case", KS("a1"), "= 20", 3 + 9},
      {"last case", KS("a2"), "= 30", 3 + 12},
      {"no case", KS("a3"), "= -1", 3 + 11},
      {"empty text", KS(""), "= -1", 3 + 11},
      {"prefix of a case", KS("a"), "= -1", 3 + 11},
      {"Int argument", K(5), "! t.tvn:2:2: string equality expects two String values", 2 + 2},
  };
  for (bool viaValue : {false, true}) {
    for (const Case& c : cases) {
      std::string label = std::string(c.name) + (viaValue ? " (function value)" : "");
      Module m = switchProgram(c.argument, 3, {}, viaValue);
      Outcome out = runAllWays(m, {}, label);
      EXPECT_EQ(out.text, c.expected) << label;
      // The extra instruction is the entry's LOAD_FUNCTION. It runs before the call, so the
      // failing case pays for it too.
      EXPECT_EQ(out.count, c.count + (viaValue ? 1 : 0)) << label;
      sweepBudgets(m, label);
      runAllWays(m, Limits{0, 1, std::nullopt}, label + " at the depth limit");
    }
  }
}

TEST(StringSwitch, TakesASourceTokenTextAsItsText) {
  Module m = switchProgram(KS("unused"));
  // The token is an object value and is handed in as the entry's argument in r0, so the entry is
  // rewritten to call with r0 and constant 0 is never loaded. The locations are replaced as well,
  // to keep one for each of the two instructions.
  m.Functions[0].Parameters = 1;
  m.Functions[0].Code = {I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)};
  m.Functions[0].Locations = {{1, 1}, {2, 1}};
  std::vector<Outcome> outcomes;
  // Way 0 runs the module unprepared, way 1 prepared, and way 2 prepared with the fast paths off.
  // Way 0 is the reference for the other two.
  for (int way = 0; way < 3; ++way) {
    Limits limits;
    limits.FastPaths = way != 2;
    auto ex = validatedExecutor(limits, nullptr, way == 0 ? m : vm::Prepare(m));
    ASSERT_TRUE(ex);
    value::Value token = value::Value::object(value::make<sourcelex::TokenString>("a1"));
    outcomes.push_back(describe(**ex, (*ex)->executeFunction(0, {token})));
  }
  EXPECT_EQ(outcomes[0].text, "= 20");
  for (int way = 1; way < 3; ++way) {
    EXPECT_EQ(outcomes[way].text, outcomes[0].text) << way;
    EXPECT_EQ(outcomes[way].count, outcomes[0].count) << way;
  }
}

// Constants: 0 Int 7, 1 Int max, 2 Int 0, 3 String "s", 4 Float 1.5, 5 Int 3.
struct LeafCase {
  const char* name;
  std::vector<Instruction> body;
  // The call passes as many values as `arguments` holds, so both must give the same number. The
  // body also gets two registers past its parameters, which start as nil.
  uint16_t parameters;
  std::vector<int32_t> arguments;  // constants loaded into r1, r2, ...
  const char* expected;            // the call's result (register 1 of the entry), or the error
};

// The entry loads the arguments, calls function 1 into register 1 (so a
// call can overwrite its own first argument) and returns its first four
// registers, so that a stale register shows.
Module leafProgram(const LeafCase& c, bool viaValue, uint8_t destination = 0) {
  std::vector<Instruction> entry;
  for (size_t i = 0; i < c.arguments.size(); ++i)
    entry.push_back(I(LOAD_CONST, static_cast<uint8_t>(i + 1), 0, 0, c.arguments[i]));
  // The two calls place their operands differently: CALL has the function's register in B, the
  // first argument in C and the count in Imm, while CALL_DIRECT has the first argument in B, the
  // count in C and the function's index in Imm.
  auto n = static_cast<uint8_t>(c.arguments.size());
  if (viaValue) {
    // The function value goes into r5 and the vector below into r6, clear of the r0 to r3 that are
    // returned.
    entry.push_back(I(LOAD_FUNCTION, 5, 0, 0, 1));
    entry.push_back(I(CALL, destination, 5, 1, n));
  } else {
    entry.push_back(I(CALL_DIRECT, destination, 1, n, 1));
  }
  entry.push_back(I(MAKE_VECTOR, 6, 0, 0, 4));
  entry.push_back(I(RETURN, 6));
  return assemble({K(7), K(kLeafMax), K(0), KS("s"), KF(1.5), K(3)},
                  {{entry, 8}, {c.body, static_cast<uint16_t>(c.parameters + 2), c.parameters}});
}

TEST(LeafCalls, RunLikeTheirFrames) {
  // INT_RETURN takes its left operand from register A and its right one from constant Imm, or from
  // register B when Imm is -1; C selects the operation. So (0, 1, 1, -1) on the arguments 3 and 7
  // subtracts r1 from r0 and gives -4.
  const std::vector<LeafCase> cases = {
      {"constant", {I(LOAD_CONST, 1, 0, 0, 3), I(RETURN, 1)}, 0, {}, "s"},
      {"constant with arguments", {I(LOAD_CONST, 0, 0, 0, 5), I(RETURN, 0)}, 2, {0, 3}, "3"},
      {"loads one register, returns another", {I(LOAD_CONST, 1, 0, 0, 3), I(RETURN, 0)}, 1, {0}, "7"},
      {"two instructions, not a constant", {I(MOVE, 1, 0), I(RETURN, 1)}, 1, {3}, "s"},
      {"first argument", {I(RETURN, 0)}, 2, {0, 3}, "7"},
      {"second argument", {I(RETURN, 1)}, 2, {0, 3}, "s"},
      {"register past the parameters", {I(RETURN, 2)}, 2, {0, 3}, "nil"},
      {"add a constant", {I(INT_RETURN, 0, 0, 0, 0)}, 1, {5}, "10"},
      {"add an argument", {I(INT_RETURN, 1, 0, 0, -1)}, 2, {0, 5}, "10"},
      {"subtract an argument", {I(INT_RETURN, 0, 1, 1, -1)}, 2, {5, 0}, "-4"},
      {"multiply overflows", {I(INT_RETURN, 0, 0, 2, 0)}, 1, {1}, "! t.tvn:1:2: Int arithmetic overflow"},
      {"add overflows", {I(INT_RETURN, 0, 1, 0, -1)}, 2, {1, 0}, "! t.tvn:1:2: Int arithmetic overflow"},
      {"divide by a zero constant", {I(INT_RETURN, 0, 0, 3, 2)}, 1, {0}, "! t.tvn:1:2: cannot divide by zero"},
      {"remainder by a zero argument", {I(INT_RETURN, 0, 1, 4, -1)}, 2, {0, 2}, "! t.tvn:1:2: cannot divide by zero"},
      {"left operand a String", {I(INT_RETURN, 0, 0, 0, 0)}, 1, {3},
       "! t.tvn:1:2: integer return left operand must be Int"},
      {"right operand a Float", {I(INT_RETURN, 0, 1, 0, -1)}, 2, {0, 4},
       "! t.tvn:1:2: integer return right operand must be Int"},
      {"right register past the parameters", {I(INT_RETURN, 0, 1, 0, -1)}, 1, {0},
       "! t.tvn:1:2: integer return right operand must be Int"},
      {"left register past the parameters", {I(INT_RETURN, 1, 0, 0, 0)}, 1, {0},
       "! t.tvn:1:2: integer return left operand must be Int"},
      {"less than an argument", {I(INT_RETURN, 0, 1, 6, -1)}, 2, {5, 0}, "true"},
      {"not equal to a constant", {I(INT_RETURN, 0, 0, 8, 0)}, 1, {0}, "false"},
      {"divisible by a constant", {I(INT_RETURN, 0, 0, 9, 5)}, 1, {2}, "true"},
      {"not divisible by zero", {I(INT_RETURN, 0, 0, 10, 2)}, 1, {0}, "! t.tvn:1:2: cannot divide by zero"},
      // An ordering callback: one comparison of the two parameters.
      {"Number less of two Ints", {I(LESS_NUMBER, 0, 0, 1), I(RETURN, 0)}, 2, {5, 0}, "true"},
      {"Number less, the other way", {I(LESS_NUMBER, 0, 1, 0), I(RETURN, 0)}, 2, {5, 0}, "false"},
      {"Number at most, into a third register", {I(LESS_EQUAL_NUMBER, 2, 0, 1), I(RETURN, 2)}, 2, {0, 0}, "true"},
      {"Number equal of an Int and a Float", {I(EQUAL_NUMBER, 0, 0, 1), I(RETURN, 0)}, 2, {5, 4}, "false"},
      {"Number less of a String", {I(LESS_NUMBER, 0, 0, 1), I(RETURN, 0)}, 2, {3, 0}, "! t.tvn:1:2: LESS_NUMBER operands must be Number"},
      {"Int less", {I(LESS_INT, 0, 0, 1), I(RETURN, 0)}, 2, {2, 5}, "true"},
      {"Int equal of two equal Ints", {I(EQUAL_INT, 0, 0, 1), I(RETURN, 0)}, 2, {0, 0}, "true"},
      {"Number equal of two Ints", {I(EQUAL_NUMBER, 0, 1, 0), I(RETURN, 0)}, 2, {5, 0}, "false"},
      {"Int at most, the other way", {I(LESS_EQUAL_INT, 0, 0, 1), I(RETURN, 0)}, 2, {0, 5}, "false"},
      {"Int less of equal Ints", {I(LESS_INT, 0, 1, 0), I(RETURN, 0)}, 2, {5, 5}, "false"},
      {"Int equal of a Float", {I(EQUAL_INT, 0, 0, 1), I(RETURN, 0)}, 2, {0, 4}, "! t.tvn:1:2: EQUAL_INT operands must be Int"},
      {"Float at most", {I(LESS_EQUAL_FLOAT, 0, 0, 1), I(RETURN, 0)}, 2, {4, 4}, "true"},
      {"Float less of an Int", {I(LESS_FLOAT, 0, 0, 1), I(RETURN, 0)}, 2, {4, 0}, "! t.tvn:1:2: LESS_FLOAT operands must be Float"},
      {"comparison with a register past the parameters", {I(LESS_INT, 0, 0, 2), I(RETURN, 0)}, 2, {5, 0},
       "! t.tvn:1:2: LESS_INT operands must be Int"},
      {"comparison, another register returned", {I(LESS_INT, 2, 0, 1), I(RETURN, 1)}, 2, {5, 0}, "7"},
  };
  for (const LeafCase& c : cases) {
    for (bool viaValue : {false, true}) {
      // Destination 1 is also the register of the first argument, so a call without a frame must
      // have read its operands before it writes the result.
      for (uint8_t destination : {0, 1}) {
        std::string label = std::string(c.name) + (viaValue ? " (function value)" : "") +
                            (destination ? " (over the first argument)" : "");
        Module m = leafProgram(c, viaValue, destination);
        Outcome out = runAllWays(m, {}, label);
        if (c.expected[0] == '!') {
          EXPECT_EQ(out.text, c.expected) << label;
        } else {
          // The text shows all of r0 to r3, and their contents depend on the destination and the
          // arguments, so only the expected value is looked for in it.
          EXPECT_NE(out.text.find(c.expected), std::string::npos) << label << ": " << out.text;
        }
        sweepBudgets(m, label);
        runAllWays(m, Limits{0, 1, std::nullopt}, label + " at the depth limit");
      }
    }
  }
}

TEST(LeafCalls, ConstantCalleeWithOneInstructionLeftFailsAtItsReturn) {
  // With no arguments to load, the call is the entry's first instruction, which makes the budgets
  // below easy to place.
  LeafCase c{"constant", {I(LOAD_CONST, 1, 0, 0, 3), I(RETURN, 1)}, 0, {}, ""};
  Module m = leafProgram(c, false);
  // The CALL_DIRECT is instruction 1; the callee's LOAD_CONST is the last
  // one the budget allows.
  Outcome out = runAllWays(m, Limits{2, 0, std::nullopt}, "one left");
  // Error places read as instruction + 1, then function + 1: 2:2 is the callee's RETURN. A callee
  // answered in one step must still fail between its two instructions, with the load counted.
  EXPECT_EQ(out.text, "! t.tvn:2:2: instruction limit exceeded");
  EXPECT_EQ(out.count, 2u);
  // The call uses up the whole budget, so the callee's first instruction is refused, at 1:2.
  out = runAllWays(m, Limits{1, 0, std::nullopt}, "none left");
  EXPECT_EQ(out.text, "! t.tvn:1:2: instruction limit exceeded");
}

// An endless loop of calls stops at the same poll whether or not the call
// runs without a frame.
TEST(LeafCalls, CancellationStopsCallLoopsAtTheSamePoll) {
  LeafCase constant{"constant", {I(LOAD_CONST, 1, 0, 0, 3), I(RETURN, 1)}, 0, {}, ""};
  LeafCase argument{"argument", {I(RETURN, 0)}, 1, {0}, ""};
  LeafCase integer{"integer", {I(INT_RETURN, 0, 0, 0, 0)}, 1, {0}, ""};
  LeafCase comparison{"comparison", {I(LESS_INT, 0, 0, 1), I(RETURN, 0)}, 2, {0, 5}, ""};
  // One callee for each kind of short body: a constant, a returned argument, an INT_RETURN and a
  // comparison.
  for (const LeafCase* c : {&constant, &argument, &integer, &comparison}) {
    for (bool viaValue : {false, true}) {
      Module m = leafProgram(*c, viaValue);
      std::vector<Instruction>& code = m.Functions[0].Code;
      // The entry ends in the call, MAKE_VECTOR and RETURN, so size - 3 is the call. The RETURN
      // becomes a jump back to it. The result goes to r0, which leaves the arguments in r1 and r2
      // unchanged for the next round.
      code[code.size() - 1] = I(JUMP, 0, 0, 0, static_cast<int32_t>(code.size() - 3));
      cancelledAlike(m, std::string(c->name) + (viaValue ? " (function value)" : ""));
    }
  }
  for (const char* argument : {"a1", "none"}) {
    Module m = switchProgram(KS(argument));
    // Replaces the entry's RETURN by a jump to its CALL_DIRECT at 1. The argument stays in r1
    // because the result goes to r0, so each round takes the same path through the switch.
    m.Functions[0].Code[2] = I(JUMP, 0, 0, 0, 1);
    cancelledAlike(m, argument);
  }
}

// A function that makes a closure over some of its parameters and returns
// it is answered without a frame; the closure must hold the same values.
// Constants: 0 Int 7, 1 Int 3, 2 Int 5. The entry calls the maker
// (function 1) with three arguments, then the closure (function 2), which
// returns a vector of its captures.
struct MakerCase {
  const char* name;
  uint8_t first;  // the first captured register of the maker
  uint8_t count;  // captures
  const char* expected;
};

Module makerProgram(const MakerCase& c, bool loop = false) {
  // The maker's closure lands in r0 and the second call replaces it with the vector of captures,
  // so the entry's result shows what the closure held.
  std::vector<Instruction> entry = {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(LOAD_CONST, 3, 0, 0, 2),
                                    I(CALL_DIRECT, 0, 1, 3, 1), I(CALL, 0, 0, 0, 0), I(RETURN, 0)};
  // Instruction 3 is the call of the maker. Jumping there builds a new closure each round, which
  // is needed because r0 by then holds the vector and not a function; r1 to r3 still hold the
  // arguments.
  if (loop) entry.back() = I(JUMP, 0, 0, 0, 3);
  std::vector<Instruction> closure;
  // Capture k goes to register k, so the vector lists the captures in order. The closure has four
  // registers, enough for the three captures used at most.
  for (uint8_t k = 0; k < c.count; ++k) closure.push_back(I(LOAD_CAPTURE, k, 0, 0, k));
  closure.push_back(I(MAKE_VECTOR, 0, 0, 0, c.count));
  closure.push_back(I(RETURN, 0));
  // The maker has three parameters and a fourth register that receives the closure. Capturing two
  // registers from r2 on thus takes the third argument and r3, which is still nil at that moment:
  // [5 nil].
  return assemble({K(7), K(3), K(5)}, {{entry, 4},
                                       {{I(MAKE_CLOSURE, 3, c.first, c.count, 2), I(RETURN, 3)}, 4, 3},
                                       {closure, 4, 0}});
}

TEST(LeafCalls, ClosureMakersRunLikeTheirFrames) {
  const std::vector<MakerCase> cases = {
      {"no captures", 0, 0, "= []"},
      {"one capture", 0, 1, "= [7]"},
      {"two captures from the second parameter", 1, 2, "= [3 5]"},
      {"three captures", 0, 3, "= [7 3 5]"},
      {"a capture past the parameters (a frame)", 2, 2, "= [5 nil]"},
  };
  for (const MakerCase& c : cases) {
    Module m = makerProgram(c);
    Outcome out = runAllWays(m, {}, c.name);
    EXPECT_EQ(out.text, c.expected) << c.name;
    sweepBudgets(m, c.name);
    runAllWays(m, Limits{0, 1, std::nullopt}, std::string(c.name) + " at the depth limit");
    // The looping entry has no RETURN and so yields no value to check; it is only compared for
    // where cancellation stops it.
    cancelledAlike(makerProgram(c, true), std::string(c.name) + " in a loop");
  }
}

// Calls of short straight-line Int bodies (closures and helpers) are
// answered without a frame as well: the value, the error and its place,
// and the count are those of the frame at every budget, at the depth limit
// and when cancelled.
// Constants: 0 Int 7, 1 the largest Int, 2 Int 0, 3 "s", 4 Float 1.5,
// 5 Int 3. The entry loads the arguments into r1 and r2 and the capture
// into r3, calls function 1 (a closure over r3, or directly) into r0 and
// returns r0 to r3.
struct BodyCase {
  const char* name;
  std::vector<Instruction> body;
  uint16_t parameters;
  std::vector<int32_t> arguments;  // constants
  int32_t capture;                 // constant; -1: the body reads no capture (also run as a direct call)
  const char* expected;            // "= value" or "! error"
};

Module bodyProgram(const BodyCase& c, bool viaClosure, bool loop = false) {
  std::vector<Instruction> entry;
  for (size_t i = 0; i < c.arguments.size(); ++i)
    entry.push_back(I(LOAD_CONST, static_cast<uint8_t>(1 + i), 0, 0, c.arguments[i]));
  // r3 is filled even if the body reads no capture, with constant 5, the Int 3. This is why those
  // cases expect a 3 as the last element.
  entry.push_back(I(LOAD_CONST, 3, 0, 0, c.capture < 0 ? 5 : c.capture));
  const auto n = static_cast<uint8_t>(c.parameters);
  // The index the call is about to get, one later if MAKE_CLOSURE comes first. With one argument
  // and a closure, two loads precede, MAKE_CLOSURE is at 2 and the CALL at 3.
  const auto call = static_cast<int32_t>(entry.size() + (viaClosure ? 1 : 0));
  if (viaClosure) {
    // Captures the one register r3 into a closure of function 1, kept in r5 outside the returned
    // registers.
    entry.push_back(I(MAKE_CLOSURE, 5, 3, 1, 1));
    entry.push_back(I(CALL, 0, 5, 1, n));
  } else {
    entry.push_back(I(CALL_DIRECT, 0, 1, n, 1));
  }
  entry.push_back(I(MAKE_VECTOR, 6, 0, 0, 4));
  // The loop goes back to the call and not to MAKE_CLOSURE, so the same closure is called each
  // round, on the same arguments, since only r0 and r6 are written.
  entry.push_back(loop ? I(JUMP, 0, 0, 0, call) : I(RETURN, 6));
  // A body has two registers past its parameters. In a body with one parameter r2 is therefore nil
  // until written, which the nil register cases rely on.
  return assemble({K(7), K(std::numeric_limits<int64_t>::max()), K(0), KS("s"), KF(1.5), K(3)},
                  {{entry, 8}, {c.body, static_cast<uint16_t>(c.parameters + 2), c.parameters}});
}

TEST(IntLeafBodies, RunLikeTheirFrames) {
  // The expected vectors show the result, both argument registers and the capture's register, so
  // with one argument the third element is nil. The constant step case multiplies 7 by 3 and
  // subtracts 7 from 21, giving 14. Bodies that meet a Float, a String or nil are included because
  // they must still end as their frames would: a Float capture gives 7 + 1.5 = 8.5.
  const std::vector<BodyCase> cases = {
      {"capture added", {I(LOAD_CAPTURE, 1, 0, 0, 0), I(BOX_DYNAMIC, 1, 1, 0, 2), I(ADD_NUMBER, 0, 0, 1), I(RETURN, 0)},
       1, {0}, 5, "= [10 7 nil 3]"},
      {"capture added, overflowing",
       {I(LOAD_CAPTURE, 1, 0, 0, 0), I(BOX_DYNAMIC, 1, 1, 0, 2), I(ADD_NUMBER, 0, 0, 1), I(RETURN, 0)}, 1, {1}, 5,
       "! t.tvn:3:2: Int arithmetic overflow"},
      {"a String capture",
       {I(LOAD_CAPTURE, 1, 0, 0, 0), I(BOX_DYNAMIC, 1, 1, 0, 2), I(ADD_NUMBER, 0, 0, 1), I(RETURN, 0)}, 1, {0}, 3,
       "! t.tvn:3:2: ADD_NUMBER operands must be Number"},
      {"a Float capture",
       {I(LOAD_CAPTURE, 1, 0, 0, 0), I(BOX_DYNAMIC, 1, 1, 0, 2), I(ADD_NUMBER, 0, 0, 1), I(RETURN, 0)}, 1, {0}, 4,
       "= [8.5 7 nil 1.5]"},
      {"a capture out of range", {I(LOAD_CAPTURE, 1, 0, 0, 1), I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 1, {0}, 5,
       "! t.tvn:1:2: capture index 1 is out of range"},
      {"two parameters multiplied", {I(MULTIPLY_INT, 2, 0, 1), I(RETURN, 2)}, 2, {0, 5}, -1, "= [21 7 3 3]"},
      {"a constant step", {I(INT_BINARY_CONST, 1, 0, 2, 5), I(INT_BINARY_CONST, 1, 1, 1, 0), I(RETURN, 1)}, 1, {0},
       -1, "= [14 7 nil 3]"},
      {"a loaded constant subtracted", {I(LOAD_CONST, 1, 0, 0, 5), I(SUBTRACT_INT, 0, 0, 1), I(RETURN, 0)}, 1, {0},
       -1, "= [4 7 nil 3]"},
      {"a constant step overflowing", {I(INT_BINARY_CONST, 1, 0, 0, 0), I(RETURN, 1)}, 1, {1}, -1,
       "! t.tvn:1:2: Int arithmetic overflow"},
      {"a nil register returned", {I(MOVE, 1, 2), I(RETURN, 1)}, 1, {0}, -1, "= [nil 7 nil 3]"},
      {"a nil register added", {I(MOVE, 1, 2), I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 1, {0}, -1,
       "! t.tvn:2:2: ADD_INT operands must be Int"},
      {"a String unboxed as Int", {I(UNBOX_DYNAMIC, 1, 0, 0, 2), I(RETURN, 1)}, 1, {3}, -1,
       "! t.tvn:1:2: dynamic value is not Int"},
      {"a String argument", {I(SUBTRACT_NUMBER, 0, 0, 0), I(RETURN, 0)}, 1, {3}, -1,
       "! t.tvn:1:2: SUBTRACT_NUMBER operands must be Number"},
  };
  for (const BodyCase& c : cases) {
    for (bool viaClosure : {true, false}) {
      // A direct call supplies no captures, so a body that reads one is run only as a closure.
      if (!viaClosure && c.capture >= 0) continue;
      const std::string label = std::string(c.name) + (viaClosure ? " (closure)" : " (direct)");
      Module m = bodyProgram(c, viaClosure);
      Outcome out = runAllWays(m, {}, label);
      EXPECT_EQ(out.text, c.expected) << label;
      sweepBudgets(m, label);
      runAllWays(m, Limits{0, 1, std::nullopt}, label + " at the depth limit");
      // A failing body would end the loop with its error in the first round, before any
      // cancellation, so only the cases that give a value are looped.
      if (c.expected[0] == '=') cancelledAlike(bodyProgram(c, viaClosure, true), label + " in a loop");
    }
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
