// Element reads and writes that the loop answers itself (a replace in a
// vector someone else holds, one character sliced out of a text or given
// another case, a value unboxed by its tag): each program must give its
// value or error, every way it runs, and leave every other holder's
// version as it was.
#include <gtest/gtest.h>

#include "bytecode/vm/run_all_ways.h"
#include "value/dynamic_tag.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using value::DynamicTag;

// One straight-line program, run as the module's sole function. Its code has to end in a RETURN
// and keep to registers r0 to r11, since runPrograms gives the function twelve.
struct Program {
  const char* name;
  std::vector<Instruction> code;
  // The line is the failing instruction's position in code counted from 1, so inserting an
  // instruction ahead of a failing one changes the expected text. The column stays 1 because the
  // failure is in the module's first function.
  const char* expected;  // "= value" or "! t.tvn:line:1: message"
};

// Positions in constants(), not values: k9 is 5 and the constant there is the Int 9, while kMinus1
// is 13. The two lists must keep the same order and length, so add a new constant at the end of
// both.
enum : int32_t { k0, k1, k2, k3, k4, k9, kMinus5, kHalf, kAbc, kAccented, kLowerA, kUpperA, kDigit, kMinus1, kTrue };
std::vector<Constant> constants() {
  return {K(0),       K(1),         K(2),     K(3),     K(4),    K(9),    K(-5),    KF(0.5),
          KS("abc"), KS("héllo"), KS("a"), KS("A"), KS("1"), K(-1), KB(true)};
}

void runPrograms(const std::vector<Program>& programs) {
  for (const Program& p : programs) {
    // Each program gets a fresh module with the whole constant pool, whichever constants it loads.
    Module m = assemble(constants(), {{p.code, 12}});
    Outcome plain = runAllWays(m, Limits{}, p.name);
    // EXPECT rather than ASSERT, so one wrong answer is reported by name and the remaining
    // programs still run.
    EXPECT_EQ(plain.text, p.expected) << p.name;
  }
}

std::vector<Instruction> with(std::vector<Instruction> head, std::vector<Instruction> tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// r3 = [0 1 2 3] (a range), then r3 made an Int vector of its own by a
// replace of element 0 by 9: [9 1 2 3].
std::vector<Instruction> ownInts() {
  // The range excludes its end, so 0 to 4 gives four elements. r4 and r5 are left holding 0 and 9,
  // and a tail that needs other values there must write them first.
  return {loadInto(1, k0), loadInto(2, k4), I(RANGE, 3, 1, 2), loadInto(4, k0), loadInto(5, k9),
          I(VECTOR_REPLACE, 3, 3, 4, 5)};
}
// r3 = [0.5 0.5 0.5].
std::vector<Instruction> ownFloats() {
  // MAKE_VECTOR gathers the three registers from r6 into r3. r6 to r8 keep their 0.5 afterwards.
  return {loadInto(6, kHalf), loadInto(7, kHalf), loadInto(8, kHalf), I(MAKE_VECTOR, 3, 6, 0, 3)};
}

// The successful cases gather neighbouring registers with a last MAKE_VECTOR, so one answer shows
// the old holders beside the new vector. In the first, r3 to r6 give the untouched range, index 1,
// value -5 and the replaced copy. The Float case converts 4 with CONVERT_FLOAT first, so the new
// element is a Float like the others; it prints as 4. Index 4 of four elements, index -1 and index
// 0.5 fail with the same message.
TEST(ElementUpdates, ReplaceInAVectorSomeoneElseHolds) {
  runPrograms({
      {"a range replaced keeps the range",
       {loadInto(1, k0), loadInto(2, k4), I(RANGE, 3, 1, 2), loadInto(4, k1), loadInto(5, kMinus5),
        I(VECTOR_REPLACE, 6, 3, 4, 5), I(MAKE_VECTOR, 0, 3, 0, 4), I(RETURN, 0)},
       "= [[0 1 2 3] 1 -5 [0 -5 2 3]]"},
      // r4 holds r3's vector too: the copy is written, then updated in
      // place by its one holder; r3 and r4 still read the old version.
      {"an Int vector held twice",
       with(ownInts(), {I(MOVE, 4, 3), loadInto(5, k3), loadInto(6, kMinus5), I(VECTOR_REPLACE, 7, 4, 5, 6),
                        loadInto(5, k1), I(VECTOR_REPLACE, 7, 7, 5, 6), I(MAKE_VECTOR, 0, 3, 0, 5), I(RETURN, 0)}),
       "= [[9 1 2 3] [9 1 2 3] 1 -5 [9 -5 2 -5]]"},
      {"into the register that held it",
       with(ownInts(), {I(MOVE, 4, 3), loadInto(5, k2), I(VECTOR_REPLACE, 4, 4, 5, 5), I(MAKE_VECTOR, 0, 3, 0, 2),
                        I(RETURN, 0)}),
       "= [[9 1 2 3] [9 1 2 3]]"},
      {"a Float vector held twice",
       with(ownFloats(), {I(MOVE, 4, 3), loadInto(5, k2), loadInto(6, k4), I(CONVERT_FLOAT, 6, 6),
                          I(VECTOR_REPLACE, 7, 4, 5, 6), I(MAKE_VECTOR, 0, 3, 0, 5), I(RETURN, 0)}),
       "= [[0.5 0.5 0.5] [0.5 0.5 0.5] 2 4 [0.5 0.5 4]]"},
      {"an element of another kind makes a generic copy",
       with(ownInts(), {I(MOVE, 4, 3), loadInto(5, k0), loadInto(6, kHalf), I(VECTOR_REPLACE, 7, 4, 5, 6),
                        I(MAKE_VECTOR, 0, 3, 0, 5), I(RETURN, 0)}),
       "= [[9 1 2 3] [9 1 2 3] 0 0.5 [0.5 1 2 3]]"},
      {"an index past the end",
       with(ownInts(), {I(MOVE, 4, 3), loadInto(5, k4), I(VECTOR_REPLACE, 7, 4, 5, 5), I(RETURN, 7)}),
       "! t.tvn:9:1: Vector index is out of range"},
      {"a negative index",
       with(ownInts(), {I(MOVE, 4, 3), loadInto(5, kMinus1), I(VECTOR_REPLACE, 7, 4, 5, 5), I(RETURN, 7)}),
       "! t.tvn:9:1: Vector index is out of range"},
      {"a Float index",
       with(ownFloats(), {I(MOVE, 4, 3), loadInto(5, kHalf), I(VECTOR_REPLACE, 7, 4, 5, 5), I(RETURN, 7)}),
       "! t.tvn:7:1: Vector index is out of range"},
  });
}

// r1 = "abc", r2 = "héllo"; STRING_SLICE r0 of r(src) from r3 to r4.
std::vector<Instruction> sliced(uint8_t src, int32_t lo, int32_t hi) {
  // lo and hi are constant positions, so kMinus1 means a bound of -1. Both texts are loaded
  // whichever one src picks, which keeps STRING_SLICE the fifth instruction and its errors at 5:1.
  return {loadInto(1, kAbc), loadInto(2, kAccented), loadInto(3, lo), loadInto(4, hi), I(STRING_SLICE, 0, src, 3, 4),
          I(RETURN, 0)};
}

// Bounds count characters, not bytes: 1 to 2 of "héllo" is the whole "é". The end is exclusive and
// may lie past the text, so 3 to 4 of "abc" is empty rather than an error. In the appending case
// r5 to r7 are returned together, showing that neither the first slice nor a later one of the same
// character sees the append.
TEST(ElementUpdates, OneCharacterOfAText) {
  runPrograms({
      {"the first character", sliced(1, k0, k1), "= \"a\""},
      {"the last character", sliced(1, k2, k3), "= \"c\""},
      {"one past the end", sliced(1, k3, k4), "= \"\""},
      {"an empty slice", sliced(1, k1, k1), "= \"\""},
      {"a character of a text with others", sliced(2, k1, k2), "= \"é\""},
      {"the ASCII character before one", sliced(2, k0, k1), "= \"h\""},
      {"two characters", sliced(1, k1, k3), "= \"bc\""},
      {"a negative start", sliced(1, kMinus1, k0),
       "! t.tvn:5:1: slice bounds must be non-negative Int values with end after start"},
      {"an end before the start", sliced(1, k2, k1),
       "! t.tvn:5:1: slice bounds must be non-negative Int values with end after start"},
      // The slice's character, appended to, is a text of its own.
      {"a character appended to",
       {loadInto(1, kAbc), loadInto(3, k0), loadInto(4, k1), I(STRING_SLICE, 5, 1, 3, 4), I(MOVE, 6, 5),
        I(CONCAT_STRING, 6, 5, 0, 2), I(STRING_SLICE, 7, 1, 3, 4), I(MAKE_VECTOR, 0, 5, 0, 3), I(RETURN, 0)},
       "= [\"a\" \"aa\" \"a\"]"},
      {"upper of a lower-case letter", {loadInto(1, kLowerA), I(STRING_UPPER, 0, 1), I(RETURN, 0)}, "= \"A\""},
      {"upper of an upper-case letter", {loadInto(1, kUpperA), I(STRING_UPPER, 0, 1), I(RETURN, 0)}, "= \"A\""},
      {"lower of an upper-case letter", {loadInto(1, kUpperA), I(STRING_LOWER, 0, 1), I(RETURN, 0)}, "= \"a\""},
      {"lower of a digit", {loadInto(1, kDigit), I(STRING_LOWER, 0, 1), I(RETURN, 0)}, "= \"1\""},
      {"upper of a character past ASCII",
       {loadInto(2, kAccented), loadInto(3, k1), loadInto(4, k2), I(STRING_SLICE, 1, 2, 3, 4), I(STRING_UPPER, 0, 1),
        I(RETURN, 0)},
       "= \"É\""},
      {"upper of a number", {loadInto(1, k1), I(STRING_UPPER, 0, 1), I(RETURN, 0)}, "! t.tvn:2:1: upper expects one String"},
  });
}

// Checks r(b) against tag and puts the value in r(a). The tag travels in the last operand, the
// place where a load carries its constant's position.
Instruction unbox(uint8_t a, uint8_t b, DynamicTag tag) { return I(UNBOX_DYNAMIC, a, b, 0, static_cast<int32_t>(tag)); }

// The values come straight from a load or a RANGE, with no BOX_DYNAMIC before the check. A range
// passes as a Vector but not as a Record. A mismatch names the tag asked for, not the kind of
// value found.
TEST(ElementUpdates, UnboxedByItsTag) {
  runPrograms({
      {"a Bool", {loadInto(1, kTrue), unbox(0, 1, DynamicTag::Bool), I(RETURN, 0)}, "= true"},
      {"a String", {loadInto(1, kAbc), unbox(0, 1, DynamicTag::String), I(RETURN, 0)}, "= \"abc\""},
      {"a range as a Vector",
       {loadInto(1, k0), loadInto(2, k3), I(RANGE, 3, 1, 2), unbox(0, 3, DynamicTag::Vector), I(RETURN, 0)},
       "= [0 1 2]"},
      {"a String as a Vector", {loadInto(1, kAbc), unbox(0, 1, DynamicTag::Vector), I(RETURN, 0)},
       "! t.tvn:2:1: dynamic value is not Vector"},
      {"an Int as a String", {loadInto(1, k1), unbox(0, 1, DynamicTag::String), I(RETURN, 0)},
       "! t.tvn:2:1: dynamic value is not String"},
      {"a String as a Bool", {loadInto(1, kAbc), unbox(0, 1, DynamicTag::Bool), I(RETURN, 0)},
       "! t.tvn:2:1: dynamic value is not Bool"},
      {"a vector as a Record",
       {loadInto(1, k0), loadInto(2, k3), I(RANGE, 3, 1, 2), unbox(0, 3, DynamicTag::Record), I(RETURN, 0)},
       "! t.tvn:4:1: dynamic value is not Record"},
  });
}

}  // namespace
}  // namespace tavrine::bytecode::testing
