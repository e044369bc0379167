// Field reads and updates by a constant name (RECORD_FIELD_GET,
// RECORD_FIELD_WITH): the slot a read expects is only a guess, so a record
// laid out otherwise, a field past the guess, a value of another kind, a
// missing field and a value that is no record each give what the general
// read and update give, every way the machine runs.
#include <gtest/gtest.h>

#include "bytecode/vm/assembler.h"
#include "run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

struct FieldCase {
  const char* name;
  std::vector<Instruction> code;
  const char* expected;  // "= value" or "! t.tvn:line:1: message"
  uint64_t count;
};

// 0 "x", 1 1.5, 2 "y", 3 7, 4 "app::P", 5 "z", 6 "w".
std::vector<Constant> constants() { return {KS("x"), KF(1.5), KS("y"), K(7), KS("app::P"), KS("z"), KS("w")}; }

Instruction load(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

// r5 = P{x 1.5 y 7}, made x first (the declared order) or y first.
std::vector<Instruction> point(bool xFirst, std::vector<Instruction> tail) {
  std::vector<Instruction> code =
      xFirst ? std::vector<Instruction>{load(1, 0), load(2, 1), load(3, 2), load(4, 3)}
             : std::vector<Instruction>{load(1, 2), load(2, 3), load(3, 0), load(4, 1)};
  code.push_back(I(MAKE_RECORD, 5, 1, 2, 4));
  code.insert(code.end(), tail.begin(), tail.end());
  return code;
}

constexpr uint8_t kFloat = 3, kInt = 2, kString = 4;
uint8_t at(uint8_t slot, std::optional<uint8_t> tag) { return PackRecordFieldRead(slot, tag); }

void runCases(const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    Module m = assemble(constants(), {{c.code, 12}});
    Outcome o = runAllWays(m, {}, c.name);
    EXPECT_EQ(o.text, c.expected) << c.name;
    EXPECT_EQ(o.count, c.count) << c.name;
  }
}

TEST(RecordFields, ReadsFindTheFieldWhateverTheLayout) {
  runCases({
      {"declared slot", point(true, {I(RECORD_FIELD_GET, 0, 5, at(0, kFloat), 0), I(RETURN, 0)}), "= 1.5", 7},
      {"laid out otherwise", point(false, {I(RECORD_FIELD_GET, 0, 5, at(0, kFloat), 0), I(RETURN, 0)}), "= 1.5", 7},
      {"guess past the fields", point(true, {I(RECORD_FIELD_GET, 0, 5, at(7, kInt), 2), I(RETURN, 0)}), "= 7", 7},
      {"into the record's register", point(false, {I(RECORD_FIELD_GET, 5, 5, at(1, kInt), 2), I(RETURN, 5)}), "= 7",
       7},
      {"unchecked", point(true, {I(RECORD_FIELD_GET, 0, 5, at(1, std::nullopt), 2), I(RETURN, 0)}), "= 7", 7},
      {"of another kind", point(true, {I(RECORD_FIELD_GET, 0, 5, at(1, kFloat), 2), I(RETURN, 0)}),
       "! t.tvn:6:1: dynamic value is not Float", 6},
      {"a String asked", point(false, {I(RECORD_FIELD_GET, 0, 5, at(1, kString), 0), I(RETURN, 0)}),
       "! t.tvn:6:1: dynamic value is not String", 6},
      {"missing", point(true, {I(RECORD_FIELD_GET, 0, 5, at(0, kFloat), 5), I(RETURN, 0)}),
       "! t.tvn:6:1: unknown app::P field z", 6},
      {"no record", {load(5, 3), I(RECORD_FIELD_GET, 0, 5, at(0, kInt), 0), I(RETURN, 0)},
       "! t.tvn:2:1: record access expects a Record and String field", 2},
  });
}

TEST(RecordFields, UpdatesCopyWhatIsSharedAndKeepTheOldVersion) {
  runCases({
      // r6 holds the record too: the update is a copy, the old one kept.
      {"shared", point(true, {I(MOVE, 6, 5), load(7, 3), I(RECORD_FIELD_WITH, 8, 5, 7, 0), I(MAKE_VECTOR, 0, 5, 0, 4),
                              I(RETURN, 0)}),
       "= [P{:x 1.5 :y 7} P{:x 1.5 :y 7} 7 P{:x 7 :y 7}]", 10},
      // Into its own register, twice, the second into the first's result.
      {"own register", point(false, {load(7, 1), I(RECORD_FIELD_WITH, 5, 5, 7, 2), I(RECORD_FIELD_WITH, 5, 5, 7, 0),
                                     I(RETURN, 5)}),
       "= P{:x 1.5 :y 1.5}", 9},
      {"into the value's register", point(true, {load(7, 2), I(RECORD_FIELD_WITH, 7, 5, 7, 0), I(MAKE_VECTOR, 0, 5, 0, 3),
                                                 I(RETURN, 0)}),
       "= [P{:x 1.5 :y 7} nil P{:x \"y\" :y 7}]", 9},
      {"a field it lacks", point(true, {I(RECORD_FIELD_WITH, 0, 5, 1, 6), I(RETURN, 0)}),
       "! t.tvn:6:1: unknown app::P field w", 6},
      // A dictionary takes the entry, as the general update gives it.
      {"a dictionary", {load(1, 0), load(2, 1), I(MAKE_DICT, 5, 1, 0, 1), load(6, 3), I(RECORD_FIELD_WITH, 0, 5, 6, 0),
                        I(RETURN, 0)},
       "= {:x 7}", 6},
      {"no record", {load(5, 3), I(RECORD_FIELD_WITH, 0, 5, 5, 0), I(RETURN, 0)},
       "! t.tvn:2:1: record update expects a Record or Dict and String field", 2},
  });
}

}  // namespace
}  // namespace tavrine::bytecode::testing
