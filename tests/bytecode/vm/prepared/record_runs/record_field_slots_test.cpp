// A field update into its own register by the slot the function's reads of
// that name find the field at: the record, the old versions others hold,
// errors and counts are those of the plain update, where the slot is right,
// where it is a wrong guess and where the update is not a number into an
// unshared record.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bytecode/opcodes.h"
#include "bytecode/vm/prepared/prepared_forms.h"
#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace record_field_slots {
namespace {

using enum Opcode;

enum : int32_t { kX, kY, kFive, kSeven, kPoint, kThree, kText };
const std::vector<Constant> kFieldConstants = {KS("x"), KS("y"), K(5), K(7), KS("Point"), K(3), KS("s")};

uint8_t slotRead(uint8_t slot) { return PackRecordFieldRead(slot, std::nullopt); }

// r5 = Point{x: 5, y: 7}, r7 = 3; the body from instruction 7, then
// [r5 r6 r7 r8] answered.
constexpr size_t kBody = 7;
Module fieldProgram(const std::vector<Instruction>& body, bool loops) {
  std::vector<Instruction> code = {loadInto(1, kX), loadInto(2, kFive), loadInto(3, kY), loadInto(4, kSeven),
                                   I(MAKE_RECORD, 5, 1, 2, kPoint), loadInto(7, kThree), loadInto(6, kThree)};
  code.insert(code.end(), body.begin(), body.end());
  code.push_back(I(MAKE_VECTOR, 9, 5, 0, 4));
  code.push_back(I(RETURN, 9));
  if (loops) code.push_back(kBack);
  return assemble(kFieldConstants, {{code, 10}});
}

TEST(RecordFieldSlots, UpdateAsThePlainInstructionOrDecline) {
  using Case = PreparedFormCase;
  const std::vector<Case> cases = {
      {"the slot the read names", {I(RECORD_FIELD_GET, 6, 5, slotRead(1), kY), I(RECORD_FIELD_WITH, 5, 5, 7, kY)}, 1,
       "= [Point{:x 5 :y 3} 7 3 nil]"},
      // r8 keeps the record: the update copies it, and r8 prints the old.
      {"the record held twice",
       {I(MOVE, 8, 5), I(RECORD_FIELD_GET, 6, 5, slotRead(1), kY), I(RECORD_FIELD_WITH, 5, 5, 7, kY)}, 2,
       "= [Point{:x 5 :y 3} 7 3 Point{:x 5 :y 7}]"},
      // The read guesses slot 0 for y: the shape says otherwise, and the
      // plain update finds the field by its name.
      {"a wrong guess", {I(RECORD_FIELD_GET, 6, 5, slotRead(0), kY), I(RECORD_FIELD_WITH, 5, 5, 7, kY)}, 1,
       "= [Point{:x 5 :y 3} 7 3 nil]"},
      {"a String value",
       {loadInto(7, kText), I(RECORD_FIELD_GET, 6, 5, slotRead(0), kX), I(RECORD_FIELD_WITH, 5, 5, 7, kX)}, 2,
       "= [Point{:x \"s\" :y 7} 5 \"s\" nil]"},
      {"no record", {I(RECORD_FIELD_GET, 6, 5, slotRead(0), kX), I(MOVE, 5, 6), I(RECORD_FIELD_WITH, 5, 5, 7, kX)}, 2,
       "! t.tvn:10:1: record update expects a Record or Dict and String field"},
      {"an update into another register",
       {I(RECORD_FIELD_GET, 6, 5, slotRead(1), kY), I(RECORD_FIELD_WITH, 8, 5, 7, kY)}, -1,
       "= [Point{:x 5 :y 7} 7 3 Point{:x 5 :y 3}]"},
      {"no read of the name", {I(RECORD_FIELD_GET, 6, 5, slotRead(0), kX), I(RECORD_FIELD_WITH, 5, 5, 7, kY)}, -1,
       "= [Point{:x 5 :y 3} 5 3 nil]"},
  };
  for (bool loops : {false, true})
    for (const Case& c : cases) {
      const std::string label = std::string(c.name) + (loops ? " (a loop)" : "");
      const Module m = fieldProgram(c.body, loops);
      const Module prepared = vm::Prepare(m);
      int at = -1;
      for (size_t i = 0; i < c.body.size() && !prepared.plans.preparedCode.empty(); ++i) {
        const auto op = static_cast<int>(prepared.plans.preparedCode[0][kBody + i].Op);
        const auto first = static_cast<int>(vm::preparedOp(vm::PreparedOpcode::RecordFieldWithAt0));
        if (op >= first && op < first + 8) at = static_cast<int>(i);
      }
      EXPECT_EQ(at, c.form) << label;
      EXPECT_EQ(runAllWays(m, {}, label).text, c.expected) << label;
      sweepBudgets(m, label);
    }
}

}  // namespace
}  // namespace record_field_slots
}  // namespace tavrine::bytecode::testing
