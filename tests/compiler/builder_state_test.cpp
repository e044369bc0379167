// The builder's register bookkeeping and the builder pool.
#include <gtest/gtest.h>

#include "compiler/program_compiler.h"

namespace tavrine::compiler {
namespace {

// Drives a functionBuilder directly, without lowering any source, and checks its register tables,
// emitted moves and error texts. Builders are borrowed from a programCompiler, which keeps
// released ones for reuse, so several tests check that nothing from an earlier use survives. The
// helper makes an empty span at one point, whose line and column the error and location checks
// read back.
phase0::Span at(int32_t line, int32_t column) { return phase0::Span{{0, line, column}, {0, line, column}}; }

TEST(BuilderState, RegistersStartAtTwentyFourAndGrowOneByOne) {
  programCompiler program;
  functionBuilder* b = program.transientBuilder();
  EXPECT_EQ(b->registerKinds.size(), 24u);
  EXPECT_EQ(b->nextRegister, 0);
  // The 25th allocation is the first beyond the initial 24 entries and must add exactly one, not a
  // larger step.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(b->allocateRegister(at(1, 1)));
  EXPECT_EQ(b->registerKinds.size(), 25u);
  EXPECT_EQ(b->registerTypes.size(), 25u);
  // The kind, type and template tables are indexed by the same register number, so they have to
  // grow together.
  EXPECT_EQ(b->registerTemplates.size(), 25u);
}

TEST(BuilderState, TheTwoHundredFiftySeventhRegisterIsRefusedAtTheSpan) {
  programCompiler program;
  program.path = "lib/util.tvn";
  functionBuilder* b = program.transientBuilder();
  // Registers 0 to 255 use up the whole limit of 256, so the next request must fail.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(b->allocateRegister(at(1, 1)));
  // Column 0 is reported as column 1. It is raised to the minimum, not shifted, since other
  // positions such as 9:2 are printed unchanged.
  auto r = b->allocateRegister(at(3, 0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "lib/util.tvn:3:1: function requires more than 256 registers");
}

// A detail replaces path, position and message together: after it is set, nothing of
// "lib/util.tvn", 3:7 or "boom" is left in the text.
TEST(BuilderState, ErrorTextsWithAndWithoutPathAndWithDetail) {
  Error e;
  e.Line = 3;
  e.Column = 7;
  e.Message = "boom";
  EXPECT_EQ(e.text(), "3:7: boom");
  e.Path = "lib/util.tvn";
  EXPECT_EQ(e.text(), "lib/util.tvn:3:7: boom");
  auto d = std::make_shared<phase0::Diagnostic>();
  d->path = "other.tvn";
  d->message = "from the detail";
  d->primary = at(9, 2);
  e.Detail = d;
  EXPECT_EQ(e.text(), "other.tvn:9:2: from the detail");
}

TEST(BuilderState, AReleasedBuilderComesBackEmptyWithTheEntryPath) {
  programCompiler program;
  program.path = "main.tvn";
  functionBuilder* b = program.transientBuilder();
  // The path is changed away from the program's, so that the check after reuse can tell a reset
  // from a value that was never touched.
  b->sourcePath = "lib.tvn";
  ASSERT_TRUE(b->allocateRegister(at(1, 1)));
  b->setKind(0, valueKind::Int);
  b->rememberBinding("x", 0);
  b->registerDynamic.set(0, true);
  b->emit(bytecode::Opcode::RETURN, 0, 0, 0, 0, at(1, 1));
  program.releaseTransientBuilder(b);
  functionBuilder* again = program.transientBuilder();
  // The same pointer proves that the builder was reused. Without this the checks below could pass
  // on a newly made builder.
  EXPECT_EQ(again, b);
  EXPECT_EQ(again->sourcePath, "main.tvn");
  EXPECT_EQ(again->nextRegister, 0);
  EXPECT_TRUE(again->code.empty());
  EXPECT_TRUE(again->bindings.empty());
  EXPECT_EQ(again->kindOf(0), valueKind::Untyped);
  EXPECT_FALSE(again->registerDynamic.has(0));
  EXPECT_EQ(again->registerKinds.size(), 24u);
}

TEST(BuilderState, TheInferenceBuilderNeverComesFromOrGoesToThePool) {
  programCompiler program;
  functionBuilder* pooled = program.transientBuilder();
  // The pool now holds a free builder, which the inference request below could take but must not.
  program.releaseTransientBuilder(pooled);
  functionBuilder* inference = program.builderForInference();
  EXPECT_NE(inference, pooled);
  program.releaseTransientBuilder(inference);  // refused: it is not a pooled builder
  EXPECT_EQ(program.transientBuilder(), pooled);
  // The pool is empty again at this point, so this request would receive the inference builder if
  // the refused release had stored it.
  EXPECT_NE(program.transientBuilder(), inference);
  EXPECT_EQ(program.builderForInference(), inference);
}

TEST(BuilderState, FlagsClearFromAnyRegister) {
  registerFlags f;
  for (int r : {0, 5, 63, 64, 100, 255}) f.set(r, true);
  // The start may be one past the last register, 255; nothing is cleared then.
  f.clearFrom(256);
  EXPECT_TRUE(f.has(255));
  f.clearFrom(64);
  EXPECT_TRUE(f.has(63));
  EXPECT_FALSE(f.has(64));
  EXPECT_FALSE(f.has(100));
  f.clearFrom(5);
  EXPECT_TRUE(f.has(0));
  EXPECT_FALSE(f.has(5));
  f.clearFrom(0);
  EXPECT_FALSE(f.has(0));
}

// Registers 9 to 11 get the same metadata and clearing starts at 10, so 9 shows that the bound is
// exact and 10 and 11 show that each table is covered.
TEST(BuilderState, ClearingMetadataForgetsOnlyTheRegistersFromTheFirstOn) {
  programCompiler program;
  functionBuilder* b = program.transientBuilder();
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(b->allocateRegister(at(1, 1)));
  for (Reg r : {Reg(9), Reg(10), Reg(11)}) {
    b->setKind(r, valueKind::Record);
    b->rememberRegisterRecord(r, "main.tvn::Point");
    b->rememberRegisterType(r, "main.tvn::Point");
    b->rememberRegisterTemplate(r, "$0");
    b->registerMixed.set(r, true);
    b->setRegisterTask(r, functionSymbol{});
  }
  b->clearRegisterMetadataFrom(10);
  EXPECT_EQ(b->kindOf(9), valueKind::Record);
  EXPECT_EQ(b->recordOf(9), "main.tvn::Point");
  EXPECT_TRUE(b->registerMixed.has(9));
  for (Reg r : {Reg(10), Reg(11)}) {
    EXPECT_EQ(b->kindOf(r), valueKind::Untyped);
    EXPECT_EQ(b->recordOf(r), "");
    EXPECT_EQ(b->typeOf(r), "");
    EXPECT_EQ(b->templateOf(r), "");
    EXPECT_FALSE(b->registerMixed.has(r));
    EXPECT_FALSE(b->registerTasks.contains(r));
  }
}

TEST(BuilderState, CopyingAWindowMovesEachSourceIntoAFreshRegister) {
  programCompiler program;
  functionBuilder* b = program.transientBuilder();
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(b->allocateRegister(at(1, 1)));
  b->setKind(3, valueKind::Int);
  b->setKind(7, valueKind::String);
  b->rememberRegisterType(7, "String");
  // Register 3 appears twice and still gets two targets: the sources 3, 3, 7 go to 8, 9, 10. The
  // targets must be consecutive because callers pass a window by its first register only.
  std::vector<Reg> sources = {3, 3, 7};
  auto first = b->copyRegisterWindow(sources, at(2, 4));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 8);
  ASSERT_EQ(b->code.size(), 3u);
  EXPECT_EQ(b->code[0], (bytecode::Instruction{bytecode::Opcode::MOVE, 8, 3, 0, 0}));
  EXPECT_EQ(b->code[2], (bytecode::Instruction{bytecode::Opcode::MOVE, 10, 7, 0, 0}));
  // The moves carry the span given to the copy, not that of the source registers.
  EXPECT_EQ(b->locations[1], (bytecode::Location{2, 4}));
  // Kind and type text travel with the value, so the window can be type-checked like its sources.
  EXPECT_EQ(b->kindOf(9), valueKind::Int);
  EXPECT_EQ(b->typeOf(10), "String");
}

}  // namespace
}  // namespace tavrine::compiler
