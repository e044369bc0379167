// Differential runs for the machine's shortcuts: a module must give the
// same value or error text and the same instruction count plain, prepared,
// prepared with each family of prepared forms off in turn and with all of
// them off, and with the fast paths off, whatever the budget, and stop at
// the same poll when cancelled.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run.h"
#include "value/vectors.h"

namespace tavrine::bytecode::testing {

// The preparations to run besides the full one: each family off whose
// forms the module's prepared code holds (a family it holds none of runs
// the same code), then all off; each with its label.
struct FamilyWay {
  vm::PrepareOptions options;
  std::string label;
};
inline std::vector<FamilyWay> familyWays(const Module& m) {
  const Module full = vm::Prepare(m);
  std::vector<FamilyWay> ways;
  if (full.plans.preparedCode.empty()) return ways;
  for (const vm::PreparedFamilyInfo& family : vm::PreparedFamilies()) {
    vm::PrepareOptions options;
    options.disable(family.id);
    if (vm::Prepare(m, options).plans.preparedCode != full.plans.preparedCode)
      ways.push_back({options, std::string(family.name) + " off"});
  }
  ways.push_back({vm::PrepareOptions::allOff(), "every family off"});
  return ways;
}

inline Outcome runAllWays(const Module& m, Limits limits, const std::string& label, Host* host,
                          const std::vector<FamilyWay>& ways) {
  Outcome plain = run(m, limits, false, host);
  Outcome prepared = run(m, limits, true, host);
  Outcome slow = run(m, withoutFastPaths(limits), true, host);
  Outcome slowPlain = run(m, withoutFastPaths(limits), false, host);
  EXPECT_EQ(prepared.text, plain.text) << label << " (prepared)";
  EXPECT_EQ(prepared.count, plain.count) << label << " (prepared)";
  EXPECT_EQ(slow.text, plain.text) << label << " (prepared, fast paths off)";
  EXPECT_EQ(slow.count, plain.count) << label << " (prepared, fast paths off)";
  EXPECT_EQ(slowPlain.text, plain.text) << label << " (fast paths off)";
  EXPECT_EQ(slowPlain.count, plain.count) << label << " (fast paths off)";
  for (const FamilyWay& way : ways) {
    Limits without = limits;
    without.Prepared = way.options;
    Outcome o = run(m, without, true, host);
    EXPECT_EQ(o.text, plain.text) << label << " (prepared, " << way.label << ")";
    EXPECT_EQ(o.count, plain.count) << label << " (prepared, " << way.label << ")";
  }
  return plain;
}
inline Outcome runAllWays(const Module& m, Limits limits, const std::string& label, Host* host = nullptr) {
  return runAllWays(m, limits, label, host, familyWays(m));
}

// Every budget up to one past the whole run, with and without a (never
// raised) cancellation signal.
inline void sweepBudgets(const Module& m, const std::string& label) {
  uint64_t whole = run(m).count;
  const std::vector<FamilyWay> ways = familyWays(m);
  for (uint64_t budget = 1; budget <= whole + 1; ++budget) {
    runAllWays(m, Limits{budget, 0, std::nullopt}, label + " budget " + std::to_string(budget), nullptr, ways);
    runAllWays(m, Limits{budget, 0, Cancellation()}, label + " polled budget " + std::to_string(budget), nullptr,
               ways);
  }
}

// A row of a prepared form's table: the body run in a test's loop, the
// body's instruction that should get the form (-1: none) and the outcome.
struct PreparedFormCase {
  const char* name;
  std::vector<Instruction> body;
  int form;
  const char* expected;
};

// One case of a prepared form's table: the form must stand at `expectedAt`
// among the `count` entry instructions from `from` (-1: nowhere; where
// several have it, the last counts), and the module must run alike every
// way at every budget.
inline void expectFormAndRunsAlike(const Module& m, size_t from, size_t count, vm::PreparedOpcode form,
                                   int expectedAt, const std::string& expected, const std::string& label) {
  const Module prepared = vm::Prepare(m);
  int at = -1;
  for (size_t i = 0; i < count && !prepared.plans.preparedCode.empty(); ++i)
    if (prepared.plans.preparedCode[0][from + i].Op == vm::preparedOp(form)) at = static_cast<int>(i);
  EXPECT_EQ(at, expectedAt) << label;
  EXPECT_EQ(runAllWays(m, {}, label).text, expected) << label;
  sweepBudgets(m, label);
}

// A host whose every task raises the run's cancellation signal.
class CancellingHost : public Host {
 public:
  explicit CancellingHost(Cancellation c) : cancellation(std::move(c)) {}
  Result<value::Value> RunTask(std::string_view, std::vector<value::Value>) override {
    cancellation.cancel();
    return value::Value::integer(0);
  }
  Cancellation cancellation;
};

// Runs `m` after an awaited host task that cancels the run, every way; the
// run must end at the same poll every way. Returns the plain outcome.
inline Outcome cancelledAlike(Module m, const std::string& label, uint64_t maxInstructions = 1'000'000) {
  m.Constants.push_back(Constant::string("clock.now"));
  Function& entry = m.Functions[0];
  for (Instruction& in : entry.Code)
    if (in.Op == Opcode::JUMP || in.Op == Opcode::JUMP_FALSE) in.Imm += 2;
  auto task = static_cast<int32_t>(m.Constants.size() - 1);
  entry.Code.insert(entry.Code.begin(),
                    {Instruction{Opcode::MAKE_HOST_TASK, 0, 0, 0, task}, Instruction{Opcode::AWAIT, 0, 0}});
  entry.Locations.insert(entry.Locations.begin(), 2, Location{1, 1});
  // Plain, prepared, both with fast paths off, then prepared without each
  // family that matters.
  const std::vector<FamilyWay> families = familyWays(m);
  const int ways = 4 + static_cast<int>(families.size());
  std::vector<Outcome> outcomes(ways);
  for (int way = 0; way < ways; ++way) {
    Cancellation c;
    CancellingHost host(c);
    Limits limits{maxInstructions, 0, c};
    limits.FastPaths = way < 2 || way >= 4;
    if (way >= 4) limits.Prepared = families[way - 4].options;
    outcomes[way] = run(m, limits, way % 2 == 1 || way >= 4, &host);
  }
  EXPECT_NE(outcomes[0].text.find("execution cancelled"), std::string::npos) << label << ": " << outcomes[0].text;
  for (int way = 1; way < ways; ++way) {
    EXPECT_EQ(outcomes[way].text, outcomes[0].text) << label << " way " << way;
    EXPECT_EQ(outcomes[way].count, outcomes[0].count) << label << " way " << way;
  }
  return outcomes[0];
}

// Runs function `entry` of `m` plain and prepared, with the fast paths on
// and off, a fresh Int vector at `heldAt` among `args`: each run answers
// `expected`, and afterwards the caller's is the only reference to that
// vector left (every frame released what it held).
inline void expectTheCallerHoldsItAlone(const Module& m, uint32_t entry, const std::vector<value::Value>& args,
                                        size_t heldAt, const std::string& expected, const std::string& label) {
  for (bool prepared : {false, true}) {
    for (bool fastPaths : {false, true}) {
      const value::Value held = value::makeIntVector({1, 2, 3});
      std::vector<value::Value> call = args;
      call[heldAt] = held;
      Limits limits;
      limits.FastPaths = fastPaths;
      const ExecResult result =
          ExecuteFunctionWithHost(limits, nullptr, entry, std::move(call), prepared ? vm::Prepare(m) : m);
      const std::string way = label + ", prepared " + std::to_string(prepared) + ", fast paths " +
                              std::to_string(fastPaths);
      EXPECT_EQ(resultText(result), expected) << way;
      EXPECT_TRUE(held.object()->uniquelyOwned()) << way;
    }
  }
}

}  // namespace tavrine::bytecode::testing
