// Finishing a builder into a module function: the capture prologue, jump
// targets, the hand-over of long instruction lists, run-time types.
#include <gtest/gtest.h>

#include "control_fixture.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler::testing {
namespace {

using bytecode::Opcode;

// Both ends of the span are the same point, so a test has just one line and column to look for in
// the finished function's Locations.
phase0::Span finishAt(int32_t line, int32_t column) { return phase0::Span{{0, line, column}, {0, line, column}}; }

// Two captures put two LOAD_CAPTURE instructions in front, so the five emitted ones move from
// indexes 0-4 to 2-6. Jump targets are absolute indexes and must grow by the same two: the
// JUMP_FALSE aimed at 3, the MOVE, has to end up at 5, where the MOVE now stands.
TEST(FunctionFinish, CapturesLoadFirstAndEveryJumpMovesPastThem) {
  programCompiler program;
  program.options.optimise = false;
  functionBuilder* b = program.transientBuilder();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(b->allocateRegister(finishAt(1, 1)));
  // The three lists run in parallel: entry i gives the register that capture i is loaded into and
  // the position its load reports. The load itself carries the capture's index, 0 or 1, in Imm;
  // the sources 5 and 6 do not appear in this function's code.
  b->captureSources = {5, 6};
  b->captureRegisters = {2, 3};
  b->captureSpans = {finishAt(4, 7), finishAt(0, 0)};
  b->emit(Opcode::JUMP_FALSE, 0, 0, 0, 3, finishAt(2, 3));
  b->emit(Opcode::JUMP, 0, 0, 0, 4, finishAt(2, 3));
  b->emit(Opcode::INT_COMPARE_JUMP_FALSE, 0, 1, 0, 1, finishAt(2, 3));
  b->emit(Opcode::MOVE, 1, 2, 0, 2, finishAt(2, 3));
  b->emit(Opcode::RETURN, 1, 0, 0, 0, finishAt(3, 3));
  bytecode::Function f = b->function("$lambda.1", 1, 1, 1);
  ASSERT_EQ(f.Code.size(), 7u);
  EXPECT_EQ(f.Code[0], (bytecode::Instruction{Opcode::LOAD_CAPTURE, 2, 0, 0, 0}));
  EXPECT_EQ(f.Code[1], (bytecode::Instruction{Opcode::LOAD_CAPTURE, 3, 0, 0, 1}));
  EXPECT_EQ(f.Code[2].Imm, 5);
  EXPECT_EQ(f.Code[3].Imm, 6);
  EXPECT_EQ(f.Code[4].Imm, 3);
  EXPECT_EQ(f.Code[5].Imm, 2) << "an immediate of anything but a jump stays";
  ASSERT_EQ(f.Locations.size(), 7u);
  EXPECT_EQ(f.Locations[0], (bytecode::Location{4, 7}));
  EXPECT_EQ(f.Locations[1], (bytecode::Location{1, 1})) << "positions below 1 are raised";
  EXPECT_EQ(f.Locations[6], (bytecode::Location{3, 3}));
  EXPECT_EQ(f.Name, "$lambda.1");
  EXPECT_EQ(f.Parameters, 1);
  EXPECT_EQ(f.Registers, 4);
  program.releaseTransientBuilder(b);
}

TEST(FunctionFinish, ALongListWithoutCapturesIsHandedOverAndAShortOneCopied) {
  programCompiler program;
  program.options.optimise = false;
  functionBuilder* b = program.transientBuilder();
  ASSERT_TRUE(b->allocateRegister(finishAt(1, 1)));
  for (int i = 0; i < 20; ++i) b->emit(Opcode::MOVE, 0, 0, 0, 0, finishAt(1, 1));
  // The address must be read before finishing, which empties the builder's list. Finding it again
  // in f.Code shows that the storage itself changed hands, since a copy would live elsewhere.
  const bytecode::Instruction* storage = b->code.data();
  bytecode::Function f = b->function("f", 1, 1, 0);
  EXPECT_EQ(f.Code.data(), storage);
  EXPECT_EQ(f.Code.size(), 20u);
  EXPECT_TRUE(b->code.empty());
  EXPECT_GE(b->code.capacity(), 16u) << "the builder keeps storage for its next function";
  program.releaseTransientBuilder(b);

  functionBuilder* small = program.transientBuilder();
  ASSERT_TRUE(small->allocateRegister(finishAt(1, 1)));
  small->emit(Opcode::RETURN, 0, 0, 0, 0, finishAt(1, 1));
  const bytecode::Instruction* inline_ = small->code.data();
  bytecode::Function g = small->function("g", 1, 2, 0);
  EXPECT_NE(g.Code.data(), inline_);
  EXPECT_EQ(g.Code.size(), 1u);
  program.releaseTransientBuilder(small);
}

TEST(FunctionFinish, TypesComeFromTheRegistersUnlessAResultTypeIsDeclared) {
  SKIP_WITHOUT_TYPES();
  programCompiler program;
  program.options.optimise = false;
  functionBuilder* b = program.transientBuilder();
  ASSERT_TRUE(b->allocateRegister(finishAt(1, 1)));
  ASSERT_TRUE(b->allocateRegister(finishAt(1, 1)));
  b->setKind(0, valueKind::Int);
  b->setKind(1, valueKind::String);
  // The operand of RETURN is register 1, so the undeclared result type follows that register's
  // kind, String. The single parameter is register 0, hence Int.
  b->emit(Opcode::RETURN, 1, 0, 0, 0, finishAt(1, 1));
  bytecode::Function anonymous = b->function("$lambda.1", 1, 1, 1);
  EXPECT_EQ(anonymous.ParameterTypes, (std::vector<std::string>{"Int"}));
  EXPECT_EQ(anonymous.ResultType, "String");
  b->resultType = "Vector<Int>";
  bytecode::Function declared = b->function("f", 1, 1, 1);
  EXPECT_EQ(declared.ResultType, "Vector<Int>");
  program.releaseTransientBuilder(b);
}

TEST(FunctionFinish, AGenericSignatureNamesAnyForItsTypeParameters) {
  bytecode::Function f;
  f.ParameterTypes = {"T", "Vector<T>", "Int", "Dict<Vector<T>>"};
  f.ResultType = "Vector<T>";
  // Erasure reaches type arguments at any depth shown here, so Dict<Vector<T>> becomes
  // Dict<Vector<Any>>, and Int is left alone. With no type parameters the function comes back
  // equal to the one given.
  bytecode::Function erased = eraseFunctionTypeParameters({"T"}, f);
  EXPECT_EQ(erased.ParameterTypes, (std::vector<std::string>{"Any", "Vector<Any>", "Int", "Dict<Vector<Any>>"}));
  EXPECT_EQ(erased.ResultType, "Vector<Any>");
  EXPECT_EQ(eraseFunctionTypeParameters({}, f), f);
}

}  // namespace
}  // namespace tavrine::compiler::testing
