// The four-field dictionary update: recognition of the compiled shape, the
// plain program's results (value and count) every way, and the kernel on
// the machine's own dictionaries.
#include <gtest/gtest.h>

#include <limits>

#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run_all_ways.h"
#include "bytecode/vm/string_dict_kernels.h"
#include "value/dicts.h"
#include "value/display.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Constants: 0 Int 0, 1 Int 1, 2-5 the names "a" to "d", 6-9 the deltas,
// 10 n, then the entries' keys and values.
std::vector<Instruction> updateCode(int32_t self = 1) {
  // Instructions 0 to 2 are the loop's exit: a true comparison of n with 0 falls through to the
  // jump to RETURN at 31, a false one goes on at 3. A full iteration runs 0, 1 and 3 to 30, which
  // is 30 instructions; the last pass runs 0, 1, 2 and 31, which is 4. The expected counts below
  // rest on these two numbers.
  std::vector<Instruction> code = {I(INT_BINARY_CONST, 2, 1, 5, 0), I(JUMP_FALSE, 2, 0, 0, 3), I(JUMP, 0, 0, 0, 31)};
  for (uint8_t k = 0; k < 4; ++k) {
    // Name k goes to r2, r4, r6 or r8 and its counter to the register after it, so the pairs lie
    // side by side as MAKE_DICT reads them. Its five instructions start at 3 + 5k: for "c" (k = 2)
    // they are 13 to 17, with the addition at 17.
    auto key = static_cast<uint8_t>(2 + 2 * k), value = static_cast<uint8_t>(3 + 2 * k);
    code.insert(code.end(), {I(LOAD_CONST, key, 0, 0, 2 + k), I(LOAD_CONST, value, 0, 0, 2 + k),
                             I(DICT_GET, value, 0, value), I(UNBOX_DYNAMIC, value, value, 0, 2),
                             I(INT_BINARY_CONST, value, value, 0, 6 + k)});
  }
  for (uint8_t v : {3, 5, 7, 9}) code.push_back(I(BOX_DYNAMIC, v, v, 0, 2));
  // The new dictionary is merged over the one in r0, so updated counters win and other keys
  // survive. r2 and r3 then hold the dictionary and n - 1, side by side as the argument window of
  // the tail call.
  code.insert(code.end(), {I(MAKE_DICT, 2, 2, 0, 4), I(DICT_MERGE, 2, 0, 2), I(INT_BINARY_CONST, 3, 1, 1, 1),
                           I(TAIL_CALL_DIRECT, 2, 2, 0, self), I(RETURN, 0)});
  return code;
}

struct Entry {
  const char* key;
  Constant value;
};

// The entry makes a dictionary of `entries` and calls the update with n.
Module updateProgram(std::array<int64_t, 4> deltas, int64_t n, const std::vector<Entry>& entries,
                     std::vector<Instruction> code = updateCode(), uint16_t registers = 10) {
  // The order is fixed by the indices in updateCode: names from 2, deltas from 6, n at 10. Entries
  // can only be appended after these.
  std::vector<Constant> constants = {K(0), K(1), KS("a"), KS("b"), KS("c"), KS("d")};
  for (int64_t d : deltas) constants.push_back(K(d));
  constants.push_back(K(n));
  std::vector<Instruction> entry;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto at = static_cast<int32_t>(constants.size());
    constants.push_back(KS(entries[i].key));
    constants.push_back(entries[i].value);
    // Entry i takes r(1 + 2i) and the register after it, which keeps up to nine entries below the
    // r20 and r21 of the call. The entry function counts two instructions for each entry plus
    // four: 12 for four entries, 14 for five.
    entry.push_back(I(LOAD_CONST, static_cast<uint8_t>(1 + 2 * i), 0, 0, at));
    entry.push_back(I(LOAD_CONST, static_cast<uint8_t>(2 + 2 * i), 0, 0, at + 1));
  }
  entry.insert(entry.end(), {I(MAKE_DICT, 20, 1, 0, static_cast<int32_t>(entries.size())), I(LOAD_CONST, 21, 0, 0, 10),
                             I(CALL_DIRECT, 0, 20, 2, 1), I(RETURN, 0)});
  return assemble(std::move(constants), {{entry, 22}, {std::move(code), registers, 2}});
}

const std::vector<Entry> kFour = {{"a", K(0)}, {"b", K(10)}, {"c", K(-5)}, {"d", K(100)}};

std::shared_ptr<const fourFieldDictUpdatePlan> planOf(const Module& m) {
  Module prepared = vm::Prepare(m);
  // Plans are indexed by function, and the update is function 1. The shared pointer keeps the plan
  // alive after `prepared` is gone; null means the shape was not recognised.
  return prepared.plans.fourFieldUpdates.size() > 1 ? prepared.plans.fourFieldUpdates[1] : nullptr;
}

TEST(FourFieldUpdate, RecognisesOnlyTheCompiledShape) {
  auto plan = planOf(updateProgram({1, 2, 3, -4}, 1, kFour));
  ASSERT_NE(plan, nullptr);
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(plan->names[k], std::string(1, static_cast<char>('a' + k)));
  EXPECT_EQ(plan->deltas[0], 1);
  EXPECT_EQ(plan->deltas[3], -4);

  struct Mutation {
    const char* name;
    size_t at;
    Instruction replacement;
  };
  // Each mutation changes one instruction, and `at` is its index in updateCode. For example, 12 is
  // the addition for "b" (8 + 4), and constant 2 in its place is the name "a" instead of a delta.
  const std::vector<Mutation> mutations = {
      {"compares n with 1", 0, I(INT_BINARY_CONST, 2, 1, 5, 1)},
      {"counts down by 0", 29, I(INT_BINARY_CONST, 3, 1, 1, 0)},
      {"reads another name than it writes", 4, I(LOAD_CONST, 3, 0, 0, 3)},
      {"delta is a String", 12, I(INT_BINARY_CONST, 5, 5, 0, 2)},
      {"subtracts the delta", 17, I(INT_BINARY_CONST, 7, 7, 1, 8)},
      {"unboxes as Float", 21, I(UNBOX_DYNAMIC, 9, 9, 0, 3)},
      {"merges the other way", 28, I(DICT_MERGE, 2, 2, 0)},
  };
  for (const Mutation& mu : mutations) {
    std::vector<Instruction> code = updateCode();
    code[mu.at] = mu.replacement;
    EXPECT_EQ(planOf(updateProgram({1, 2, 3, -4}, 1, kFour, code)), nullptr) << mu.name;
  }
  EXPECT_EQ(planOf(updateProgram({1, 2, 3, -4}, 1, kFour, updateCode(0))), nullptr) << "calls another function";
  // The code uses r0 to r9, so ten registers are the least that fit; spare ones do not prevent
  // recognition.
  EXPECT_EQ(planOf(updateProgram({1, 2, 3, -4}, 1, kFour, updateCode(), 9)), nullptr) << "nine registers";
  EXPECT_NE(planOf(updateProgram({1, 2, 3, -4}, 1, kFour, updateCode(), 12)), nullptr) << "twelve registers";
}

// The plain results, which the kernel must reproduce once MAKE_DICT makes
// the machine's own dictionaries.
TEST(FourFieldUpdate, ProgramResultsEveryWay) {
  struct Case {
    const char* name;
    std::array<int64_t, 4> deltas;
    int64_t n;
    std::vector<Entry> entries;
    const char* expected;
    uint64_t count;
  };
  // Counts add the entry's instructions, 30 for each iteration and 4 for the final pass. A failing
  // run never reaches the entry's RETURN, so it has 11 there instead of 12. The Float "b" fails at
  // instruction 11, after 0, 1 and 3 to 11 have run: 11 + 11. The overflow comes after five whole
  // iterations have brought "c" to the largest Int: 11 + 150 + 17, written here as 12 + 30 * 5 +
  // 16.
  const std::vector<Case> cases = {
      {"no iteration", {1, 2, 3, -4}, 0, kFour, "= {:a 0 :b 10 :c -5 :d 100}", 12 + 4},
      {"a thousand iterations", {1, 2, 3, -4}, 1000, kFour, "= {:a 1000 :b 2010 :c 2995 :d -3900}",
       12 + 30 * 1000 + 4},
      {"a fifth key", {1, 1, 1, 1}, 3, {{"a", K(0)}, {"b", K(0)}, {"c", K(0)}, {"d", K(0)}, {"e", K(7)}},
       "= {:a 3 :b 3 :c 3 :d 3 :e 7}", 14 + 30 * 3 + 4},
      {"a Float counter", {1, 1, 1, 1}, 3, {{"a", K(0)}, {"b", KF(1.5)}, {"c", K(0)}, {"d", K(0)}},
       "! t.tvn:12:2: dynamic value is not Int", 11 + 11},
      {"a missing counter", {1, 1, 1, 1}, 3, {{"a", K(0)}, {"b", K(0)}, {"c", K(0)}, {"e", K(0)}},
       "! t.tvn:22:2: dynamic value is not Int", 11 + 21},
      {"overflow in the sixth iteration", {0, 0, 1, 0}, 10, {{"a", K(0)}, {"b", K(0)}, {"c", K(kMax - 5)}, {"d", K(0)}},
       "! t.tvn:18:2: Int arithmetic overflow", 12 + 30 * 5 + 16},
  };
  for (const Case& c : cases) {
    Module m = updateProgram(c.deltas, c.n, c.entries);
    Outcome out = runAllWays(m, {}, c.name);
    EXPECT_EQ(out.text, c.expected) << c.name;
    EXPECT_EQ(out.count, c.count) << c.name;
  }
  Module shortRun = updateProgram({1, 2, 3, -4}, 3, kFour);
  sweepBudgets(shortRun, "three iterations");
  // The third iteration starts at count 71 and runs instructions 0, 1 and
  // 3 to 7 before the budget ends at instruction 8.
  Outcome edge = runAllWays(shortRun, Limits{11 + 30 * 2 + 7, 0, std::nullopt}, "budget ends in the third");
  EXPECT_EQ(edge.text, "! t.tvn:9:2: instruction limit exceeded");
}

// Registers of the update function as instruction 0 sees them.
struct UpdateRegisters {
  value::Value r[10];
  UpdateRegisters(value::Value dict, value::Value n) {
    r[0] = std::move(dict);
    r[1] = std::move(n);
    // A recognisable value in the scratch registers shows afterwards whether the kernel left them
    // alone or cleared them.
    for (int i = 2; i < 10; ++i) r[i] = value::makeString("stale");
  }
};

value::Value dictOf(const std::vector<std::pair<const char*, value::Value>>& entries) {
  auto d = value::make<value::DictValue>(entries.size());
  for (const auto& [k, v] : entries) d->put(k, v);
  return value::Value::object(std::move(d));
}

value::Value I64(int64_t i) { return value::Value::integer(i); }

TEST(FourFieldUpdate, KernelOnMachineDictionaries) {
  auto plan = planOf(updateProgram({1, 2, 3, -4}, 1, kFour));
  // Twice this delta is one more than the largest Int, although adding it twice to -kMax would end
  // at 1. The kernel is expected to decline even so.
  auto bigDelta = planOf(updateProgram({kMax / 2 + 1, 0, 0, 0}, 1, kFour));
  ASSERT_NE(plan, nullptr);
  ASSERT_NE(bigDelta, nullptr);
  struct Case {
    const char* name;
    // Not owned: the shared pointers above keep the plans alive for the whole test.
    const fourFieldDictUpdatePlan* plan;
    value::Value dict;
    value::Value n;
    uint64_t limit, poll;  // counted from a start of 1,000
    const char* expected;  // the dictionary afterwards, or "" when the kernel declines
    int64_t left;          // register 1 afterwards
  };
  auto four = [](int64_t a, int64_t b, int64_t c, int64_t d) {
    return dictOf({{"a", I64(a)}, {"b", I64(b)}, {"c", I64(c)}, {"d", I64(d)}});
  };
  // Leaves room for the start of 1,000, so adding it below reaches the maximum without wrapping
  // round.
  constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max() - 1000;
  // A budget too small for all n iterations makes the kernel decline outright: five need 150, so
  // 149 runs none. A poll only shortens the run: with 95 left, three iterations (90) are done and
  // n stays at 2, while 29 does not cover even one. An overflow at any step also declines the
  // whole run, as with n = 11 from kMax - 10, where the first ten additions would fit.
  const std::vector<Case> cases = {
      {"a thousand iterations", plan.get(), four(0, 10, -5, 100), I64(1000), 30'000, kNone, "{:a 1000 :b 2010 :c 2995 :d -3900}", 0},
      {"entries in another order", plan.get(),
       dictOf({{"d", I64(1)}, {"c", I64(1)}, {"b", I64(1)}, {"a", I64(1)}}), I64(2), 60, kNone,
       "{:a 3 :b 5 :c 7 :d -7}", 0},
      {"up to the largest Int", plan.get(), four(kMax - 10, 0, 0, 0), I64(10), 300, kNone, "{:a 9223372036854775807 :b 20 :c 30 :d -40}", 0},
      {"one step past the largest Int", plan.get(), four(kMax - 10, 0, 0, 0), I64(11), 330, kNone, "", 0},
      {"delta times n overflows", bigDelta.get(), four(-kMax, 0, 0, 0), I64(2), kNone, kNone, "", 0},
      {"budget one short", plan.get(), four(0, 0, 0, 0), I64(5), 149, kNone, "", 0},
      {"poll after three iterations", plan.get(), four(0, 0, 0, 0), I64(5), 150, 95, "{:a 3 :b 6 :c 9 :d -12}", 2},
      {"poll within the first iteration", plan.get(), four(0, 0, 0, 0), I64(5), 150, 29, "", 0},
      {"a fifth entry", plan.get(), dictOf({{"a", I64(0)}, {"b", I64(0)}, {"c", I64(0)}, {"d", I64(0)}, {"e", I64(0)}}), I64(1),
       kNone, kNone, "", 0},
      {"a Float entry", plan.get(), dictOf({{"a", I64(0)}, {"b", value::Value::floating(1)}, {"c", I64(0)}, {"d", I64(0)}}),
       I64(1), kNone, kNone, "", 0},
      {"another name", plan.get(), dictOf({{"a", I64(0)}, {"b", I64(0)}, {"c", I64(0)}, {"e", I64(0)}}), I64(1), kNone, kNone,
       "", 0},
      {"n of 0", plan.get(), four(0, 0, 0, 0), I64(0), kNone, kNone, "", 0},
      {"negative n", plan.get(), four(0, 0, 0, 0), I64(-1), kNone, kNone, "", 0},
      {"Float n", plan.get(), four(0, 0, 0, 0), value::Value::floating(1), kNone, kNone, "", 0},
      {"a plain map", plan.get(), value::makeMap({{"a", I64(0)}, {"b", I64(0)}, {"c", I64(0)}, {"d", I64(0)}}), I64(1), kNone,
       kNone, "", 0},
  };
  for (const Case& c : cases) {
    UpdateRegisters f(c.dict, c.n);
    uint64_t count = 1000;
    bool handled = vm::executeFusedFourFieldDictUpdate(*c.plan, f.r, 10, vm::KernelBudget{count, 1000 + c.limit, 1000 + c.poll});
    std::string expected = c.expected;
    EXPECT_EQ(handled, !expected.empty()) << c.name;
    // Declining must leave no trace, since the plain instructions then run from instruction 0 with
    // the same registers and count.
    if (!handled) {
      EXPECT_EQ(count, 1000u) << c.name;
      EXPECT_TRUE(f.r[0].identical(c.dict)) << c.name;
      EXPECT_TRUE(f.r[1].identical(c.n)) << c.name;
      EXPECT_EQ(value::Display(f.r[2]), "\"stale\"") << c.name;
      continue;
    }
    EXPECT_EQ(value::Display(f.r[0]), expected) << c.name;
    // Derived from how far n fell: in the case polled after three iterations, 5 - 2 = 3, so the
    // count must be 1,090.
    uint64_t iterations = static_cast<uint64_t>(c.n.asInt() - c.left);
    EXPECT_EQ(count, 1000 + 30 * iterations) << c.name;
    // -99 stands for a register that is not an Int; no case expects it, so the check fails instead
    // of reading the wrong type.
    EXPECT_EQ(f.r[1].isInt() ? f.r[1].asInt() : -99, c.left) << c.name;
    // As the self tail call leaves them: nothing of the skipped
    // instructions stays behind.
    for (int i = 2; i < 10; ++i) EXPECT_TRUE(f.r[i].isNil()) << c.name << " r" << i;
    const value::DictValue* after = value::asDict(f.r[0]);
    ASSERT_NE(after, nullptr) << c.name;
    std::string order;
    after->each([&](std::string_view k, const value::Value&) { order += k; });
    // Holds for the case whose entries were put in from "d" to "a" as well.
    EXPECT_EQ(order, "abcd") << c.name;
  }
}

// Until MAKE_DICT makes machine dictionaries, the loop meets one only from
// a direct call of the update function; n = 0 then returns it untouched.
TEST(FourFieldUpdate, LoopRunsTheKernelAtInstructionZero) {
  Module m = vm::Prepare(updateProgram({1, 2, 3, -4}, 1, kFour));
  struct Case {
    bool polled;
    int64_t n;
    const char* expected;
  };
  // With polls due, the kernel runs the iterations before the first poll
  // (eight iterations end at count 240) and leaves the rest to the plain
  // ones.
  for (const Case& c : {Case{false, 1000, "= {:a 1000 :b 2010 :c 2995 :d -3900}"},
                        Case{true, 8, "= {:a 8 :b 26 :c 19 :d 68}"}}) {
    // Passing a Cancellation is what makes polls due; the other case runs without one.
    auto ex = validatedExecutor(Limits{0, 0, c.polled ? std::optional(Cancellation()) : std::nullopt}, nullptr, m);
    ASSERT_TRUE(ex);
    value::Value dict = dictOf({{"a", I64(0)}, {"b", I64(10)}, {"c", I64(-5)}, {"d", I64(100)}});
    // Function 1 is called directly, so the entry's 12 instructions are not counted: n = 8 gives
    // 240 + 4 = 244. The total must be the same whether the kernel or the plain instructions ran
    // an iteration.
    Outcome out = describe(**ex, (*ex)->executeFunction(1, {dict, I64(c.n)}));
    EXPECT_EQ(out.text, c.expected) << c.n;
    EXPECT_EQ(out.count, 30u * static_cast<uint64_t>(c.n) + 4u) << c.n;
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
