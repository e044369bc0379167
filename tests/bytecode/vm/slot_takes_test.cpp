// Elements a vector gives up to the register that reads them, when the
// slot is written back before the vector is read again: which reads and
// updates preparation marks, and that no program sees the hole, every way
// it runs, whoever else holds the vector or the element.
#include <gtest/gtest.h>

#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace slot_takes {
namespace {

using enum Opcode;

// Wraps bare instructions for the marking pass alone. Nothing here runs, so the code may read
// registers it did not fill, such as r7 in one case; 16 registers cover the highest one the cases
// name, r9.
Function function(std::vector<Instruction> code) {
  Function f;
  f.Registers = 16;
  f.Code = std::move(code);
  return f;
}

// The mark at `at`, or 0.
uint64_t markAt(const std::vector<Instruction>& code, size_t at) {
  // The pass may give no list at all, or one too short to reach `at`; both count as unmarked, so
  // an expected 0 does not tell these apart from a list holding 0 there.
  auto marks = vm::prepareSlotTakes(function(code));
  return marks && at < marks->size() ? (*marks)[at] : 0;
}

// Packs register numbers, not slot numbers: the index register in the low eight bits, the vector
// register in the next eight. The vector is widened before the shift so that the result is built
// in 64 bits. take(0, 2) is the mark or'ed with 2, meaning r0 indexed by whatever r2 holds.
// Without the mark, r0 indexed by r0 would pack to 0, which markAt uses for no mark.
constexpr uint64_t take(uint8_t vector, uint8_t index) { return vm::kSlotTakeMark | uint64_t{vector} << 8 | index; }

TEST(SlotTakes, MarksOnlyWhereTheSlotIsWrittenBackFirst) {
  struct Case {
    const char* name;
    std::vector<Instruction> code;
    // Position in `code` of the read or update under test; the other instructions are there to
    // allow or forbid its mark.
    size_t at;
    uint64_t expected;
  };
  // VECTOR_GET names destination, vector, index; VECTOR_REPLACE names destination, vector, index
  // and, last, the register of the new element. In the second case r4 becomes r0 with slot r2
  // replaced, and the put-back then goes into r4, so the search has to follow the new version from
  // r0 to r4. The later case with the same start differs in its MAKE_VECTOR, which gathers r0 to
  // r4 and so would show the old vector with its hole; that read must stay unmarked.
  const std::vector<Case> cases = {
      {"read, updated by a call, put back",
       {I(VECTOR_GET, 3, 0, 1), I(CALL_DIRECT, 3, 3, 1, 0), I(VECTOR_REPLACE, 0, 0, 1, 3), I(RETURN, 0)}, 0,
       take(0, 1)},
      {"another index replaced first",
       {I(VECTOR_GET, 3, 0, 1), I(VECTOR_REPLACE, 4, 0, 2, 5), I(VECTOR_REPLACE, 4, 4, 1, 3), I(RETURN, 4)}, 0,
       take(0, 1)},
      {"the vector read again before the put-back",
       {I(VECTOR_GET, 3, 0, 1), I(VECTOR_GET, 4, 0, 2), I(VECTOR_REPLACE, 0, 0, 1, 3), I(RETURN, 0)}, 0, 0},
      {"the vector's length asked first",
       {I(VECTOR_GET, 3, 0, 1), I(LENGTH, 4, 0), I(VECTOR_REPLACE, 0, 0, 1, 3), I(RETURN, 0)}, 0, 0},
      {"the vector copied to another register",
       {I(VECTOR_GET, 3, 0, 1), I(MOVE, 5, 0), I(VECTOR_REPLACE, 0, 0, 1, 3), I(RETURN, 5)}, 0, 0},
      {"the index register written before the put-back",
       {I(VECTOR_GET, 3, 0, 1), I(MOVE, 1, 2), I(VECTOR_REPLACE, 0, 0, 1, 3), I(RETURN, 0)}, 0, 0},
      {"a jump on the way", {I(VECTOR_GET, 3, 0, 1), I(JUMP, 0, 0, 0, 2), I(VECTOR_REPLACE, 0, 0, 1, 3), I(RETURN, 0)},
       0, 0},
      {"the old vector kept by the replacement on the way",
       {I(VECTOR_GET, 3, 0, 1), I(VECTOR_REPLACE, 4, 0, 2, 5), I(VECTOR_REPLACE, 4, 4, 1, 3),
        I(MAKE_VECTOR, 6, 0, 0, 5), I(RETURN, 6)},
       0, 0},
      {"the vector put into itself",
       {I(VECTOR_GET, 3, 0, 1), I(VECTOR_REPLACE, 0, 0, 2, 0), I(VECTOR_REPLACE, 0, 0, 1, 3), I(RETURN, 0)}, 0, 0},
      {"never put back", {I(VECTOR_GET, 3, 0, 1), I(RETURN, 3)}, 0, 0},
      {"the element read into the index register",
       {I(VECTOR_GET, 1, 0, 1), I(VECTOR_REPLACE, 0, 0, 1, 1), I(RETURN, 0)}, 0, 0},
      // The update of a record read earlier: the vector and index are the
      // put-back's, found by the new version's register.
      {"an update whose new version is put back",
       {I(RECORD_FIELD_WITH, 3, 3, 4, 0), I(RECORD_FIELD_WITH, 3, 3, 5, 1), I(VECTOR_REPLACE, 0, 0, 1, 7),
        I(VECTOR_REPLACE, 0, 0, 2, 3), I(RETURN, 0)},
       0, take(0, 2)},
      {"the second update of the same version", {I(RECORD_FIELD_WITH, 3, 3, 4, 0), I(RECORD_FIELD_WITH, 3, 3, 5, 1),
                                                 I(VECTOR_REPLACE, 0, 0, 2, 3), I(RETURN, 0)},
       1, 0},
      {"an update whose old version is read later",
       {I(RECORD_FIELD_WITH, 6, 3, 4, 0), I(VECTOR_REPLACE, 0, 0, 2, 6), I(RETURN, 3)}, 0, 0},
      {"an update that stores the vector",
       {I(RECORD_FIELD_WITH, 3, 3, 0, 0), I(VECTOR_REPLACE, 0, 0, 2, 3), I(RETURN, 0)}, 0, 0},
      {"an update of a version put back elsewhere",
       {I(RECORD_FIELD_WITH, 3, 3, 4, 0), I(VECTOR_REPLACE, 8, 0, 2, 3), I(MAKE_VECTOR, 9, 0, 0, 1), I(RETURN, 9)}, 0,
       0},
  };
  for (const Case& c : cases) EXPECT_EQ(markAt(c.code, c.at), c.expected) << c.name;
}

// A whole program for the machine, appended to nested(), with the exact text its outcome must
// have.
struct Program {
  const char* name;
  std::vector<Instruction> code;
  const char* expected;  // "= value" or "! t.tvn:line:1: message"
};

// Positions in constants(), named after the value found there: k5 is 4 and k7 is 5. The two lists
// must keep the same order, or programs load other numbers than their names say.
enum : int32_t { k0, k1, k2, k3, k5, k7 };
std::vector<Constant> constants() { return {K(0), K(1), K(2), K(3), K(5), K(7)}; }

// Takes `head` by value, so appending leaves the caller's code as it was.
std::vector<Instruction> then(std::vector<Instruction> head, std::vector<Instruction> tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// r0 = [[0 1] [2] [3 5]], a generic vector of Int vectors; r1 = 0, r2 = 2.
std::vector<Instruction> nested() {
  // These are 11 instructions, so a tail joined by then() starts at position 11. The line numbers
  // in expected errors and the positions checked in the last test count from there; adding or
  // removing an instruction here shifts them all. r5 and r6 are free for reuse once their vector
  // is made.
  return {loadInto(5, k0), loadInto(6, k1), I(MAKE_VECTOR, 8, 5, 0, 2),  loadInto(9, k2),
          I(MAKE_VECTOR, 9, 9, 0, 1), loadInto(5, k3), loadInto(6, k5), I(MAKE_VECTOR, 10, 5, 0, 2),
          I(MAKE_VECTOR, 0, 8, 0, 3), loadInto(1, k0), loadInto(2, k2)};
}

TEST(SlotTakes, NoProgramSeesTheHole) {
  const std::vector<Program> programs = {
      {"an element grown and put back",
       then(nested(), {I(VECTOR_GET, 3, 0, 1), loadInto(4, k7), I(VECTOR_APPEND, 3, 3, 4),
                       I(VECTOR_REPLACE, 0, 0, 1, 3), I(RETURN, 0)}),
       "= [[0 1 7] [2] [3 5]]"},
      {"the vector held twice",
       then(nested(), {I(MOVE, 11, 0), I(VECTOR_GET, 3, 0, 1), loadInto(4, k7), I(VECTOR_APPEND, 3, 3, 4),
                       I(VECTOR_REPLACE, 0, 0, 1, 3), I(MOVE, 12, 0), I(MOVE, 13, 11),
                       I(MAKE_VECTOR, 0, 12, 0, 2), I(RETURN, 0)}),
       "= [[[0 1 7] [2] [3 5]] [[0 1] [2] [3 5]]]"},
      {"the element held twice",
       then(nested(), {I(VECTOR_GET, 3, 0, 1), I(MOVE, 11, 3), loadInto(4, k7), I(VECTOR_APPEND, 3, 3, 4),
                       I(VECTOR_REPLACE, 0, 0, 1, 3), I(MOVE, 12, 0), I(MOVE, 13, 11),
                       I(MAKE_VECTOR, 0, 12, 0, 2), I(RETURN, 0)}),
       "= [[[0 1 7] [2] [3 5]] [0 1]]"},
      // Two slots that are one: the second read takes the element the
      // first read shares, and the first put-back fills the hole early.
      {"two reads of one slot",
       then(nested(), {I(MOVE, 2, 1), I(VECTOR_GET, 3, 0, 1), I(VECTOR_GET, 4, 0, 2), loadInto(5, k7),
                       I(VECTOR_APPEND, 3, 3, 5), loadInto(6, k0), I(VECTOR_APPEND, 4, 4, 6),
                       I(VECTOR_REPLACE, 0, 0, 1, 3), I(VECTOR_REPLACE, 0, 0, 2, 4), I(RETURN, 0)}),
       "= [[0 1 0] [2] [3 5]]"},
      {"two slots",
       then(nested(), {I(VECTOR_GET, 3, 0, 1), I(VECTOR_GET, 4, 0, 2), loadInto(5, k7), I(VECTOR_APPEND, 3, 3, 5),
                       I(VECTOR_APPEND, 4, 4, 5), I(VECTOR_REPLACE, 0, 0, 1, 3), I(VECTOR_REPLACE, 0, 0, 2, 4),
                       I(RETURN, 0)}),
       "= [[0 1 7] [2] [3 5 7]]"},
      {"a marked read out of range",
       then(nested(), {loadInto(2, k5), I(VECTOR_GET, 3, 0, 1), I(VECTOR_GET, 4, 0, 2), I(VECTOR_REPLACE, 0, 0, 1, 3),
                       I(VECTOR_REPLACE, 0, 0, 2, 4), I(RETURN, 0)}),
       "! t.tvn:14:1: Vector index is out of range"},
      // A failure between the read and the put-back ends the run.
      {"an index out of range on the way",
       then(nested(), {I(VECTOR_GET, 3, 0, 1), loadInto(6, k5), I(VECTOR_REPLACE, 0, 0, 6, 3),
                       I(VECTOR_REPLACE, 0, 0, 1, 3), I(RETURN, 0)}),
       "! t.tvn:14:1: Vector index is out of range"},
  };
  for (const Program& p : programs) {
    // 14 registers are just enough, as the programs reach r13.
    Module m = assemble(constants(), {{p.code, 14}});
    EXPECT_EQ(runAllWays(m, Limits{}, p.name).text, p.expected) << p.name;
  }
}

// Checks the prepared instructions themselves, since a program gives the same result whether or
// not its read takes the element.
TEST(SlotTakes, AMarkedReadIsTheTakingForm) {
  const std::vector<Instruction> code = then(nested(), {I(VECTOR_GET, 3, 0, 1), I(VECTOR_GET, 4, 0, 2),
                                                        I(VECTOR_REPLACE, 0, 0, 1, 3), I(VECTOR_REPLACE, 0, 0, 2, 4),
                                                        I(RETURN, 0)});
  const Module prepared = vm::Prepare(assemble(constants(), {{code, 14}}));
  // The lines below index into the first function's prepared code, so an empty plan has to stop
  // the test here.
  ASSERT_FALSE(prepared.plans.preparedCode.empty());
  const auto taking = vm::preparedOp(vm::PreparedOpcode::VectorGetTaking);
  // The first read is followed by another read of the vector: not taken.
  EXPECT_NE(prepared.plans.preparedCode[0][11].Op, taking);
  // After the second read, the replacement of slot r1 writes its new version back to r0 and the
  // next one fills slot r2, so nothing reads the hole in between.
  EXPECT_EQ(prepared.plans.preparedCode[0][12].Op, taking);
  vm::PrepareOptions off;
  off.disable(vm::PreparedFamily::ElementTakes);
  const Module without = vm::Prepare(assemble(constants(), {{code, 14}}), off);
  // With the family off there may be no prepared code at all, which passes too; testing for that
  // first keeps the indexing within bounds.
  EXPECT_TRUE(without.plans.preparedCode.empty() || without.plans.preparedCode[0][12].Op != taking);
}

}  // namespace
}  // namespace slot_takes
}  // namespace tavrine::bytecode::testing
