// One Int body through every site of the machine's Int evaluator: called
// directly (a frameless Int body, or the direct-call loop) and as a MAP's
// callback (the straight-line kernel). The calls must agree every way with
// the plain loop, the MAP with the callbacks in frames, value or error and
// count, and both must give the same outcome, failures included, at the
// same instruction.
#include <gtest/gtest.h>

#include <limits>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/int_collection_kernels.h"
#include "bytecode/vm/int_leaf_bodies.h"
#include "bytecode/vm/kernel_harness.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run_all_ways.h"
#include "bytecode/vm/run_state.h"
#include "value/plain.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct Body {
  const char* name;
  std::vector<Instruction> code;  // f(x) in r0, four registers
  std::vector<Constant> inputs;   // constants 0 to 2; 3 and up the body's
  InputForm form;                 // of the MAP's vector of the inputs
  bool leaf, direct;              // the sites that must take a call of it
  const char* expected;
  bool kernel = true;             // the straight-line kernel takes its MAP
};

// Constants 3 and up, which the bodies name.
std::vector<Constant> bodyConstants() { return {K(7), K(kMax / 2), K(0)}; }

std::vector<Constant> constants(const Body& b) {
  std::vector<Constant> out = b.inputs;
  for (const Constant& k : bodyConstants()) out.push_back(k);
  return out;
}

value::Value valueOf(const Constant& k) {
  return k.Kind == ConstantKind::Int ? value::Value::integer(k.Int) : value::makeString(k.String);
}

// f applied to each input by CALL_DIRECT, the results in a vector.
Module called(const Body& b) {
  std::vector<Instruction> entry;
  for (uint8_t i = 0; i < 3; ++i) {
    entry.push_back(I(LOAD_CONST, i, 0, 0, i));
    entry.push_back(I(CALL_DIRECT, i, i, 1, 1));
  }
  entry.push_back(I(MAKE_VECTOR, 3, 0, 0, 3));
  entry.push_back(I(RETURN, 3));
  return assemble(constants(b), {{entry, 4}, {b.code, 4, 1}});
}

TEST(IntSubset, OneBodyGivesThePlainOutcomeAtEverySite) {
  const std::vector<Constant> small = {K(3), K(-5), K(0)};
  constexpr InputForm kInt = InputForm::Int;
  const std::vector<Body> bodies = {
      {"sum then product", {I(ADD_INT, 1, 0, 0), I(MULTIPLY_INT, 2, 1, 0), I(RETURN, 2)}, small, kInt, true, true,
       "= [18 50 0]"},
      {"product overflowing", {I(ADD_INT, 1, 0, 0), I(MULTIPLY_INT, 2, 1, 0), I(RETURN, 2)},
       {K(3), K(kMax / 2), K(1)}, kInt, true, true, "! t.tvn:2:2: Int arithmetic overflow"},
      {"a loaded constant subtracted", {I(LOAD_CONST, 1, 0, 0, 3), I(SUBTRACT_INT, 2, 0, 1), I(RETURN, 2)}, small,
       kInt, true, true, "= [-4 -12 -7]"},
      {"a constant step overflowing", {I(INT_BINARY_CONST, 1, 0, 0, 4), I(RETURN, 1)}, {K(1), K(kMax), K(2)}, kInt,
       true, true, "! t.tvn:1:2: Int arithmetic overflow"},
      {"Number operations of Ints", {I(ADD_NUMBER, 1, 0, 0), I(SUBTRACT_NUMBER, 2, 1, 0), I(RETURN, 2)}, small, kInt,
       true, false, "= [3 -5 0]"},
      {"a comparison", {I(LESS_INT, 1, 0, 0), I(EQUAL_INT, 2, 0, 0), I(RETURN, 2)}, small, kInt, false, true,
       "= [true true true]"},
      {"a test against a constant", {I(INT_BINARY_CONST, 1, 0, 6, 3), I(RETURN, 1)}, small, kInt, false, true,
       "= [true true true]"},
      {"a remainder by a constant", {I(INT_BINARY_CONST, 1, 0, 4, 3), I(RETURN, 1)}, small, kInt, false, true,
       "= [3 -5 0]"},
      {"a division by a loaded zero", {I(LOAD_CONST, 1, 0, 0, 5), I(DIVIDE_INT, 2, 0, 1), I(RETURN, 2)}, small, kInt,
       false, false, "! t.tvn:2:2: cannot divide by zero"},
      {"a String operand", {I(ADD_INT, 1, 0, 0), I(RETURN, 1)}, {K(3), KS("s"), K(0)},
       InputForm::Generic, true, true, "! t.tvn:1:2: ADD_INT operands must be Int", false},
      {"a String operand, an Int returned", {I(ADD_INT, 1, 0, 0), I(INT_RETURN, 1, 0, 0, 5)}, {K(3), KS("s"), K(0)},
       InputForm::Generic, false, false, "! t.tvn:1:2: ADD_INT operands must be Int"},
  };
  for (const Body& b : bodies) {
    const Module call = called(b);
    const Module prepared = vm::Prepare(call);
    EXPECT_EQ(vm::intLeafBody(prepared, 1), b.leaf) << b.name;
    EXPECT_EQ(vm::directLoopFunction(prepared, 1), b.direct) << b.name;
    EXPECT_EQ(runAllWays(call, {}, b.name).text, b.expected) << b.name;
    KernelProgram p;
    p.constants = constants(b);
    p.functions = {singleCollectionEntry(MAP), Fn{b.code, 4, 1}};
    for (const Constant& k : b.inputs) p.elements.push_back(valueOf(k));
    p.form = b.form;
    const KernelRun run = runBothWays(p);
    EXPECT_EQ(run.plain.text, b.expected) << b.name;
    // A RETURN of what may be no scalar is left to the frames.
    if (!b.kernel) {
      EXPECT_EQ(run.kernel.text, "declined") << b.name;
      continue;
    }
    EXPECT_TRUE(run.handled) << b.name << ": " << run.kernel.text;
    EXPECT_EQ(run.kernel.text, run.plain.text) << b.name;
    EXPECT_EQ(run.kernel.count, run.plain.count) << b.name;
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
