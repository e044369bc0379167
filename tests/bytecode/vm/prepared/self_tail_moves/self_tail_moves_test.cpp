// The self-tail-moves form: the MOVEs that fill a self tail call's window,
// moved at once. Every program gives the same value or error and
// instruction count every way, at every budget, whether the form runs or
// declines.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared/prepared_forms.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

TEST(PreparedCode, ArgumentsMovedIntoASelfTailWindow) {
  // f(n, acc, x) answers acc at n <= 0, else computes n - 1 and acc + n
  // and calls itself with three MOVEs into the window r7..r9 (the
  // unoptimised shape), their sources given by each case; f(4, 0, x).
  const std::vector<Constant> k = {K(0), K(1), K(4), K(7), KS("s")};
  struct Case {
    const char* name;
    uint8_t sources[3];
    int32_t x;            // constant given as x
    bool stringInWindow;  // r9 holds a String until its MOVE (not only the MOVEs write it)
    bool prepared;
    const char* answer;
  };
  const Case cases[] = {
      {"temporaries", {5, 6, 2}, 3, false, true, "= 10"},
      // Each source is read before any argument is written: acc and x
      // trade places four times.
      {"arguments swapped", {5, 2, 1}, 3, false, true, "= 0"},
      {"a String passed on", {5, 6, 2}, 4, false, true, "= 10"},
      {"a String parameter replaced", {5, 6, 0}, 4, false, true, "= 10"},
      {"an object in the window", {5, 6, 2}, 3, true, false, "= 10"},
      {"a source in the window", {5, 7, 2}, 3, false, false, "= 0"},
  };
  for (const Case& c : cases) {
    std::vector<Instruction> loop = {loadInto(3, 0), I(LESS_EQUAL_INT, 4, 0, 3), I(JUMP_FALSE, 4, 0, 0, 4),
                                     I(RETURN, 1), I(INT_BINARY_CONST, 5, 0, 1, 1), I(ADD_INT, 6, 1, 0)};
    if (c.stringInWindow) loop.push_back(loadInto(9, 4));
    const size_t first = loop.size();
    for (uint8_t j = 0; j < 3; ++j) loop.push_back(I(MOVE, static_cast<uint8_t>(7 + j), c.sources[j]));
    loop.push_back(I(TAIL_CALL_DIRECT, 7, 3, 0, 1));
    Fn entry{{loadInto(0, 2), loadInto(1, 0), loadInto(2, c.x), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)}, 3};
    Module m = assemble(k, {entry, Fn{loop, 10, 3}});
    EXPECT_EQ(preparedAt(vm::Prepare(m), 1, first, vm::PreparedOpcode::MoveIntoSelfTail3), c.prepared) << c.name;
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
