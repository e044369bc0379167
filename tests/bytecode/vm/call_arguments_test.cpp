// A direct call hands its callee each argument its caller never reads
// again (the value moves, and an unshared vector may then be updated in
// place), and copies each one the caller still reads: after the call, in a
// window of a later instruction, or only once a jump has led back before
// the call. Every way of running the module must give the same value.
#include <gtest/gtest.h>

#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// Constants: 0 Int 0, 1 Int 7, 2 Int 9, 3 Int 5, 4 Int 1.
// f1 "replace first": (v, x) -> v with x at index 0.
Module argumentProgram(std::vector<Instruction> body) {
  // r0 = [7 9], r1 = 5 before the case's own instructions.
  std::vector<Instruction> entry = {I(LOAD_CONST, 3, 0, 0, 1), I(LOAD_CONST, 4, 0, 0, 2), I(MAKE_VECTOR, 0, 3, 0, 2),
                                    I(LOAD_CONST, 1, 0, 0, 3)};
  entry.insert(entry.end(), body.begin(), body.end());
  return assemble({K(0), K(7), K(9), K(5), K(1)},
                  {{entry, 8},
                   {{I(LOAD_CONST, 2, 0, 0, 0), I(VECTOR_REPLACE, 0, 0, 2, 1), I(RETURN, 0)}, 3, 2}});
}

TEST(CallArguments, ACallerSeesEveryArgumentItReadsAgain) {
  struct Case {
    const char* name;
    std::vector<Instruction> body;  // from instruction 4 on
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"a copy in the window, the vector read after the call",
       {I(MOVE, 2, 0), I(MOVE, 3, 1), I(CALL_DIRECT, 5, 2, 2, 1), I(MOVE, 6, 0), I(MAKE_VECTOR, 0, 5, 0, 2),
        I(RETURN, 0)},
       "= [[5 9] [7 9]]"},
      {"the window the caller's own registers, the vector read after the call",
       {I(CALL_DIRECT, 5, 0, 2, 1), I(MOVE, 6, 0), I(MAKE_VECTOR, 0, 5, 0, 2), I(RETURN, 0)}, "= [[5 9] [7 9]]"},
      {"the result over the vector, the other argument read in a window",
       {I(CALL_DIRECT, 0, 0, 2, 1), I(MAKE_VECTOR, 0, 0, 0, 2), I(RETURN, 0)}, "= [[5 9] 5]"},
      {"the vector read again only after a jump back before the call",
       {I(LOAD_CONST, 2, 0, 0, 0), I(CALL_DIRECT, 5, 0, 2, 1), I(LOAD_CONST, 6, 0, 0, 4), I(ADD_INT, 2, 2, 6),
        I(LESS_INT, 7, 2, 1), I(JUMP_FALSE, 7, 0, 0, 11), I(JUMP, 0, 0, 0, 5), I(MOVE, 6, 0), I(MAKE_VECTOR, 0, 5, 0, 2),
        I(RETURN, 0)},
       "= [[5 9] [7 9]]"},
      {"the same vector twice in the window, the result over it",
       {I(MOVE, 1, 0), I(CALL_DIRECT, 0, 0, 2, 1), I(RETURN, 0)}, "= [[7 9] 9]"},
  };
  for (const Case& c : cases) {
    Module m = argumentProgram(c.body);
    Outcome out = runAllWays(m, {}, c.name);
    EXPECT_EQ(out.text, c.expected) << c.name;
    sweepBudgets(m, c.name);
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
