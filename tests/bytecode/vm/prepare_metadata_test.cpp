// What preparation derives for vector literals and Result tags, and when
// the executor may still trust it.
#include <gtest/gtest.h>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "value/display.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// Checks the plans vm::Prepare stores in a module, using small assembled programs and constant
// pools. One part reads back the static vector literals and compares a prepared run with a plain
// one, another reads the positions kept for the Result tags. The last changes a prepared module
// without preparing it again and asks the two currency checks whether its plans still hold.
Instruction loadPrepared(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

// The offsets of one function's static literals, and their text.
std::vector<std::string> literalsOf(const Module& m) {
  std::vector<std::string> out;
  if (m.plans.staticVectors.empty()) return out;
  for (const staticVectorLiteral& lit : m.plans.staticVectors[0])
    out.push_back(std::to_string(lit.instruction) + " " + value::Display(lit.vector));
  return out;
}

TEST(PreparedLiterals, OnlyWhereNoJumpLandsAfterTheFirstLoad) {
  struct Case {
    const char* name;
    std::vector<Instruction> code;
    std::vector<std::string> literals;
  };
  // r1..r3 = 1, "a", 2.5 and a vector of them at 3; r9 is a false Bool.
  auto three = [](int32_t jumpTarget) {
    std::vector<Instruction> code = {loadPrepared(1, 0), loadPrepared(2, 1), loadPrepared(3, 2), I(MAKE_VECTOR, 0, 1, 0, 3), loadPrepared(9, 3)};
    // A negative target leaves the jump out. Otherwise the false r9 takes it: a target of 1 would
    // reach the vector again without passing the load of r1, while 0 repeats all three loads.
    if (jumpTarget >= 0) code.push_back(I(JUMP_FALSE, 9, 0, 0, jumpTarget));
    code.push_back(I(RETURN, 0));
    return code;
  };
  std::vector<Case> cases = {
      {"no jump", three(-1), {"3 [1 \"a\" 2.5]"}},
      {"a jump onto the first load", three(0), {"3 [1 \"a\" 2.5]"}},
      {"a jump onto the second load", three(1), {}},
      {"a jump onto the vector", three(3), {}},
      {"a load into the wrong register",
       {loadPrepared(1, 0), loadPrepared(3, 1), I(MAKE_VECTOR, 0, 1, 0, 2), I(RETURN, 0)}, {}},
      {"a view element list", {loadPrepared(1, 0), I(MAKE_VECTOR, 0, 1, 1, 1), I(RETURN, 0)}, {}},
      {"an empty vector", {I(MAKE_VECTOR, 0, 1, 0, 0), I(RETURN, 0)}, {}},
      {"more elements than instructions before", {loadPrepared(1, 0), I(MAKE_VECTOR, 0, 0, 0, 2), I(RETURN, 0)}, {}},
      {"two literals in order",
       {loadPrepared(1, 0), I(MAKE_VECTOR, 4, 1, 0, 1), loadPrepared(2, 2), I(MAKE_VECTOR, 5, 2, 0, 1), I(RETURN, 4)},
       {"1 [1]", "3 [2.5]"}},
  };
  std::vector<Constant> k = {K(1), KS("a"), KF(2.5), KB(false)};
  for (const Case& c : cases) {
    Module m = vm::Prepare(assemble(k, {{c.code, 10}}));
    EXPECT_EQ(literalsOf(m), c.literals) << c.name;
    EXPECT_TRUE(vm::preparedStaticVectorsCurrent(m)) << c.name;
    // Prepared or not, the program computes the same.
    EXPECT_EQ(run(m).text, run(assemble(k, {{c.code, 10}})).text) << c.name;
  }
}

TEST(PreparedLiterals, ALoadOfAMissingConstantGetsNoLiteral) {
  // Not a valid module; preparation must still not read past the pool.
  Module m = assemble({K(1)}, {{{loadPrepared(1, 5), I(MAKE_VECTOR, 0, 1, 0, 1), I(RETURN, 0)}}});
  // Constant 5 is asked of a pool of one, so the module is prepared but not run.
  EXPECT_TRUE(literalsOf(vm::Prepare(m)).empty());
}

TEST(PreparedMetadata, ResultTagsNameTheLastEqualConstant) {
  Module m = vm::Prepare(assemble({K(0), KS("Error"), KS("x"), KS("Ok"), KS("o"), KS("k"), K(1), KS("Ok "), KS("ok"),
                                   KS("Ok")},
                                  {{{I(RETURN, 0)}}}));
  // The plan holds the constant's index plus one: the later "Ok" is at 9, not 3, which gives 10,
  // and "Error" at 1 gives 2. "Ok " and "ok" do not match.
  EXPECT_EQ(m.plans.resultTagConstants[0], 10);
  EXPECT_EQ(m.plans.resultTagConstants[1], 2);
  Module none = vm::Prepare(assemble({KS("OK")}, {{{I(RETURN, 0)}}}));
  // Zero can mean that no constant matches, since a match at index 0 would be stored as 1. "OK"
  // differs in case and does not count.
  EXPECT_EQ(none.plans.resultTagConstants[0], 0);
  EXPECT_EQ(none.plans.resultTagConstants[1], 0);
}

TEST(PreparedMetadata, CurrencyAfterChanges) {
  // r0 = [1 2] from constants; constant 2 is used by nothing else.
  Module base = vm::Prepare(assemble({K(1), K(2), KS("s")}, {{{loadPrepared(1, 0), loadPrepared(2, 1), I(MAKE_VECTOR, 0, 1, 0, 2),
                                                                 I(RETURN, 0)}}}));
  // Without a literal to go stale, the vector column below would test nothing, so the test stops
  // here.
  ASSERT_EQ(literalsOf(base).size(), 1u);
  struct Case {
    const char* name;
    void (*change)(Module&);
    bool registersCurrent, vectorsCurrent;
  };
  // In these cases each change to the pool, even an append, ends the registers' currency. The
  // vectors' ends only when the literal's own constants or instructions change: retargeting the
  // load at 1 would make [1 1], and a count of 1 would make [1].
  std::vector<Case> cases = {
      {"unchanged", [](Module&) {}, true, true},
      {"a constant outside the literal", [](Module& m) { m.Constants[2] = KS("t"); }, false, true},
      {"a constant of the literal", [](Module& m) { m.Constants[1] = K(5); }, false, false},
      {"a constant changes kind", [](Module& m) { m.Constants[0] = KF(1); }, false, false},
      {"a load of the literal retargeted", [](Module& m) { m.Functions[0].Code[1].Imm = 0; }, true, false},
      {"the vector's count changed", [](Module& m) { m.Functions[0].Code[2].Imm = 1; }, true, false},
      {"the code shortened", [](Module& m) { m.Functions[0].Code.resize(2); }, true, false},
      {"a constant appended", [](Module& m) { m.Constants.push_back(K(3)); }, false, true},
  };
  for (const Case& c : cases) {
    // A fresh copy keeps one case's change from reaching the next.
    Module m = base;
    c.change(m);
    EXPECT_EQ(vm::preparedConstantRegistersCurrent(m), c.registersCurrent) << c.name;
    EXPECT_EQ(vm::preparedStaticVectorsCurrent(m), c.vectorsCurrent) << c.name;
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
