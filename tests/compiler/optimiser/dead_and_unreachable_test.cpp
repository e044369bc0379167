// Removal of unreachable and of dead instructions, with jumps retargeted
// and locations kept in step.
#include <gtest/gtest.h>

#include "compiler/optimiser/optimiser_fixtures.h"

namespace tavrine::compiler::testing {
// A named namespace: the register-kind shorthands below would clash with
// other test files' names when test files are compiled in one batch.
namespace dead_and_unreachable {

constexpr valueKind Int = valueKind::Int, Bool = valueKind::Bool, Any = valueKind::Any, Float = valueKind::Float;

std::vector<uint32_t> lines(const bytecode::Function& f) {
  std::vector<uint32_t> out;
  for (const bytecode::Location& l : f.Locations) out.push_back(l.Line);
  return out;
}

typedFunctionIR unreachableRemoved(typedFunctionIR ir) {
  eliminateUnreachableTypedCode(ir);
  return ir;
}

typedFunctionIR deadRemoved(typedFunctionIR ir) {
  eliminateDeadTypedCode(ir);
  return ir;
}

TEST(UnreachableCode, RemovedWithJumpsRetargeted) {
  // 0 jumps over 1 and 2 (dead after the RETURN at 1) to 3; 4 is reachable.
  typedFunctionIR ir = typed({I(JUMP_FALSE, 0, 0, 0, 4), I(RETURN, 0), I(LOAD_CONST, 1), I(LOAD_CONST, 2),
                              I(JUMP_FALSE, 0, 0, 0, 6), I(RETURN, 0), I(RETURN, 1)},
                             {Bool, Int, Int}, 1);
  typedFunctionIR out = unreachableRemoved(ir);
  EXPECT_EQ(out.function.Code, (std::vector<Instruction>{I(JUMP_FALSE, 0, 0, 0, 2), I(RETURN, 0),
                                                         I(JUMP_FALSE, 0, 0, 0, 4), I(RETURN, 0), I(RETURN, 1)}));
  EXPECT_EQ(lines(out.function), (std::vector<uint32_t>{1, 2, 5, 6, 7}));
}

TEST(UnreachableCode, JumpsToTheNextInstructionGo) {
  typedFunctionIR ir = typed({I(JUMP_FALSE, 0, 0, 0, 2), I(JUMP, 0, 0, 0, 2), I(RETURN, 0)}, {Bool}, 1);
  typedFunctionIR out = unreachableRemoved(ir);
  EXPECT_EQ(out.function.Code, (std::vector<Instruction>{I(JUMP_FALSE, 0, 0, 0, 1), I(RETURN, 0)}));
}

TEST(UnreachableCode, DeclinedShapes) {
  // A reachable conditional jump in the last place, a reachable jump
  // outside the code: unchanged. An unreachable one just goes.
  typedFunctionIR last = typed({I(RETURN, 0), I(LOAD_CONST, 1), I(JUMP, 0, 0, 0, 3), I(JUMP_FALSE, 0, 0, 0, 0)}, {Bool, Int});
  last.function.Code[0] = I(JUMP, 0, 0, 0, 2);
  EXPECT_EQ(unreachableRemoved(last).function, last.function);
  typedFunctionIR outside = typed({I(JUMP, 0, 0, 0, -1), I(RETURN, 0)}, {Bool});
  EXPECT_EQ(unreachableRemoved(outside).function, outside.function);
  typedFunctionIR skipped = typed({I(RETURN, 0), I(JUMP, 0, 0, 0, -1)}, {Bool});
  EXPECT_EQ(unreachableRemoved(skipped).function.Code, (std::vector<Instruction>{I(RETURN, 0)}));
}

TEST(UnreachableCode, LocationsStayAbsentOrInStep) {
  typedFunctionIR bare = typed({I(RETURN, 0), I(LOAD_CONST, 1)}, {Int, Int});
  bare.function.Locations.clear();
  typedFunctionIR out = unreachableRemoved(bare);
  EXPECT_EQ(out.function.Code.size(), 1u);
  EXPECT_TRUE(out.function.Locations.empty());
}

TEST(DeadCode, UnreadResultsOfSafeInstructionsGo) {
  // r1 is loaded and never read; r2 is loaded, moved to r3 and never read
  // again: all three go in one sweep. r0 is returned and stays.
  typedFunctionIR ir = typed({I(LOAD_CONST, 1), I(LOAD_CONST, 2), I(MOVE, 3, 2), I(LOAD_CONST, 0), I(RETURN, 0)},
                             {Int, Int, Int, Int});
  typedFunctionIR out = deadRemoved(ir);
  EXPECT_EQ(out.function.Code, (std::vector<Instruction>{I(LOAD_CONST, 0), I(RETURN, 0)}));
  EXPECT_EQ(lines(out.function), (std::vector<uint32_t>{4, 5}));
}

TEST(DeadCode, WhatMayFailStays) {
  struct stayCase {
    const char* name;
    Instruction in;
    std::vector<valueKind> kinds;  // r0 returned, r1 the unread result, r2 and r3 operands
    bool removed;
  };
  const stayCase cases[] = {
      {"Int comparison", I(EQUAL_INT, 1, 2, 3), {Int, Bool, Int, Int}, true},
      {"dynamic comparison", I(EQUAL_INT, 1, 2, 3), {Int, Bool, Any, Any}, false},
      {"comparison into a dynamic register", I(LESS_INT, 1, 2, 3), {Int, Any, Int, Int}, false},
      {"addition", I(ADD_INT, 1, 2, 3), {Int, Int, Int, Int}, false},
      {"call", I(CALL, 1, 2, 3, 0), {Int, Int, Any, Int}, false},
      {"nil test", I(IS_NIL, 1, 2), {Int, Bool, Any, Int}, true},
      {"negation", I(NOT_BOOL, 1, 2), {Int, Bool, Bool, Int}, true},
      {"negation of a dynamic value", I(NOT_BOOL, 1, 2), {Int, Bool, Any, Int}, false},
      {"Float comparison", I(LESS_EQUAL_FLOAT, 1, 2, 3), {Int, Bool, Float, Float}, true},
      {"Int to Float", I(INT_TO_FLOAT, 1, 2), {Int, Float, Int, Int}, true},
      {"mixed comparison", I(COMPARE_INT_FLOAT, 1, 2, 3), {Int, Bool, Int, Float}, true},
      {"mixed comparison, swapped kinds", I(COMPARE_FLOAT_INT, 1, 2, 3), {Int, Bool, Int, Float}, false},
      {"boxing", I(BOX_DYNAMIC, 1, 2, 0, 2), {Int, Any, Int, Int}, false},
  };
  for (const stayCase& c : cases) {
    typedFunctionIR ir = typed({c.in, I(RETURN, 0)}, c.kinds);
    EXPECT_EQ(deadRemoved(ir).function.Code.size(), c.removed ? 1u : 2u) << c.name;
  }
}

TEST(DeadCode, ReadsEarlierInALoopKeepAWrite) {
  // The MOVE into r1 is read only at the loop's top.
  typedFunctionIR ir = typed({I(ADD_INT, 2, 1, 1), I(MOVE, 1, 0), I(JUMP_FALSE, 3, 0, 0, 0), I(RETURN, 2)},
                             {Int, Int, Int, Bool}, 1);
  EXPECT_EQ(deadRemoved(ir).function, ir.function);
}

TEST(DeadCode, DeclinesWithAJumpOutsideTheCode) {
  typedFunctionIR ir = typed({I(LOAD_CONST, 1), I(JUMP_FALSE, 0, 0, 0, 4), I(RETURN, 0), I(RETURN, 0)}, {Bool, Int}, 1);
  EXPECT_EQ(deadRemoved(ir).function, ir.function);
}

TEST(DeadCode, NeverLeavesAJumpWithoutItsTarget) {
  // The jump's target is the last instruction, an unread load: removing it
  // would leave the jump pointing past the end.
  typedFunctionIR ir = typed({I(JUMP_FALSE, 0, 0, 0, 2), I(RETURN, 0), I(LOAD_CONST, 1)}, {Bool, Int}, 1);
  EXPECT_EQ(deadRemoved(ir).function, ir.function);
  // Nor a function without code.
  typedFunctionIR lone = typed({I(LOAD_CONST, 1)}, {Int, Int});
  EXPECT_EQ(deadRemoved(lone).function, lone.function);
}

}  // namespace dead_and_unreachable
}  // namespace tavrine::compiler::testing
