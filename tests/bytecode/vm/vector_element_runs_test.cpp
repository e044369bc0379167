// The paths a merge step takes through vector elements: a VECTOR_GET
// with the VECTOR_GET or the VECTOR_APPEND right after it, and an Int
// vector's SLICE made in the loop. Every program gives the same value or
// error and instruction count plain, prepared and with the fast paths off,
// at every budget, whether a path runs or declines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_all_ways.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

const std::vector<Constant> kElements = {K(0),      K(1),     K(5),     K(6),  K(7), KS("x"), KS("y"),
                                         KS("z"),   KF(1.5),  K(-1),    KF(2.5), KB(true), KB(false)};
namespace ek {
enum : int32_t { Zero, One, Five, Six, Seven, X, Y, Z, Float, MinusOne, OtherFloat, True, False };
}

Instruction load(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

// A vector of the constants `ks` into register `into` (r10 and up hold the
// elements on the way).
std::vector<Instruction> vectorOf(uint8_t into, const std::vector<int32_t>& ks) {
  std::vector<Instruction> code;
  for (size_t i = 0; i < ks.size(); ++i) code.push_back(load(static_cast<uint8_t>(10 + i), ks[i]));
  code.push_back(I(MAKE_VECTOR, into, 10, 0, static_cast<int32_t>(ks.size())));
  return code;
}

TEST(VectorElementRuns, PairsAndAppendsOfElements) {
  // f(a, b, i, out) appends b[i] and then a[i] to out for each i below the
  // length of a, and answers [out, held]. The VECTOR_GETs of a[i] and b[i]
  // make a pair; the second is also followed by the append of what it
  // read. With `hold`, register 9 keeps out as it was before each pass, so
  // that no append may change out in place.
  struct Case {
    const char* name;
    std::vector<int32_t> a, b;
    bool outIsVector;
    bool hold;
    const char* answer;
  };
  using namespace ek;
  const Case cases[] = {
      {"Int vectors", {Five, Six, Seven}, {Seven, Six, Five}, true, false, "= [[7 5 6 6 5 7] nil]"},
      {"out held at every pass", {Five, Six, Seven}, {Seven, Six, Five}, true, true,
       "= [[7 5 6 6 5 7] [7 5 6 6]]"},
      {"Strings", {X, Y, Z}, {Z, Y, X}, true, false, "= [[\"z\" \"x\" \"y\" \"y\" \"x\" \"z\"] nil]"},
      {"Ints and Strings mixed", {Five, X, Seven}, {Y, Six, Z}, true, true,
       "= [[\"y\" 5 6 \"x\" \"z\" 7] [\"y\" 5 6 \"x\"]]"},
      {"Floats", {Float, Five}, {Six, Float}, true, false, "= [[6 1.5 1.5 5] nil]"},
      // Typed storages the loop's read leaves to the general instruction:
      // a declined read is a read (it once replaced an element instead).
      {"Float vectors", {Float, OtherFloat}, {OtherFloat, Float}, true, false, "= [[2.5 1.5 1.5 2.5] nil]"},
      {"Float vectors, held", {Float, OtherFloat}, {OtherFloat, Float}, true, true,
       "= [[2.5 1.5 1.5 2.5] [2.5 1.5]]"},
      {"Bool vectors", {True, False}, {False, True}, true, false, "= [[false true true false] nil]"},
      // The second of the pair out of range: its own message, at its own place.
      {"b shorter", {Five, Six, Seven}, {Seven, Six}, true, false, "! t.tvn:5:2: Vector index is out of range"},
      {"b shorter, held", {Five, Six, Seven}, {Seven}, true, true, "! t.tvn:6:2: Vector index is out of range"},
      // The append's own message when out is no vector.
      {"out an Int", {Five, Six}, {Seven, Six}, false, false, "! t.tvn:6:2: append expects a Vector and a value"},
  };
  for (const Case& c : cases) {
    const uint8_t h = c.hold ? 1 : 0;
    std::vector<Instruction> loop = {I(LENGTH, 4, 0), I(LESS_INT, 5, 2, 4),
                                     I(JUMP_FALSE, 5, 0, 0, static_cast<int32_t>(9 + h))};
    if (c.hold) loop.push_back(I(MOVE, 9, 3));
    loop.insert(loop.end(), {I(VECTOR_GET, 6, 0, 2), I(VECTOR_GET, 7, 1, 2), I(VECTOR_APPEND, 3, 3, 7),
                             I(VECTOR_APPEND, 3, 3, 6), I(INT_BINARY_CONST, 2, 2, 0, One), I(JUMP, 0, 0, 0, 0),
                             I(MOVE, 8, 3), I(MAKE_VECTOR, 8, 8, 0, 2), I(RETURN, 8)});
    std::vector<Instruction> entry = vectorOf(0, c.a);
    for (const Instruction& in : vectorOf(1, c.b)) entry.push_back(in);
    entry.push_back(load(2, Zero));
    if (c.outIsVector) entry.push_back(I(MAKE_VECTOR, 3, 0, 0, 0));
    else entry.push_back(load(3, Zero));
    entry.insert(entry.end(), {I(CALL_DIRECT, 0, 0, 4, 1), I(RETURN, 0)});
    Module m = assemble(kElements, {Fn{entry, 16}, Fn{loop, 10, 4}});
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

TEST(VectorElementRuns, IntVectorSlicesAndTheirBounds) {
  // SLICE of [5 6 7 5 6] (or another source) from `start` to `end`, and
  // the source, to see that it is left as it was: [slice source].
  struct Case {
    const char* name;
    std::vector<int32_t> source;
    int32_t start, end;
    const char* answer;
  };
  using namespace ek;
  const std::vector<int32_t> ints = {Five, Six, Seven, Five, Six};
  const Case cases[] = {
      {"a long range: shared", ints, One, Five, "= [[6 7 5 6] [5 6 7 5 6]]"},
      {"past the end: cut", ints, Six, Seven, "= [[] [5 6 7 5 6]]"},
      {"a short range: copied", ints, Zero, One, "= [[5] [5 6 7 5 6]]"},
      {"an empty range", ints, One, One, "= [[] [5 6 7 5 6]]"},
      {"the whole vector", ints, Zero, Five, "= [[5 6 7 5 6] [5 6 7 5 6]]"},
      {"end before start", ints, Six, Five,
       "! t.tvn:2:2: slice bounds must be non-negative Int values with end after start"},
      {"a negative start", ints, MinusOne, One,
       "! t.tvn:2:2: slice bounds must be non-negative Int values with end after start"},
      {"a Float bound", ints, Zero, Float,
       "! t.tvn:2:2: slice bounds must be non-negative Int values with end after start"},
      {"a vector of Strings", {X, Y, Z}, One, Seven, "= [[\"y\" \"z\"] [\"x\" \"y\" \"z\"]]"},
  };
  for (const Case& c : cases) {
    // The vector is made by the caller, so that the slice stands at 1.
    std::vector<Instruction> slicer = {load(5, Zero), I(SLICE, 3, 0, 1, 2), I(MOVE, 4, 0), I(MAKE_VECTOR, 3, 3, 0, 2),
                                       I(RETURN, 3)};
    std::vector<Instruction> caller = vectorOf(0, c.source);
    caller.insert(caller.end(), {load(1, c.start), load(2, c.end), I(CALL_DIRECT, 0, 0, 3, 1), I(RETURN, 0)});
    Module m = assemble(kElements, {Fn{caller, 16}, Fn{slicer, 6, 3}});
    EXPECT_EQ(runAllWays(m, {}, c.name).text, c.answer) << c.name;
    sweepBudgets(m, c.name);
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
