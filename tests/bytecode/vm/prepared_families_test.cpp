// The families of prepared forms: one list names every form with its
// family, each family can be left out of a preparation or of an executor's
// run, and a module runs alike with any of them off.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/prepared_families.h"
#include "run_all_ways.h"
#include "value/dynamic_tag.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using vm::PreparedFamily;
using vm::PreparedOpcode;

// The families of the forms in the module's prepared code.
std::set<PreparedFamily> familiesIn(const Module& m) {
  std::set<PreparedFamily> found;
  // Forms are collected across every function of the module. The set keeps a family once however
  // many of its forms occur, so callers learn which families are present, not how often.
  for (const std::vector<Instruction>& code : m.plans.preparedCode)
    for (const Instruction& in : code) {
      // An opcode equal to kOpcodeCount ends the instructions of one function. What follows it is
      // plan data whose Op byte could be mistaken for a form, so the scan must stop here; the
      // break leaves only the inner loop and the next function is still read.
      if (static_cast<uint8_t>(in.Op) == kOpcodeCount) break;  // the sentinel: plans follow
      if (vm::isPreparedOp(in.Op)) found.insert(vm::familyOf(vm::asPreparedOp(in.Op)));
    }
  return found;
}

// A loop with forms of several families: sums 1.5 for each i below 5 and
// counts by a compare-and-jump, a constant step and scalar loads.
Module severalFamilies() {
  // Register 0 is i, 1 the limit, 2 the sum, 3 the comparison and 4 the addend. The JUMP goes back
  // to instruction 2, so the limit is loaded again on each pass. Five passes add 1.5 each, giving
  // 7.5, and the failed comparison at i = 5 jumps to the RETURN at 9.
  return assemble({K(0), K(5), K(1), KF(1.5), KF(0)},
                  {Fn{{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 4), I(LOAD_CONST, 1, 0, 0, 1),
                       I(LESS_INT, 3, 0, 1), I(JUMP_FALSE, 3, 0, 0, 9), I(LOAD_CONST, 4, 0, 0, 3),
                       I(ADD_FLOAT, 2, 2, 4), I(INT_BINARY_CONST, 0, 0, 0, 2), I(JUMP, 0, 0, 0, 2), I(RETURN, 2)},
                      6}});
}

TEST(PreparedFamilies, EveryFormHasANamedFamily) {
  std::set<std::string> names;
  for (const vm::PreparedFamilyInfo& family : vm::PreparedFamilies()) {
    EXPECT_FALSE(family.name.empty());
    // insert(...).second is false for a name already seen, so two families sharing a name fail
    // here.
    EXPECT_TRUE(names.insert(std::string(family.name)).second) << family.name;
    EXPECT_EQ(vm::preparedFamilyName(family.id), family.name);
  }
  // The names are distinct by now, so this compares the length of the list with the count
  // constant: a family added to one and not the other shows up.
  EXPECT_EQ(names.size(), static_cast<size_t>(vm::kPreparedFamilyCount));
  std::set<std::string> forms;
  // Counting starts at 1 and includes the last value because kOpcodeCount itself is the sentinel;
  // the prepared forms take the opcode values directly after it.
  for (int k = 1; k <= vm::kPreparedOpcodeCount; ++k) {
    const auto op = static_cast<PreparedOpcode>(kOpcodeCount + k);
    EXPECT_TRUE(vm::isPreparedOp(vm::preparedOp(op)));
    EXPECT_LT(static_cast<int>(vm::familyOf(op)), vm::kPreparedFamilyCount);
    EXPECT_TRUE(forms.insert(std::string(vm::preparedOpcodeName(op))).second);
  }
  EXPECT_EQ(vm::preparedOpcodeName(PreparedOpcode::LengthLessJumpFalse), "LengthLessJumpFalse");
  EXPECT_EQ(vm::familyOf(PreparedOpcode::LengthLessJumpFalse), PreparedFamily::LengthCompares);
  // An ordinary opcode lies below the sentinel and must not be taken for a form; familiesIn relies
  // on this test before it asks for a family.
  EXPECT_FALSE(vm::isPreparedOp(RETURN));
}

TEST(PreparedFamilies, AFamilyOffLeavesOnlyItsForms) {
  const Module m = severalFamilies();
  const std::set<PreparedFamily> all = familiesIn(vm::Prepare(m));
  // Guards the loop below: with fewer families present, the check that the others stay would
  // compare little or nothing.
  ASSERT_GE(all.size(), 3u);
  for (PreparedFamily family : all) {
    vm::PrepareOptions options;
    options.disable(family);
    // Each round prepares the plain module afresh, so one family's absence never carries over into
    // the next round.
    std::set<PreparedFamily> left = familiesIn(vm::Prepare(m, options));
    EXPECT_EQ(left.count(family), 0u) << vm::preparedFamilyName(family);
    // The others stay. (A Float run takes in instructions other families
    // would prepare, so it is left out of the comparison either way.)
    for (PreparedFamily other : all) {
      if (other != family && other != PreparedFamily::FloatRuns && family != PreparedFamily::FloatRuns) {
        EXPECT_EQ(left.count(other), 1u) << vm::preparedFamilyName(family) << " off, " << vm::preparedFamilyName(other);
      }
    }
  }
  EXPECT_TRUE(vm::Prepare(m, vm::PrepareOptions::allOff()).plans.preparedCode.empty());
  // The text returned is the plain run's; the agreement of the other ways is checked inside
  // runAllWays.
  EXPECT_EQ(runAllWays(m, {}, "several families").text, "= 7.5");
  sweepBudgets(m, "several families");
}

TEST(PreparedFamilies, AnExecutorRunsItsModuleWithoutTheFamiliesItsLimitsSwitchOff) {
  auto prepared = std::make_shared<const Module>(vm::Prepare(severalFamilies()));
  Limits limits;
  limits.Prepared = vm::PrepareOptions::allOff();
  auto without = validatedExecutor(limits, nullptr, prepared);
  ASSERT_TRUE(without);
  // The executor's own module has lost its prepared code although the one passed in had it. The
  // shared module is const and is used again below, so the forms must be dropped without touching
  // it.
  EXPECT_TRUE((*without)->module().plans.preparedCode.empty());
  EXPECT_FALSE((*without)->module().plans.functionTraits.empty());  // the rest of preparation stays
  EXPECT_EQ(runOn(**without).text, "= 7.5");
  // Another executor over the same module keeps every form.
  auto with = validatedExecutor({}, nullptr, prepared);
  ASSERT_TRUE(with);
  // Comparing addresses shows that with default limits the executor runs the very module it was
  // given, not a copy or a second preparation.
  EXPECT_EQ(&(*with)->module(), prepared.get());
  // A module prepared without a family stays so through validation.
  vm::PrepareOptions one;
  one.disable(PreparedFamily::IntConstants);
  auto partly = std::make_shared<const Module>(vm::Prepare(severalFamilies(), one));
  // Replaces the allOff options set earlier, so that the limits switch off the same family the
  // module was prepared without.
  limits.Prepared = one;
  auto same = validatedExecutor(limits, nullptr, partly);
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)->module().plans.preparedCode, partly->plans.preparedCode);
  // Without this, the equality above would also hold if both sides were empty.
  EXPECT_FALSE((*same)->module().plans.preparedCode.empty());
}

TEST(PreparedFamilies, StepsReadAtOnceArePreparedInFunctionsThatDoNotLoop) {
  // Each entry runs once (no loop): the instruction whose result the next
  // reads at once carries its form there, and the run agrees every way.
  const int32_t readInt = static_cast<int32_t>(value::DynamicTag::Int);
  const int32_t readString = static_cast<int32_t>(value::DynamicTag::String);
  // The instructions below name these by index: 3 is "x", 4 is "P", 5 is the Int 5, 6 is 0, 7 is 2
  // and 8 is 7.
  const std::vector<Constant> constants = {KS("a,b,c"), KS(","), KS(""), KS("x"), KS("P"), K(5), K(0), K(2), K(7)};
  // Leaves P{:x 5} in register 5, its field boxed as a dynamic Int, and the field name "x" in
  // register 6 for RECORD_GET.
  const std::vector<Instruction> point = {I(LOAD_CONST, 1, 0, 0, 3), I(LOAD_CONST, 2, 0, 0, 5),
                                          I(BOX_DYNAMIC, 2, 2, 0, readInt), I(MAKE_RECORD, 5, 1, 1, 4),
                                          I(LOAD_CONST, 6, 0, 0, 3)};
  struct Case {
    const char* name;
    std::vector<Instruction> code;
    // Index of the first instruction of the joined steps, counted from the start of the whole
    // code.
    size_t at;
    PreparedOpcode form;
    // Null where only the agreement between the ways is checked, not a particular text.
    const char* answer;
  };
  // The prefix is five instructions long, so the first one of `rest` stands at index 5. Jump
  // targets are absolute, so a jump in `rest` would have to count the prefix too.
  auto withPoint = [&](std::vector<Instruction> rest) {
    std::vector<Instruction> code = point;
    code.insert(code.end(), rest.begin(), rest.end());
    return code;
  };
  // Several answers show that a joined form still writes the register between its steps: the
  // constant compare finds 5 against 2 false, jumps over the load of "x" and returns that false in
  // a vector. In the slice case register 3 is [5 6] and register 4 is [0 1]; the slice from 0 to 2
  // keeps both elements, and joining gives [0 1 5 6].
  const Case cases[] = {
      {"parts counted",
       {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(STRING_SPLIT, 0, 1, 2), I(LENGTH, 0, 0),
        I(RETURN, 0)},
       2, PreparedOpcode::SplitLength, "= 3"},
      {"parts by an empty separator",
       {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 2), I(STRING_SPLIT, 0, 1, 2), I(LENGTH, 0, 0),
        I(RETURN, 0)},
       2, PreparedOpcode::SplitLength, nullptr},
      {"a field unboxed", withPoint({I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 7, 7, 0, readInt), I(RETURN, 7)}), 5,
       PreparedOpcode::FieldUnbox, "= 5"},
      {"a field unboxed as another kind",
       withPoint({I(RECORD_GET, 7, 5, 6), I(UNBOX_DYNAMIC, 7, 7, 0, readString), I(RETURN, 7)}), 5,
       PreparedOpcode::FieldUnbox, nullptr},
      {"a field of no record", {I(LOAD_CONST, 1, 0, 0, 3), I(RECORD_GET, 7, 1, 1), I(UNBOX_DYNAMIC, 7, 7, 0, readInt),
                                I(RETURN, 7)},
       1, PreparedOpcode::FieldUnbox, "! t.tvn:2:1: record access expects a Record and String field"},
      // (A MAKE_VECTOR keeps them out of the direct-call loop, which runs
      // its own instructions.)
      {"a compare and its jump",
       {I(LOAD_CONST, 1, 0, 0, 5), I(LOAD_CONST, 2, 0, 0, 8), I(LESS_INT, 0, 1, 2), I(JUMP_FALSE, 0, 0, 0, 5),
        I(LOAD_CONST, 0, 0, 0, 3), I(MAKE_VECTOR, 0, 0, 0, 1), I(RETURN, 0)},
       2, PreparedOpcode::LessIntJumpFalse, "= [\"x\"]"},
      {"a constant compare and its jump",
       {I(LOAD_CONST, 1, 0, 0, 5), I(INT_BINARY_CONST, 0, 1, 6, 7), I(JUMP_FALSE, 0, 0, 0, 4),
        I(LOAD_CONST, 0, 0, 0, 3), I(MAKE_VECTOR, 0, 0, 0, 1), I(RETURN, 0)},
       1, PreparedOpcode::IntConstCompareJumpFalse, "= [false]"},
      {"a step then its jump",
       {I(LOAD_CONST, 1, 0, 0, 5), I(INT_BINARY_CONST, 0, 1, 0, 7), I(JUMP, 0, 0, 0, 4), I(LOAD_CONST, 0, 0, 0, 3),
        I(MAKE_VECTOR, 0, 0, 0, 1), I(RETURN, 0)},
       1, PreparedOpcode::IntConstThenJump, "= [7]"},
      {"a String test and its jump",
       {I(LOAD_CONST, 1, 0, 0, 3), I(LOAD_CONST, 2, 0, 0, 3), I(EQUAL_STRING, 0, 1, 2), I(JUMP_FALSE, 0, 0, 0, 5),
        I(LOAD_CONST, 0, 0, 0, 4), I(MAKE_VECTOR, 0, 0, 0, 1), I(RETURN, 0)},
       2, PreparedOpcode::EqualStringJumpFalse, "= [\"P\"]"},
      {"a String test of an Int",
       {I(LOAD_CONST, 1, 0, 0, 5), I(LOAD_CONST, 2, 0, 0, 3), I(EQUAL_STRING, 0, 1, 2), I(JUMP_FALSE, 0, 0, 0, 5),
        I(LOAD_CONST, 0, 0, 0, 4), I(MAKE_VECTOR, 0, 0, 0, 1), I(RETURN, 0)},
       2, PreparedOpcode::EqualStringJumpFalse, "! t.tvn:3:1: string equality expects two String values"},
      {"a slice joined on",
       {I(LOAD_CONST, 1, 0, 0, 5), I(LOAD_CONST, 2, 0, 0, 8), I(RANGE, 3, 1, 2), I(LOAD_CONST, 1, 0, 0, 6),
        I(LOAD_CONST, 2, 0, 0, 7), I(RANGE, 4, 1, 2), I(SLICE, 0, 3, 1, 2), I(VECTOR_CONCAT, 0, 4, 0),
        I(RETURN, 0)},
       6, PreparedOpcode::SliceConcat, "= [0 1 5 6]"},
      // A `with` of fields: its patch written into the record's slots, in
      // place where the record's register dies with the merge.
      {"a record patched by its only holder",
       withPoint({I(LOAD_CONST, 1, 0, 0, 3), I(LOAD_CONST, 2, 0, 0, 8), I(BOX_DYNAMIC, 2, 2, 0, readInt),
                  I(MAKE_DICT, 3, 1, 0, 1), I(RECORD_MERGE, 5, 5, 3), I(RETURN, 5)}),
       8, PreparedOpcode::PatchIntoRecordInPlace, "= P{:x 7}"},
      {"a record patched while still read",
       withPoint({I(LOAD_CONST, 1, 0, 0, 3), I(LOAD_CONST, 2, 0, 0, 8), I(BOX_DYNAMIC, 2, 2, 0, readInt),
                  I(MAKE_DICT, 3, 1, 0, 1), I(RECORD_MERGE, 4, 5, 3), I(MAKE_VECTOR, 0, 4, 0, 2), I(RETURN, 0)}),
       8, PreparedOpcode::PatchIntoRecord, "= [P{:x 7} P{:x 5}]"},
      {"a patch of a field the record lacks",
       withPoint({I(LOAD_CONST, 1, 0, 0, 4), I(LOAD_CONST, 2, 0, 0, 8), I(MAKE_DICT, 3, 1, 0, 1),
                  I(RECORD_MERGE, 5, 5, 3), I(RETURN, 5)}),
       7, PreparedOpcode::PatchIntoRecordInPlace, nullptr},
      {"a patch naming a field twice",
       withPoint({I(LOAD_CONST, 1, 0, 0, 3), I(LOAD_CONST, 2, 0, 0, 8), I(LOAD_CONST, 3, 0, 0, 3),
                  I(LOAD_CONST, 4, 0, 0, 7), I(MAKE_DICT, 6, 1, 0, 2), I(RECORD_MERGE, 5, 5, 6), I(RETURN, 5)}),
       9, PreparedOpcode::PatchIntoRecordInPlace, nullptr},
      {"a patch of a Dict", {I(LOAD_CONST, 1, 0, 0, 3), I(LOAD_CONST, 2, 0, 0, 8), I(MAKE_DICT, 5, 1, 0, 1),
                             I(MAKE_DICT, 3, 1, 0, 1), I(RECORD_MERGE, 5, 5, 3), I(RETURN, 5)},
       3, PreparedOpcode::PatchIntoRecordInPlace, nullptr},
  };
  for (const Case& c : cases) {
    // Eight registers cover the highest one a case uses, register 7.
    const Module m = assemble(constants, {Fn{c.code, 8}});
    const Module prepared = vm::Prepare(m);
    // Must stop the test rather than go on, since the next check indexes into the prepared code.
    ASSERT_FALSE(prepared.plans.preparedCode.empty()) << c.name;
    EXPECT_EQ(prepared.plans.preparedCode[0][c.at].Op, vm::preparedOp(c.form)) << c.name;
    const std::string text = runAllWays(m, {}, c.name).text;
    if (c.answer) {
      EXPECT_EQ(text, c.answer) << c.name;
    }
    // Some budgets run out between the two instructions that a form joins; the prepared run must
    // then stop with the same text and count as the plain one.
    sweepBudgets(m, c.name);
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
