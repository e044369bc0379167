// Small programs on which a shortcut once parted from the plain
// instructions (found by the differential fuzz target): each must agree
// every way, at its budget, and when cancelled at that budget.
#include <gtest/gtest.h>

#include "bytecode/vm/run_all_ways.h"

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

}  // namespace
}  // namespace tavrine::bytecode::testing
