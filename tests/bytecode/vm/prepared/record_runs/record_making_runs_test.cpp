// A record made by one prepared step from the run of LOAD_CONSTs,
// BOX_DYNAMICs and MOVEs that fills its MAKE_RECORD's window: every
// register the run writes, the record, errors and counts are those of the
// plain instructions, where it runs and where it declines, at every budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// Constants: 0 "x", 1 Int 5, 2 "y", 3 "s", 4 "Point", 5 Int 1, 6 Int 0,
// 7 Int 3, 8 Int 7.
const std::vector<Constant> kRunConstants = {KS("x"), K(5), KS("y"), KS("s"), KS("Point"),
                                             K(1),    K(0), K(3),    K(7)};
const int32_t kIntTag = static_cast<int32_t>(value::DynamicTag::Int);

Instruction loadRun(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

// r0 = "s"; Point{x: 5, y: 7} in r5 from the window r1..r4; then the
// body three times (counted down in r13), answering [r1 .. r12]. The body
// starts at instruction 7.
constexpr size_t kRunBody = 7;
Module recordLoop(const std::vector<Instruction>& body) {
  std::vector<Instruction> code = {loadRun(0, 3), loadRun(1, 0), loadRun(2, 1), loadRun(3, 2),
                                   loadRun(4, 8), I(MAKE_RECORD, 5, 1, 2, 4), loadRun(13, 7)};
  code.insert(code.end(), body.begin(), body.end());
  const auto done = static_cast<int32_t>(code.size() + 5);
  code.insert(code.end(), {I(INT_BINARY_CONST, 13, 13, 1, 5), loadRun(14, 6), I(LESS_INT, 14, 14, 13),
                           I(JUMP_FALSE, 14, 0, 0, done), I(JUMP, 0, 0, 0, static_cast<int32_t>(kRunBody)),
                           I(MAKE_VECTOR, 15, 1, 0, 12), I(RETURN, 15)});
  return assemble(kRunConstants, {{code, 16}});
}

// The fields of the record in r5 read into r6 (x, plus one) and r7 (y),
// the read of y overwriting the record.
const std::vector<Instruction> kRunReads = {
    loadRun(6, 0), I(RECORD_GET, 6, 5, 6), I(UNBOX_DYNAMIC, 6, 6, 0, kIntTag), loadRun(7, 2), I(RECORD_GET, 5, 5, 7),
    I(UNBOX_DYNAMIC, 7, 5, 0, kIntTag), I(INT_BINARY_CONST, 6, 6, 0, 5)};
// Point{x: y, y: x + 1} made as the compiler writes it: names and boxed
// values into temporaries, then moved into the window.
const std::vector<Instruction> kRunMake = {loadRun(10, 0), I(BOX_DYNAMIC, 11, 7, 0, kIntTag), loadRun(12, 2),
                                        I(BOX_DYNAMIC, 6, 6, 0, kIntTag), I(MOVE, 1, 10), I(MOVE, 2, 11),
                                        I(MOVE, 3, 12), I(MOVE, 4, 6), I(MAKE_RECORD, 5, 1, 2, 4)};

std::vector<Instruction> joinRuns(std::vector<std::vector<Instruction>> parts) {
  std::vector<Instruction> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(RecordMakingRuns, RunAsThePlainInstructionsOrDecline) {
  using Case = PreparedFormCase;
  const std::vector<Case> cases = {
      {"the compiler's order", joinRuns({kRunReads, kRunMake}), 7,
       "= [\"x\" 8 \"y\" 7 Point{:x 8 :y 7} 7 8 nil nil \"x\" 8 \"y\"]"},
      // The old record is still held, so the read cannot kill it: the new
      // one is made apart and the old keeps its fields.
      {"the old record held", joinRuns({{I(MOVE, 8, 5)}, kRunReads, kRunMake}), 8,
       "= [\"x\" 8 \"y\" 7 Point{:x 8 :y 7} 7 8 Point{:x 6 :y 8} nil \"x\" 8 \"y\"]"},
      {"a destination holding a vector", joinRuns({kRunReads, {I(MAKE_VECTOR, 12, 6, 0, 2)}, kRunMake}), 8,
       "= [\"x\" 8 \"y\" 7 Point{:x 8 :y 7} 7 8 nil nil \"x\" 8 \"y\"]"},
      // Every register the run writes held something else before it.
      {"destinations holding other values",
       joinRuns({kRunReads, {loadRun(1, 1), loadRun(10, 5), I(MAKE_VECTOR, 12, 6, 0, 2), I(MOVE, 2, 0)}, kRunMake}), 11,
       "= [\"x\" 8 \"y\" 7 Point{:x 8 :y 7} 7 8 nil nil \"x\" 8 \"y\"]"},
      // The temporaries are loaded over before anything reads them, so the
      // run leaves them as they were unless they hold a counted object
      // (here the vector in r11, which the plain write would release).
      {"temporaries nothing reads again",
       joinRuns({kRunReads, {I(MAKE_VECTOR, 11, 6, 0, 2)}, kRunMake,
                 {loadRun(10, 6), loadRun(11, 6), loadRun(12, 6)}}),
       8,
       "= [\"x\" 8 \"y\" 7 Point{:x 8 :y 7} 7 8 nil nil 0 0 0]"},
      // The window's x is kept in r12 before y's value is moved over it:
      // r12 must be written first.
      {"a source the run overwrites",
       {I(INT_BINARY_CONST, 2, 13, 0, 5), loadRun(1, 0), I(MOVE, 12, 2), I(MOVE, 2, 4), loadRun(3, 2),
        I(MAKE_RECORD, 5, 1, 2, 4)},
       1, "= [\"x\" 7 \"y\" 7 Point{:x 7 :y 7} nil nil nil nil nil nil 2]"},
      // A field holding an object: the plain MAKE_RECORD takes it, and the
      // vector appended to afterwards stays in the record as it was (r8
      // keeps the record before).
      {"a vector field",
       {I(MOVE, 8, 5), I(MAKE_VECTOR, 9, 13, 0, 1), loadRun(10, 0), I(BOX_DYNAMIC, 11, 9, 0, kIntTag), loadRun(12, 2),
        I(MOVE, 1, 10), I(MOVE, 2, 11), I(MOVE, 3, 12), I(MOVE, 4, 13), I(MAKE_RECORD, 5, 1, 2, 4), loadRun(11, 6),
        loadRun(2, 6), I(VECTOR_APPEND, 9, 9, 13)},
       2, "= [\"x\" 0 \"y\" 1 Point{:x [1] :y 1} nil nil Point{:x [2] :y 2} [1 1] \"x\" 0 \"y\"]"},
      // A String field: the plain MAKE_RECORD makes it; the next x read
      // then fails its unbox.
      {"a String field", joinRuns({kRunReads, {loadRun(10, 0), I(BOX_DYNAMIC, 11, 0, 0, kIntTag)},
                               std::vector<Instruction>(kRunMake.begin() + 2, kRunMake.end())}),
       7, "! t.tvn:10:1: dynamic value is not Int"},
      // Only the first names are loaded in the run: the window's second
      // name is left from before it.
      {"a name from before the run", {loadRun(1, 0), I(MOVE, 2, 4), I(MOVE, 4, 2), I(MAKE_RECORD, 5, 1, 2, 4)}, -1,
       "= [\"x\" 7 \"y\" 7 Point{:x 7 :y 7} nil nil nil nil nil nil nil]"},
      // x and y trade places through r12 each time: no order of the
      // writes keeps every source, so there is no run.
      {"a swap through a temporary",
       {loadRun(1, 0), I(MOVE, 12, 2), I(MOVE, 2, 4), I(MOVE, 4, 12), loadRun(3, 2), I(MAKE_RECORD, 5, 1, 2, 4)}, -1,
       "= [\"x\" 7 \"y\" 5 Point{:x 7 :y 5} nil nil nil nil nil nil 5]"},
      {"a value loaded as a constant", {loadRun(1, 0), loadRun(2, 3), loadRun(3, 2), I(MAKE_RECORD, 5, 1, 2, 4)}, -1,
       "= [\"x\" \"s\" \"y\" 7 Point{:x \"s\" :y 7} nil nil nil nil nil nil nil]"},
  };
  for (const Case& c : cases)
    expectFormAndRunsAlike(recordLoop(c.body), kRunBody, c.body.size(), vm::PreparedOpcode::RecordMakingRun, c.form,
                           c.expected, c.name);
}

TEST(RecordMakingRuns, CancellationStopsTheLoopAtTheSamePoll) {
  Module m = recordLoop(joinRuns({kRunReads, kRunMake, {I(JUMP, 0, 0, 0, static_cast<int32_t>(kRunBody))}}));
  cancelledAlike(m, "record-making loop");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
