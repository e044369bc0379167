// A float run reads a record's Float fields (RECORD_FIELD_GET) as steps,
// the record's layout and the fields' kinds tested at the run's start: a
// record laid out otherwise, a field of another kind or a register that
// holds no record make the run decline to the plain reads, which find the
// field or give their message, at the same position and count every way
// and at every budget; in a function that loops and in one that does not.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using vm::PreparedOpcode;

enum : int32_t { fzZero, fzOne, fzHalf, fzTwo, fzX, fzY, fzType, fzThree };
const std::vector<Constant> kFieldRunConstants = {K(0), K(1), KF(0.5), KF(2.0), KS("x"), KS("y"), KS("app::P"), K(3)};

constexpr uint8_t kFieldRunFloatTag = 3;

bool fieldRunFormAt(const Module& m, size_t function, size_t at, PreparedOpcode op) {
  return function < m.plans.preparedCode.size() && at < m.plans.preparedCode[function].size() &&
         m.plans.preparedCode[function][at].Op == vm::preparedOp(op);
}

// r0 acc, r1 the record, r2 the passes left: acc = (acc*acc + r.x) * r.y
// per pass, the field reads inside the run that starts at the product.
std::vector<Instruction> fieldPass() {
  return {I(MULTIPLY_FLOAT, 5, 0, 0), I(RECORD_FIELD_GET, 6, 1, PackRecordFieldRead(0, kFieldRunFloatTag), fzX),
          I(RECORD_FIELD_GET, 7, 1, PackRecordFieldRead(1, kFieldRunFloatTag), fzY), I(ADD_FLOAT, 5, 5, 6),
          I(MULTIPLY_FLOAT, 0, 5, 7)};
}

TEST(FloatRunFields, FieldReadsRunInsideTheRunAndDeclineToThePlainReads) {
  struct Case {
    const char* name;
    std::vector<Instruction> record;  // into r1
    const char* answer;
  };
  // A record P of x then y (or y then x) from r3..r6.
  auto point = [](int32_t first, int32_t firstValue, int32_t second, int32_t secondValue) {
    return std::vector<Instruction>{loadInto(3, first), loadInto(4, firstValue), loadInto(5, second),
                                    loadInto(6, secondValue), I(MAKE_RECORD, 1, 3, 2, fzType)};
  };
  const Case cases[] = {
      {"declared layout", point(fzX, fzHalf, fzY, fzTwo), "= 61.5"},
      {"laid out otherwise: declined", point(fzY, fzTwo, fzX, fzHalf), "= 61.5"},
      {"an Int field: declined", point(fzX, fzOne, fzY, fzTwo), "! t.tvn:6:2: dynamic value is not Float"},
      {"no record: declined", {loadInto(1, fzHalf)}, "! t.tvn:6:2: record access expects a Record and String field"},
  };
  for (const Case& c : cases) {
    for (bool looping : {true, false}) {
      const std::string name = std::string(c.name) + (looping ? " (loop)" : " (one pass a call)");
      std::vector<Instruction> entry = c.record;
      entry.insert(entry.end(), {loadInto(0, fzHalf), loadInto(2, fzThree)});
      std::vector<Instruction> fn;
      if (looping) {
        // The passes as the function's self tail calls.
        fn = {loadInto(3, fzZero), I(LESS_EQUAL_INT, 4, 2, 3), I(JUMP_FALSE, 4, 0, 0, 4), I(RETURN, 0)};
        std::vector<Instruction> body = fieldPass();
        fn.insert(fn.end(), body.begin(), body.end());
        fn.insert(fn.end(), {I(INT_BINARY_CONST, 2, 2, 1, fzOne), I(TAIL_CALL_DIRECT, 0, 3, 0, 1)});
        entry.insert(entry.end(), {I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)});
      } else {
        // One pass a call, three calls from the entry.
        fn = {I(RETURN, 0), I(RETURN, 0), I(RETURN, 0), I(RETURN, 0)};
        std::vector<Instruction> body = fieldPass();
        fn.insert(fn.end(), body.begin(), body.end());
        fn.push_back(I(RETURN, 0));
        fn[0] = I(JUMP, 0, 0, 0, 4);
        for (int k = 0; k < 3; ++k) entry.push_back(I(CALL_DIRECT, 0, 0, 3, 1));
        entry.push_back(I(RETURN, 0));
      }
      Module m = assemble(kFieldRunConstants, {Fn{entry, 8}, Fn{fn, 8, 3}});
      const Module prepared = vm::Prepare(m);
      EXPECT_TRUE(fieldRunFormAt(prepared, 1, 4, PreparedOpcode::FloatRun)) << name;
      // Both reads are steps of its plan, beside one test of each field.
      int steps = 0, tests = 0;
      for (const Instruction& in : prepared.plans.preparedCode[1]) {
        steps += in.Op == vm::preparedOp(PreparedOpcode::FloatRunField);
        tests += in.Op == vm::preparedOp(PreparedOpcode::FloatRunTestField);
      }
      EXPECT_EQ(steps, 2) << name;
      EXPECT_EQ(tests, 2) << name;
      EXPECT_EQ(runAllWays(m, {}, name).text, c.answer) << name;
      sweepBudgets(m, name);
    }
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
