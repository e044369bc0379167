// RECORD_GET right after the LOAD_CONST of its field name, and
// UNBOX_DYNAMIC right after the write of its source: run through the
// dispatch or not, the registers, errors and counts are the same.
#include <gtest/gtest.h>

#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// Constants: 0 "x", 1 Int 5, 2 "y", 3 "s", 4 "Point", 5 "z", 6 "x" again
// (another String of the same text as the record's own name). The entry
// makes Point{x: 5, y: "s"} in r5 (instructions 0 to 4), runs the case's
// instructions and returns r5 to r8.
Module recordProgram(std::vector<Instruction> tail) {
  std::vector<Instruction> code = {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(LOAD_CONST, 3, 0, 0, 2),
                                   I(LOAD_CONST, 4, 0, 0, 3), I(MAKE_RECORD, 5, 1, 2, 4)};
  code.insert(code.end(), tail.begin(), tail.end());
  code.insert(code.end(), {I(MAKE_VECTOR, 10, 5, 0, 4), I(RETURN, 10)});
  return assemble({KS("x"), K(5), KS("y"), KS("s"), KS("Point"), KS("z"), KS("x")}, {{code, 12}});
}

TEST(FollowingInstructions, RecordGetAndUnboxRunAsPlainInstructions) {
  struct Case {
    const char* name;
    std::vector<Instruction> tail;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"Int field, unboxed",
       {I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 7, 0, 2)},
       "= [Point{:x 5 :y \"s\"} \"x\" 5 5]"},
      {"field named by another String of its text",
       {I(LOAD_CONST, 6, 0, 0, 6), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 7, 0, 2)},
       "= [Point{:x 5 :y \"s\"} \"x\" 5 5]"},
      {"String field, unboxed",
       {I(LOAD_CONST, 6, 0, 0, 2), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 7, 0, 4)}, ""},
      {"String field unboxed as Int",
       {I(LOAD_CONST, 6, 0, 0, 2), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 7, 0, 2)},
       "! t.tvn:8:1: dynamic value is not Int"},
      {"record without the field", {I(LOAD_CONST, 6, 0, 0, 5), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 7, 0, 2)},
       "! t.tvn:7:1: unknown Point field z"},
      {"not a record", {I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 7, 1, 6)},
       "! t.tvn:7:1: record access expects a Record and String field"},
      {"field name not a String", {I(LOAD_CONST, 6, 0, 0, 1), I(RECORD_GET, 7, 5, 6)},
       "! t.tvn:7:1: record access expects a Record and String field"},
      {"name loaded over the record", {I(LOAD_CONST, 5, 0, 0, 0), I(RECORD_GET, 7, 5, 5)},
       "! t.tvn:7:1: record access expects a Record and String field"},
      {"field written over the record", {I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 5, 5, 6), I(UNBOX_DYNAMIC, 8, 5, 0, 2)},
       "= [5 \"x\" nil 5]"},
      {"unboxed over its source", {I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 7, 7, 0, 2)}, ""},
      {"unbox of another register",
       {I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 1, 0, 2)},
       "! t.tvn:8:1: dynamic value is not Int"},
      {"no unbox after the field", {I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 7, 5, 6), I(MOVE, 8, 7)}, ""},
      {"name moved, not loaded", {I(MOVE, 6, 3), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 7, 0, 4)}, ""},
      // The name loaded into the register the read writes (the compiler's
      // usual shape): the name never needs to be held there.
      {"Int field over its name",
       {I(MOVE, 7, 5), I(LOAD_CONST, 7, 0, 0, 0), I(RECORD_GET, 7, 5, 7), I(UNBOX_DYNAMIC, 8, 7, 0, 2)},
       "= [Point{:x 5 :y \"s\"} nil 5 5]"},
      {"String field over its name", {I(LOAD_CONST, 7, 0, 0, 2), I(RECORD_GET, 7, 5, 7)},
       "= [Point{:x 5 :y \"s\"} nil \"s\" nil]"},
      {"another String of its text over its name",
       {I(LOAD_CONST, 7, 0, 0, 6), I(RECORD_GET, 7, 5, 7), I(UNBOX_DYNAMIC, 8, 7, 0, 2)},
       "= [Point{:x 5 :y \"s\"} nil 5 5]"},
      {"unknown field over its name", {I(LOAD_CONST, 7, 0, 0, 5), I(RECORD_GET, 7, 5, 7)},
       "! t.tvn:7:1: unknown Point field z"},
      {"Int name over its register", {I(LOAD_CONST, 7, 0, 0, 1), I(RECORD_GET, 7, 5, 7)},
       "! t.tvn:7:1: record access expects a Record and String field"},
      {"not a record, over its name", {I(LOAD_CONST, 7, 0, 0, 0), I(RECORD_GET, 7, 1, 7)},
       "! t.tvn:7:1: record access expects a Record and String field"},
      {"two field reads in a row",
       {I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 7, 5, 6), I(LOAD_CONST, 6, 0, 0, 2), I(RECORD_GET, 8, 5, 6),
        I(UNBOX_DYNAMIC, 8, 8, 0, 4)},
       "= [Point{:x 5 :y \"s\"} \"y\" 5 \"s\"]"},
  };
  for (const Case& c : cases) {
    Module m = recordProgram(c.tail);
    Outcome out = runAllWays(m, {}, c.name);
    if (*c.expected) {
      EXPECT_EQ(out.text, c.expected) << c.name;
    }
    sweepBudgets(m, c.name);
  }
}

TEST(FollowingInstructions, CancellationStopsAFieldReadLoopAtTheSamePoll) {
  Module m = recordProgram({I(LOAD_CONST, 6, 0, 0, 0), I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 8, 7, 0, 2),
                            I(JUMP, 0, 0, 0, 5)});
  cancelledAlike(m, "field read loop");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
