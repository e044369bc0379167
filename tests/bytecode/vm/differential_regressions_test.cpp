// Small programs on which a shortcut once parted from the plain
// instructions (found by the differential fuzz target): each must agree
// every way, at its budget, and when cancelled at that budget.
#include <gtest/gtest.h>

#include "bytecode/vm/run_all_ways.h"
#include "value/dynamic_tag.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// The entry maps (or reduces) RANGE(0, 300) by function 1 and returns the
// result; constants 0 and 1 are the bounds, 2 and 3 the callbacks' own.
Module overRange(Opcode op, Fn callback) {
  std::vector<Instruction> code = {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(RANGE, 3, 1, 2),
                                   I(LOAD_FUNCTION, 4, 0, 0, 1)};
  if (op == REDUCE) code.push_back(I(LOAD_CONST, 5, 0, 0, 2));
  code.push_back(op == REDUCE ? I(REDUCE, 0, 4, 5, 3) : I(op, 0, 4, 3));
  code.push_back(I(RETURN, 0));
  return assemble({K(0), K(300), K(7), K(1)}, {{code, 8}, std::move(callback)});
}

struct Case {
  const char* name;
  Module module;
  uint64_t limit;
};

TEST(DifferentialRegressions, AgreeEveryWay) {
  const std::vector<Case> cases = {
      // A limit on a poll point: the poll comes first, so a cancelled run
      // reports the cancellation, not the limit.
      {"single INT_RETURN map, limit on a poll", overRange(MAP, Fn{{I(INT_RETURN, 0, 0, 10, 2)}, 2, 1}), 256},
      {"straight-line filter, limit on a poll",
       overRange(FILTER, Fn{{I(ADD_INT, 1, 0, 0), I(INT_BINARY_CONST, 1, 1, 0, 3), I(INT_RETURN, 1, 0, 9, 2)}, 3, 1}),
       512},
      {"summing reduce, limit on a poll", overRange(REDUCE, Fn{{I(INT_RETURN, 0, 1, 0, -1)}, 2, 2}), 256},
  };
  for (const Case& c : cases) {
    runAllWays(c.module, Limits{c.limit, 0, std::nullopt}, c.name);
    runAllWays(c.module, Limits{c.limit, 0, Cancellation()}, std::string(c.name) + ", polled");
    cancelledAlike(c.module, std::string(c.name) + ", cancelled", c.limit);
  }
}

// A merge step as std/sort's merge-runs compiles (the two elements read as
// a pair, the comparator's answer jumped on, the chosen element read and
// appended), over two-element vectors made by `elements` into r10 to r13,
// with comparator function 2: for each index the right element when
// less?(right, left) holds, else the left one.
Module mergeOf(std::vector<Instruction> elements, Fn comparator) {
  std::vector<Instruction> entry = std::move(elements);
  entry.insert(entry.end(), {I(MAKE_VECTOR, 1, 10, 0, 2), I(MAKE_VECTOR, 2, 12, 0, 2), I(LOAD_FUNCTION, 0, 0, 0, 2),
                             I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)});
  std::vector<Instruction> merge = {
      I(LOAD_CONST, 3, 0, 0, 0),      I(MAKE_VECTOR, 4, 0, 0, 0),     I(LENGTH, 5, 1),
      I(LESS_INT, 6, 3, 5),           I(JUMP_FALSE, 6, 0, 0, 16),     I(VECTOR_GET, 6, 2, 3),
      I(VECTOR_GET, 7, 1, 3),         I(CALL, 6, 0, 6, 2),            I(JUMP_FALSE, 6, 0, 0, 12),
      I(VECTOR_GET, 8, 2, 3),         I(VECTOR_APPEND, 4, 4, 8),      I(JUMP, 0, 0, 0, 14),
      I(VECTOR_GET, 8, 1, 3),         I(VECTOR_APPEND, 4, 4, 8),      I(INT_BINARY_CONST, 3, 3, 0, 1),
      I(JUMP, 0, 0, 0, 2),            I(RETURN, 4)};
  return assemble({K(0), K(1), KS("x"), KS("Point"), KF(1.5), KF(2.5), KF(0.5), K(2), K(3), KS("y")},
                  {Fn{entry, 16}, Fn{merge, 10, 3}, std::move(comparator)});
}

// Point{x: the Int constant k} into register `into`.
std::vector<Instruction> point(uint8_t into, int32_t k) {
  return {I(LOAD_CONST, 5, 0, 0, 2), I(LOAD_CONST, 6, 0, 0, k), I(BOX_DYNAMIC, 6, 6, 0, 2),
          I(MAKE_RECORD, into, 5, 1, 3)};
}

TEST(DifferentialRegressions, MergesByAComparatorOverElementsTheLoopLeavesToTheGeneralRead) {
  // A read declined by the loop (records, a Float vector, a String vector)
  // once ran as VECTOR_REPLACE: the comparator took itself for an element.
  const int32_t readInt = static_cast<int32_t>(value::DynamicTag::Int);
  std::vector<Instruction> points;
  for (auto [into, k] : {std::pair<uint8_t, int32_t>{10, 1}, {11, 8}, {12, 7}, {13, 0}})
    for (const Instruction& in : point(into, k)) points.push_back(in);
  const Fn byField{{I(LOAD_CONST, 2, 0, 0, 2), I(RECORD_GET, 0, 0, 2), I(UNBOX_DYNAMIC, 0, 0, 0, readInt),
                    I(LOAD_CONST, 2, 0, 0, 2), I(RECORD_GET, 1, 1, 2), I(UNBOX_DYNAMIC, 1, 1, 0, readInt),
                    I(LESS_INT, 0, 0, 1), I(RETURN, 0)},
                   3, 2};
  const Fn lessNumber{{I(LESS_NUMBER, 0, 0, 1), I(RETURN, 0)}, 2, 2};
  // less?(a, b): whether a is "x".
  const Fn isX{{I(LOAD_CONST, 2, 0, 0, 2), I(EQUAL_STRING, 2, 0, 2), I(RETURN, 2)}, 3, 2};
  const std::vector<Instruction> floats = {I(LOAD_CONST, 10, 0, 0, 4), I(LOAD_CONST, 11, 0, 0, 5),
                                           I(LOAD_CONST, 12, 0, 0, 5), I(LOAD_CONST, 13, 0, 0, 6)};
  const std::vector<Instruction> strings = {I(LOAD_CONST, 10, 0, 0, 9), I(LOAD_CONST, 11, 0, 0, 2),
                                            I(LOAD_CONST, 12, 0, 0, 2), I(LOAD_CONST, 13, 0, 0, 9)};
  struct Merge {
    const char* name;
    Module module;
    const char* answer;
  };
  const Merge merges[] = {
      {"records by a field", mergeOf(points, byField), "= [Point{:x 1} Point{:x 0}]"},
      {"a Float vector by LESS_NUMBER", mergeOf(floats, lessNumber), "= [1.5 0.5]"},
      {"a String vector by a case test", mergeOf(strings, isX), "= [\"x\" \"x\"]"},
  };
  for (const Merge& m : merges) {
    EXPECT_EQ(runAllWays(m.module, {}, m.name).text, m.answer) << m.name;
    sweepBudgets(m.module, m.name);
  }
  // The comparators do not loop: only their loads of a name read at once
  // are prepared.
  const Module byRecords = vm::Prepare(merges[0].module);
  ASSERT_EQ(byRecords.plans.preparedCode.size(), 3u);
  EXPECT_EQ(byRecords.plans.preparedCode[2][0].Op, vm::preparedOp(vm::PreparedOpcode::ReadIntField));
  EXPECT_EQ(byRecords.plans.preparedCode[2][6].Op, LESS_INT);
  const Module byCase = vm::Prepare(merges[2].module);
  ASSERT_EQ(byCase.plans.preparedCode.size(), 3u);
  EXPECT_EQ(byCase.plans.preparedCode[2][0].Op, vm::preparedOp(vm::PreparedOpcode::LoadNameTestCase));
  EXPECT_TRUE(vm::Prepare(merges[1].module).plans.preparedCode[2].empty());
}

}  // namespace
}  // namespace tavrine::bytecode::testing
