// A prepared field read (LOAD_CONST of the name, RECORD_GET, UNBOX_DYNAMIC
// to Int run as one step) inside a loop: it gives the registers, errors
// and counts of the plain instructions, where it runs and where it
// declines, at every budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// Constants: 0 "x", 1 Int 5, 2 "y", 3 "s", 4 "Point", 5 "z", 6 "x" again
// (another String of the same text), 7 Int 1, 8 Int 0, 9 Int 3.
const std::vector<Constant> kReadConstants = {KS("x"), K(5),    KS("y"), KS("s"), KS("Point"),
                                              KS("z"), KS("x"), K(1),    K(0),    K(3)};
const int32_t kReadInt = static_cast<int32_t>(value::DynamicTag::Int);
const int32_t kReadString = static_cast<int32_t>(value::DynamicTag::String);

// Makes Point{x: 5, y: "s"} in r5 (instructions 0 to 4), then runs the
// body three times (counted down in r9 from instruction 6) and answers
// [r5 r6 r7 r8]. The body starts at instruction 6.
constexpr size_t kReadBody = 6;
Module loopProgram(const std::vector<Instruction>& body) {
  std::vector<Instruction> code = {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(LOAD_CONST, 3, 0, 0, 2),
                                   I(LOAD_CONST, 4, 0, 0, 3), I(MAKE_RECORD, 5, 1, 2, 4), I(LOAD_CONST, 9, 0, 0, 9)};
  code.insert(code.end(), body.begin(), body.end());
  const auto start = static_cast<int32_t>(kReadBody);
  const auto done = static_cast<int32_t>(code.size() + 5);
  code.insert(code.end(), {I(INT_BINARY_CONST, 9, 9, 1, 7), I(LOAD_CONST, 10, 0, 0, 8), I(LESS_INT, 11, 10, 9),
                           I(JUMP_FALSE, 11, 0, 0, done), I(JUMP, 0, 0, 0, start), I(MAKE_VECTOR, 10, 5, 0, 4),
                           I(RETURN, 10)});
  return assemble(kReadConstants, {{code, 12}});
}

TEST(IntFieldReads, RunAsThePlainInstructionsOrDecline) {
  using Case = PreparedFormCase;
  const std::vector<Case> cases = {
      {"name kept beside the field",
       {I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 7, 0, kReadInt)}, 0,
       "= [Point{:x 5 :y \"s\"} \"x\" 5 5]"},
      {"field over its name", {I(LOAD_CONST, 7, 0, 0, 0), I(RECORD_GET, 7, 5, 7), I(UNBOX_DYNAMIC, 8, 7, 0, kReadInt)},
       0, "= [Point{:x 5 :y \"s\"} nil 5 5]"},
      {"unboxed over the field",
       {I(LOAD_CONST, 7, 0, 0, 0), I(RECORD_GET, 7, 5, 7), I(UNBOX_DYNAMIC, 7, 7, 0, kReadInt)},
       0, "= [Point{:x 5 :y \"s\"} nil 5 nil]"},
      {"unboxed over the record",
       {I(LOAD_CONST, 7, 0, 0, 0), I(RECORD_GET, 7, 5, 7), I(UNBOX_DYNAMIC, 5, 7, 0, kReadInt)},
       0, "! t.tvn:8:1: record access expects a Record and String field"},
      // The read kills the record it overwrites, which the next MAKE_RECORD
      // of its shape may fill in place.
      {"field over the record, which is made again",
       {I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 5, 5, 6), I(UNBOX_DYNAMIC, 8, 5, 0, kReadInt),
        I(INT_BINARY_CONST, 2, 8, 0, 7), I(MAKE_RECORD, 5, 1, 2, 4)},
       0, "= [Point{:x 8 :y \"s\"} \"x\" nil 7]"},
      // The same with the old record still held: it must keep its field.
      {"field over a record held elsewhere",
       {I(MOVE, 7, 5), I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 5, 5, 6), I(UNBOX_DYNAMIC, 8, 5, 0, kReadInt),
        I(INT_BINARY_CONST, 2, 8, 0, 7), I(MAKE_RECORD, 5, 1, 2, 4)},
       1, "= [Point{:x 8 :y \"s\"} \"x\" Point{:x 7 :y \"s\"} 7]"},
      {"another String of its text",
       {I(LOAD_CONST, 6, 0, 0, 6), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 7, 0, kReadInt)}, 0,
       "= [Point{:x 5 :y \"s\"} \"x\" 5 5]"},
      {"String field unboxed as Int",
       {I(LOAD_CONST, 6, 0, 0, 2), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 7, 0, kReadInt)}, 0,
       "! t.tvn:9:1: dynamic value is not Int"},
      {"unknown field", {I(LOAD_CONST, 6, 0, 0, 5), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 7, 0, kReadInt)}, 0,
       "! t.tvn:8:1: unknown Point field z"},
      {"not a record", {I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 7, 2, 6), I(UNBOX_DYNAMIC, 8, 7, 0, kReadInt)}, 0,
       "! t.tvn:8:1: record access expects a Record and String field"},
      // Shapes the form is not made for.
      {"unboxed to String", {I(LOAD_CONST, 6, 0, 0, 2), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 7, 0, kReadString)},
       -1, "= [Point{:x 5 :y \"s\"} \"y\" \"s\" \"s\"]"},
      {"another register unboxed",
       {I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 1, 0, kReadInt)}, -1,
       "! t.tvn:9:1: dynamic value is not Int"},
      {"name loaded over the record",
       {I(LOAD_CONST, 5, 0, 0, 0), I(RECORD_GET, 7, 5, 5), I(UNBOX_DYNAMIC, 8, 7, 0, kReadInt)},
       -1, "! t.tvn:8:1: record access expects a Record and String field"},
      {"no unbox after the field", {I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 7, 5, 6), I(MOVE, 8, 7)}, -1,
       "= [Point{:x 5 :y \"s\"} \"x\" 5 5]"},
  };
  for (const Case& c : cases)
    expectFormAndRunsAlike(loopProgram(c.body), kReadBody, c.body.size(), vm::PreparedOpcode::ReadIntField, c.form,
                           c.expected, c.name);
}

TEST(IntFieldReads, CancellationStopsTheLoopAtTheSamePoll) {
  Module m = loopProgram({I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 5, 5, 6), I(UNBOX_DYNAMIC, 8, 5, 0, kReadInt),
                          I(INT_BINARY_CONST, 2, 8, 0, 7), I(MAKE_RECORD, 5, 1, 2, 4), I(JUMP, 0, 0, 0, kReadBody)});
  cancelledAlike(m, "field read loop");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
