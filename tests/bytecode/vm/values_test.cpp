// Vectors, dictionaries, records, variants and dynamic values: short
// programs with their value or error and their instruction count.
#include <gtest/gtest.h>

#include "bytecode/vm/assembler.h"
#include "run_all_ways.h"
#include "value/dict_trie.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// One row of a table: a program of one function, the constants it loads from, and what running it
// must give. The instructions carry source lines counted from 1 in the order they are written, so
// the line in an expected error tells which instruction must fail.
struct ValueProgram {
  const char* name;
  // Instructions name these by position, so inserting a constant anywhere but at the end changes
  // what the loads after it mean.
  std::vector<Constant> constants;
  std::vector<Instruction> code;
  const char* expected;  // "= value" or "! t.tvn:line:1: message"
  uint64_t count;
};

// Assembles each program once and runs that module twice, plain and then prepared. The plain run
// is held against the table and the prepared run against the plain one, so a failure marked
// "(prepared)" means that the two ways of running disagree, whatever the table says. The checks
// are EXPECT, not ASSERT, so one bad row doesn't hide the rows after it.
void runPrograms(const std::vector<ValueProgram>& programs) {
  for (const ValueProgram& p : programs) {
    // The programs in the tables use registers up to r11, which the 12 has to cover; the test of
    // wide records, which goes up to r31, passes 40 in the same place.
    Module m = assemble(p.constants, {{p.code, 12}});
    Outcome plain = run(m);
    EXPECT_EQ(plain.text, p.expected) << p.name;
    // The count is part of the contract too: a shortcut inside the machine that gave the right
    // value but counted fewer instructions would fail here.
    EXPECT_EQ(plain.count, p.count) << p.name;
    Outcome prepared = run(m, {}, true);
    EXPECT_EQ(prepared.text, plain.text) << p.name << " (prepared)";
    EXPECT_EQ(prepared.count, plain.count) << p.name << " (prepared)";
  }
}

// Loads constant number k, not the value k, into register r. With the constants of the first
// vector test, loadValue(5, 3) puts -1 into r5, because -1 is at position 3.
Instruction loadValue(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

TEST(Vectors, Instructions) {
  // r1..r3 = 1, 2, 3; r4 = [1 2 3].
  std::vector<Instruction> v123 = {loadValue(1, 0), loadValue(2, 1), loadValue(3, 2), I(MAKE_VECTOR, 4, 1, 0, 3)};
  // Works on a copy of the setup, so one row's tail can't leak into the next row. Rows that need
  // other registers skip it and write out their whole program, which moves their error lines.
  auto with = [&](std::vector<Instruction> tail) {
    std::vector<Instruction> code = v123;
    code.insert(code.end(), tail.begin(), tail.end());
    return code;
  };
  // Positions 0 to 6. The é takes two bytes in UTF-8, so the string has six bytes but five
  // characters, and the expected length of 5 shows that LENGTH counts characters.
  std::vector<Constant> k = {K(1), K(2), K(3), K(-1), K(10), KF(0.5), KS("héllo")};
  // Index operands name registers, not numbers: the "get" row reads r2, which holds 2, and indexes
  // count from 0, so it gives 3. A slice end beyond the vector is cut back, so 1 to 10 gives [2
  // 3], but an index equal to the length is an error. A range leaves out its end and may run
  // downwards, so 10 to 3 stops at 4. [1] and [1.0] differ although 1 and 1.0 are equal by
  // themselves. In the "replace index out of range" row the first replace fails with index 10, so
  // the instructions after it don't run.
  runPrograms({
      {"length", k, with({I(LENGTH, 0, 4), I(RETURN, 0)}), "= 3", 6},
      {"length of string", k, with({loadValue(5, 6), I(LENGTH, 0, 5), I(RETURN, 0)}), "= 5", 7},
      {"length of int", k, with({I(LENGTH, 0, 1), I(RETURN, 0)}), "! t.tvn:5:1: LENGTH expects a String, Vector, or Dict", 5},
      {"first", k, with({I(VECTOR_FIRST, 0, 4), I(RETURN, 0)}), "= 1", 6},
      {"first of empty", k, {I(MAKE_VECTOR, 4, 0, 0, 0), I(VECTOR_FIRST, 0, 4), I(RETURN, 0)},
       "! t.tvn:2:1: first expects a non-empty Vector", 2},
      {"rest", k, with({I(VECTOR_REST, 0, 4), I(RETURN, 0)}), "= [2 3]", 6},
      {"append leaves the input", k, with({I(VECTOR_APPEND, 5, 4, 1), I(MAKE_VECTOR, 0, 4, 0, 2), I(RETURN, 0)}),
       "= [[1 2 3] [1 2 3 1]]", 7},
      {"append float to ints", k, with({loadValue(5, 5), I(VECTOR_APPEND, 0, 4, 5), I(RETURN, 0)}), "= [1 2 3 0.5]", 7},
      {"get", k, with({I(VECTOR_GET, 0, 4, 2), I(RETURN, 0)}), "= 3", 6},
      {"get -1", k, with({loadValue(5, 3), I(COLLECTION_GET, 0, 4, 5), I(RETURN, 0)}),
       "! t.tvn:6:1: Vector index is out of range", 6},
      {"get length", k, with({I(VECTOR_GET, 0, 4, 3), I(RETURN, 0)}), "! t.tvn:5:1: Vector index is out of range", 5},
      {"slice clamps", k, with({loadValue(5, 4), I(SLICE, 0, 4, 1, 5), I(RETURN, 0)}), "= [2 3]", 7},
      {"slice bounds not Int", k, with({loadValue(5, 4), I(SLICE, 0, 4, 4, 5), I(RETURN, 0)}),
       "! t.tvn:6:1: slice bounds must be non-negative Int values with end after start", 6},
      {"concat", k, with({I(VECTOR_CONCAT, 0, 4, 4), I(RETURN, 0)}), "= [1 2 3 1 2 3]", 6},
      {"concat type", k, with({I(VECTOR_CONCAT, 0, 4, 1), I(RETURN, 0)}), "! t.tvn:5:1: vector.concat expects two Vectors", 5},
      {"replace index out of range", k, with({I(LOAD_CONST, 5, 0, 0, 4), I(VECTOR_REPLACE, 6, 4, 5, 2),
                                            loadValue(5, 0), I(VECTOR_REPLACE, 6, 4, 5, 2), I(MAKE_VECTOR, 0, 4, 0, 3),
                                            I(RETURN, 0)}),
       "! t.tvn:6:1: Vector index is out of range", 6},
      {"replace", k, with({I(VECTOR_REPLACE, 5, 4, 1, 4), I(MAKE_VECTOR, 0, 4, 0, 2), I(RETURN, 0)}),
       "= [[1 2 3] [1 [1 2 3] 3]]", 7},
      {"int and float lists differ", k, {loadValue(1, 0), loadValue(2, 5), I(CONVERT_FLOAT, 3, 1), I(MAKE_VECTOR, 4, 1, 0, 1),
                                         I(MAKE_VECTOR, 5, 3, 0, 1), I(EQUAL_VALUE, 6, 4, 5), I(EQUAL_VALUE, 7, 1, 3),
                                         I(MAKE_VECTOR, 0, 6, 0, 2), I(RETURN, 0)},
       "= [false true]", 9},
      {"range down", k, {loadValue(1, 4), loadValue(2, 2), I(RANGE, 0, 1, 2), I(RETURN, 0)}, "= [10 9 8 7 6 5 4]", 4},
      {"range type", k, {loadValue(1, 5), I(RANGE, 0, 1, 1), I(RETURN, 0)}, "! t.tvn:2:1: range expects start and end Int values", 2},
  });
}

// Length and indexing of a vector of mixed values (generic storage) and of
// the empty vector; r4 = [1 "héllo" 3].
TEST(Vectors, GenericLengthAndIndexing) {
  // The String between the two Ints is what makes this a vector of mixed values. MAKE_VECTOR reads
  // neighbouring registers, here three from r1 on, so the loads have to fill r1, r2 and r3.
  std::vector<Instruction> mixed = {loadValue(1, 0), loadValue(2, 6), loadValue(3, 2), I(MAKE_VECTOR, 4, 1, 0, 3)};
  auto with = [&](std::vector<Instruction> tail) {
    std::vector<Instruction> code = mixed;
    code.insert(code.end(), tail.begin(), tail.end());
    return code;
  };
  // The same constants at the same positions as in the test above, so a load reads alike in both:
  // 3 is -1 and 5 is 0.5.
  std::vector<Constant> k = {K(1), K(2), K(3), K(-1), K(10), KF(0.5), KS("héllo")};
  // Reading an element over the vector's own register drops a reference to the vector in the same
  // step, so the element must be secured before the vector is let go. A Float index gets the
  // out-of-range message rather than a type error, and so does index 0 of the empty vector. "get
  // the last" loads 2 into r5 and reads the third element.
  runPrograms({
      {"length", k, with({I(LENGTH, 0, 4), I(RETURN, 0)}), "= 3", 6},
      {"empty", k, with({I(EMPTY, 0, 4), I(RETURN, 0)}), "= false", 6},
      {"length of the empty vector", k, {I(MAKE_VECTOR, 4, 0, 0, 0), I(LENGTH, 0, 4), I(RETURN, 0)}, "= 0", 3},
      {"get", k, with({I(VECTOR_GET, 0, 4, 1), I(RETURN, 0)}), "= \"héllo\"", 6},
      {"get the last", k, with({loadValue(5, 1), I(VECTOR_GET, 0, 4, 5), I(RETURN, 0)}), "= 3", 7},
      {"get over the vector's own register", k, with({I(VECTOR_GET, 4, 4, 1), I(RETURN, 4)}), "= \"héllo\"", 6},
      {"get past the end", k, with({I(VECTOR_GET, 0, 4, 3), I(RETURN, 0)}), "! t.tvn:5:1: Vector index is out of range", 5},
      {"get -1", k, with({loadValue(5, 3), I(VECTOR_GET, 0, 4, 5), I(RETURN, 0)}),
       "! t.tvn:6:1: Vector index is out of range", 6},
      {"get with a Float index", k, with({loadValue(5, 5), I(VECTOR_GET, 0, 4, 5), I(RETURN, 0)}),
       "! t.tvn:6:1: Vector index is out of range", 6},
      {"get of the empty vector", k, {I(MAKE_VECTOR, 4, 0, 0, 0), loadValue(5, 0), I(VECTOR_GET, 0, 4, 5), I(RETURN, 0)},
       "! t.tvn:3:1: Vector index is out of range", 3},
  });
}

// The remaining edges of the vector instructions; r4 = [1 2 3] as above.
TEST(Vectors, EdgeCases) {
  std::vector<Instruction> v123 = {loadValue(1, 0), loadValue(2, 1), loadValue(3, 2), I(MAKE_VECTOR, 4, 1, 0, 3)};
  auto with = [&](std::vector<Instruction> tail) {
    std::vector<Instruction> code = v123;
    code.insert(code.end(), tail.begin(), tail.end());
    return code;
  };
  // Positions in the constants below, not values: kFive is 8 and loads the Int 5, kZero is 11 and
  // loads 0. The first name is pinned to 7 and the others follow in order, so the names and the
  // end of the list must be changed together.
  enum : int32_t { kEmptyText = 7, kFive, kFour, kX, kZero };
  // The first seven entries repeat the list of the tests above; the five after them match the enum
  // in order.
  std::vector<Constant> k = {K(1), K(2), K(3), K(-1), K(10), KF(0.5), KS("héllo"), KS(""), K(5), K(4), KS("x"), K(0)};
  // A register that no instruction has written reads as nil, which is how "length of nil" and
  // "collection get of nil" get their operand. Rows whose target is also their source check that
  // the input is read before it is overwritten. VECTOR_GET and VECTOR_REPLACE on an Int report an
  // index out of range, while COLLECTION_GET names the types it takes. In the row that replaces
  // index 0, r7 becomes [10 2 3], and reading element 0 of r4 and of r7 then gives 1 and 10, so
  // the input kept its element. "slice past the end" asks for 4 to 5 of three elements and gets an
  // empty vector.
  runPrograms({
      {"empty of the empty string", k, {loadValue(1, kEmptyText), I(EMPTY, 0, 1), I(RETURN, 0)}, "= true", 3},
      {"empty of a vector", k, with({I(EMPTY, 0, 4), I(RETURN, 0)}), "= false", 6},
      {"empty of an Int", k, with({I(EMPTY, 0, 1), I(RETURN, 0)}), "! t.tvn:5:1: EMPTY expects a String, Vector, or Dict", 5},
      {"dynamic length names itself", k, with({I(DYNAMIC_LENGTH, 0, 1), I(RETURN, 0)}),
       "! t.tvn:5:1: DYNAMIC_LENGTH expects a String, Vector, or Dict", 5},
      {"dynamic empty names itself", k, with({I(DYNAMIC_EMPTY, 0, 1), I(RETURN, 0)}),
       "! t.tvn:5:1: DYNAMIC_EMPTY expects a String, Vector, or Dict", 5},
      {"length of nil", k, {I(LENGTH, 0, 1), I(RETURN, 0)}, "! t.tvn:1:1: LENGTH expects a String, Vector, or Dict", 1},
      {"first of an Int", k, with({I(VECTOR_FIRST, 0, 1), I(RETURN, 0)}), "! t.tvn:5:1: first expects a non-empty Vector", 5},
      {"rest of empty", k, {I(MAKE_VECTOR, 4, 0, 0, 0), I(VECTOR_REST, 0, 4), I(RETURN, 0)}, "= []", 3},
      {"rest of an Int", k, with({I(VECTOR_REST, 0, 1), I(RETURN, 0)}), "! t.tvn:5:1: rest expects one Vector", 5},
      {"rest leaves the input", k, with({I(VECTOR_REST, 5, 4), I(MAKE_VECTOR, 0, 4, 0, 2), I(RETURN, 0)}),
       "= [[1 2 3] [2 3]]", 7},
      {"append to an Int", k, with({I(VECTOR_APPEND, 0, 1, 2), I(RETURN, 0)}),
       "! t.tvn:5:1: append expects a Vector and a value", 5},
      {"append into itself", k, with({I(VECTOR_APPEND, 4, 4, 1), I(RETURN, 4)}), "= [1 2 3 1]", 6},
      {"get with a Float index", k, with({loadValue(5, 5), I(VECTOR_GET, 0, 4, 5), I(RETURN, 0)}),
       "! t.tvn:6:1: Vector index is out of range", 6},
      {"get of an Int", k, with({I(VECTOR_GET, 0, 1, 1), I(RETURN, 0)}), "! t.tvn:5:1: Vector index is out of range", 5},
      {"collection get at the length", k, with({I(COLLECTION_GET, 0, 4, 3), I(RETURN, 0)}),
       "! t.tvn:5:1: Vector index is out of range", 5},
      {"collection get of a vector by name", k, with({loadValue(5, kX), I(COLLECTION_GET, 0, 4, 5), I(RETURN, 0)}),
       "! t.tvn:6:1: Vector index is out of range", 6},
      {"dynamic get", k, with({I(DYNAMIC_GET, 0, 4, 1), I(RETURN, 0)}), "= 2", 6},
      {"collection get of an Int", k, with({I(COLLECTION_GET, 0, 1, 1), I(RETURN, 0)}),
       "! t.tvn:5:1: get expects a Vector, Dict, or Record", 5},
      {"collection get of nil", k, with({I(COLLECTION_GET, 0, 9, 1), I(RETURN, 0)}),
       "! t.tvn:5:1: get expects a Vector, Dict, or Record", 5},
      {"range from 5 to 2", k, {loadValue(1, kFive), loadValue(2, 1), I(RANGE, 0, 1, 2), I(RETURN, 0)}, "= [5 4 3]", 4},
      {"range of equal bounds", k, {loadValue(1, kFive), I(RANGE, 0, 1, 1), I(RETURN, 0)}, "= []", 3},
      {"range of negatives", k, {loadValue(1, 3), loadValue(2, 0), I(RANGE, 0, 1, 2), I(RETURN, 0)}, "= [-1 0]", 4},
      {"slice past the end", k, with({loadValue(5, kFour), loadValue(6, 8), I(SLICE, 0, 4, 5, 6), I(RETURN, 0)}), "= []", 8},
      {"slice of an empty range", k, with({I(SLICE, 0, 4, 1, 1), I(RETURN, 0)}), "= []", 6},
      {"slice of nil", k, {loadValue(2, kZero), I(SLICE, 0, 1, 2, 2), I(RETURN, 0)}, "! t.tvn:2:1: slice expects a String or Vector", 2},
      {"dynamic slice of a vector", k, with({loadValue(5, kZero), I(DYNAMIC_SLICE, 0, 4, 5, 2), I(RETURN, 0)}), "= [1 2]", 7},
      {"concat with an empty left", k, with({I(MAKE_VECTOR, 5, 0, 0, 0), I(VECTOR_CONCAT, 0, 5, 4), I(RETURN, 0)}),
       "= [1 2 3]", 7},
      {"concat into itself", k, with({I(VECTOR_CONCAT, 4, 4, 4), I(RETURN, 4)}), "= [1 2 3 1 2 3]", 6},
      {"concat of a vector and an Int", k, with({I(VECTOR_CONCAT, 0, 1, 4), I(RETURN, 0)}),
       "! t.tvn:5:1: vector.concat expects two Vectors", 5},
      {"replace index 0 keeps the input's element", k,
       with({loadValue(5, kZero), loadValue(6, 4), I(VECTOR_REPLACE, 7, 4, 5, 6), I(VECTOR_GET, 8, 4, 5), I(VECTOR_GET, 9, 7, 5),
             I(MAKE_VECTOR, 0, 7, 0, 3), I(RETURN, 0)}),
       "= [[10 2 3] 1 10]", 11},
      {"replace in an Int vector with a String", k,
       with({loadValue(5, kZero), loadValue(6, 6), I(VECTOR_REPLACE, 0, 4, 5, 6), I(RETURN, 0)}), "= [\"héllo\" 2 3]", 8},
      {"replace of an Int", k, with({I(VECTOR_REPLACE, 0, 1, 1, 1), I(RETURN, 0)}),
       "! t.tvn:5:1: Vector index is out of range", 5},
      {"replace with an index of -1", k, with({loadValue(5, 3), I(VECTOR_REPLACE, 0, 4, 5, 1), I(RETURN, 0)}),
       "! t.tvn:6:1: Vector index is out of range", 6},
  });
}

// Splitting "a,b,,c" has to keep the empty part between the two commas: the four parts joined with
// "+" give "a+b++c", where dropping the empty one would give "a+b+c". A join refuses in two ways,
// with a shorter message when the vector holds something other than a String and a longer one when
// the operand is no Vector at all.
TEST(Vectors, JoinAndSplit) {
  std::vector<Constant> k = {KS("a,b,,c"), KS(","), KS("+"), K(1)};
  runPrograms({
      {"split then join", k, {loadValue(1, 0), loadValue(2, 1), loadValue(3, 2), I(STRING_SPLIT, 4, 1, 2), I(STRING_JOIN, 0, 4, 3),
                              I(RETURN, 0)},
       "= \"a+b++c\"", 6},
      {"join of ints", k, {loadValue(1, 3), I(MAKE_VECTOR, 2, 1, 0, 1), loadValue(3, 2), I(STRING_JOIN, 0, 2, 3), I(RETURN, 0)},
       "! t.tvn:4:1: join expects a Vector of String values", 4},
      {"join of a string", k, {loadValue(1, 0), loadValue(3, 2), I(STRING_JOIN, 0, 1, 3), I(RETURN, 0)},
       "! t.tvn:3:1: join expects a Vector of String values and a separator", 3},
  });
}

// The limit is 1,048,576 elements, and a range that is exactly that long still succeeds. Since the
// end is left out, 0 to 1,048,576 fits and 0 to 1,048,577 is one too many.
TEST(Vectors, RangeLimits) {
  // The distance from INT64_MIN to INT64_MAX is 2^64 - 1, which doesn't fit a signed 64-bit
  // integer. A length worked out by plain signed subtraction would overflow and could slip under
  // the limit, so the last row asks for the same refusal as for a range one element too long.
  std::vector<Constant> k = {K(0), K(1'048'576), K(1'048'577), K(INT64_MIN), K(INT64_MAX)};
  runPrograms({
      {"range at the limit", k, {loadValue(1, 0), loadValue(2, 1), I(RANGE, 3, 1, 2), I(LENGTH, 0, 3), I(RETURN, 0)}, "= 1048576", 5},
      {"range over the limit", k, {loadValue(1, 0), loadValue(2, 2), I(RANGE, 0, 1, 2), I(RETURN, 0)},
       "! t.tvn:3:1: range result exceeds VM collection limit", 3},
      {"range min to max", k, {loadValue(1, 3), loadValue(2, 4), I(RANGE, 0, 1, 2), I(RETURN, 0)},
       "! t.tvn:3:1: range result exceeds VM collection limit", 3},
  });
}

// Appends and concatenations stop at the same limit, so a loop that doubles
// a vector fails instead of exhausting memory.
TEST(Vectors, GrowthLimits) {
  // The limit itself, half of it, one less than it, and the 0 and 1 that start the ranges and fill
  // the small vectors.
  std::vector<Constant> k = {K(0), K(1'048'576), K(524'288), K(1'048'575), K(1)};
  std::vector<Instruction> full = {loadValue(1, 0), loadValue(2, 1), I(RANGE, 3, 1, 2)};  // r3: the limit's length
  // Takes the head by value, so `full` stays as it is for the next row that uses it.
  auto with = [](std::vector<Instruction> head, std::vector<Instruction> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  runPrograms({
      {"append to a full vector", k, with(full, {I(VECTOR_APPEND, 0, 3, 1), I(RETURN, 0)}),
       "! t.tvn:4:1: append result exceeds VM collection limit", 4},
      {"append up to the limit", k,
       {loadValue(1, 0), loadValue(2, 3), I(RANGE, 3, 1, 2), I(VECTOR_APPEND, 3, 3, 1), I(LENGTH, 0, 3), I(RETURN, 0)},
       "= 1048576", 6},
      // The second append finds the vector its own and full.
      {"append in place to a full vector", k,
       {loadValue(1, 0), loadValue(2, 3), I(RANGE, 3, 1, 2), I(VECTOR_APPEND, 3, 3, 1), I(VECTOR_APPEND, 3, 3, 1),
        I(RETURN, 3)},
       "! t.tvn:5:1: append result exceeds VM collection limit", 5},
      {"concat past the limit", k, with(full, {loadValue(4, 4), I(MAKE_VECTOR, 5, 4, 0, 1), I(VECTOR_CONCAT, 0, 3, 5),
                                               I(RETURN, 0)}),
       "! t.tvn:6:1: vector.concat result exceeds VM collection limit", 6},
      {"concat of two halves reaches the limit", k,
       {loadValue(1, 0), loadValue(2, 2), I(RANGE, 3, 1, 2), I(VECTOR_CONCAT, 3, 3, 3), I(LENGTH, 0, 3), I(RETURN, 0)},
       "= 1048576", 6},
      {"a doubling loop stops at the limit", k,
       {loadValue(1, 4), I(MAKE_VECTOR, 2, 1, 0, 1), I(VECTOR_CONCAT, 2, 2, 2), I(JUMP, 0, 0, 0, 2)},
       "! t.tvn:3:1: vector.concat result exceeds VM collection limit", 43},
  });
}

// Keys and values lie in turn in neighbouring registers, and the last operand of MAKE_DICT counts
// pairs, not registers: 2 reads r1 to r4.
TEST(Dictionaries, Instructions) {
  // r1 "a", r2 1, r3 "b", r4 2 -> r5 {a 1 b 2}
  std::vector<Constant> k = {KS("a"), K(1), KS("b"), K(2), KS("c"), K(3), K(4)};
  std::vector<Instruction> ab = {loadValue(1, 0), loadValue(2, 1), loadValue(3, 2), loadValue(4, 3), I(MAKE_DICT, 5, 1, 0, 2)};
  auto with = [&](std::vector<Instruction> tail) {
    std::vector<Instruction> code = ab;
    code.insert(code.end(), tail.begin(), tail.end());
    return code;
  };
  // A missing key reads as nil, but a key that isn't a String is an error. DICT_GET looks at the
  // key before the dictionary: with an Int for both, the message is about the key, and with a
  // String key it is about the dictionary. In a merge the right side wins, so {a 1 b 2} with {b 3
  // c 4} has b as 3. The last row builds the same pairs starting from b and still compares equal,
  // so equality doesn't depend on the order of insertion.
  runPrograms({
      {"make", k, with({I(RETURN, 5)}), "= {:a 1 :b 2}", 6},
      {"duplicate key", k, {loadValue(1, 0), loadValue(2, 1), loadValue(3, 0), I(MAKE_DICT, 0, 1, 0, 2), I(RETURN, 0)},
       "! t.tvn:4:1: Dict keys must be unique", 4},
      {"non-string key", k, {loadValue(1, 1), I(MAKE_DICT, 0, 1, 0, 1), I(RETURN, 0)}, "! t.tvn:2:1: Dict keys are String values", 2},
      {"get missing", k, with({loadValue(6, 4), I(COLLECTION_GET, 0, 5, 6), I(RETURN, 0)}), "= nil", 8},
      {"get int key", k, with({I(COLLECTION_GET, 0, 5, 2), I(RETURN, 0)}), "! t.tvn:6:1: Dict keys are String values", 6},
      {"dict get int key of int", k, {loadValue(1, 1), I(DICT_GET, 0, 1, 1), I(RETURN, 0)}, "! t.tvn:2:1: Dict keys are String values", 2},
      {"dict get of int", k, {loadValue(1, 1), loadValue(2, 0), I(DICT_GET, 0, 1, 2), I(RETURN, 0)}, "! t.tvn:3:1: get expects a Dict", 3},
      {"assoc leaves the input", k, with({loadValue(6, 4), loadValue(7, 5), I(DICT_ASSOC, 8, 5, 6, 7), I(MAKE_VECTOR, 0, 5, 0, 4),
                                          I(RETURN, 0)}),
       "= [{:a 1 :b 2} \"c\" 3 {:a 1 :b 2 :c 3}]", 10},
      {"assoc type", k, {loadValue(1, 0), I(DICT_ASSOC, 0, 1, 1, 1), I(RETURN, 0)}, "! t.tvn:2:1: assoc expects a Dict, key, and value", 2},
      {"merge", k, with({loadValue(6, 2), loadValue(7, 5), loadValue(8, 4), loadValue(9, 6), I(MAKE_DICT, 10, 6, 0, 2),
                         I(DICT_MERGE, 11, 5, 10), I(MAKE_VECTOR, 0, 10, 0, 2), I(RETURN, 0)}),
       "= [{:b 3 :c 4} {:a 1 :b 3 :c 4}]", 13},
      {"merge type", k, with({I(DICT_MERGE, 0, 5, 1), I(RETURN, 0)}), "! t.tvn:6:1: dict.merge expects two Dict values", 6},
      {"empty dict", k, {I(MAKE_DICT, 1, 0, 0, 0), I(LENGTH, 0, 1), I(RETURN, 0)}, "= 0", 3},
      {"equal in any order", k, with({I(MAKE_DICT, 6, 3, 0, 1), I(MAKE_DICT, 7, 1, 0, 1), I(DICT_MERGE, 6, 6, 7),
                                      I(EQUAL_VALUE, 0, 5, 6), I(RETURN, 0)}),
       "= true", 10},
  });
}

// The remaining edges of the dictionary instructions; r5 = {a 1 b 2}.
TEST(Dictionaries, EdgeCases) {
  // Positions 0 to 6 match the test above; 9 is added at the end as a value that the setup doesn't
  // hold, so a replaced entry can be told from an old one.
  std::vector<Constant> k = {KS("a"), K(1), KS("b"), K(2), KS("c"), K(3), K(4), K(9)};
  std::vector<Instruction> ab = {loadValue(1, 0), loadValue(2, 1), loadValue(3, 2), loadValue(4, 3), I(MAKE_DICT, 5, 1, 0, 2)};
  auto with = [&](std::vector<Instruction> tail) {
    std::vector<Instruction> code = ab;
    code.insert(code.end(), tail.begin(), tail.end());
    return code;
  };
  // DICT_ASSOC checks in the other order from DICT_GET: with an Int for both the dictionary and
  // the key, the message is about the dictionary. Merging into the patch's own register must still
  // read the patch: r10 goes from {b 3 c 4} to three keys with b as 3, while r5 keeps b as 2,
  // hence [3 3 2]. In the last row r8 was never written, so the patch binds b to nil. That nil
  // replaces the 2, and the key stays in the result instead of being removed.
  runPrograms({
      {"length counts keys", k, with({I(LENGTH, 0, 5), I(RETURN, 0)}), "= 2", 7},
      {"empty of an empty dictionary", k, {I(MAKE_DICT, 1, 0, 0, 0), I(EMPTY, 0, 1), I(RETURN, 0)}, "= true", 3},
      {"dynamic get of a key", k, with({I(DYNAMIC_GET, 0, 5, 3), I(RETURN, 0)}), "= 2", 7},
      {"dict get missing", k, with({loadValue(6, 4), I(DICT_GET, 0, 5, 6), I(RETURN, 0)}), "= nil", 8},
      {"dict get of a vector", k, with({I(MAKE_VECTOR, 6, 2, 0, 1), I(DICT_GET, 0, 6, 1), I(RETURN, 0)}),
       "! t.tvn:7:1: get expects a Dict", 7},
      {"assoc with an Int key", k, with({I(DICT_ASSOC, 0, 5, 2, 2), I(RETURN, 0)}),
       "! t.tvn:6:1: assoc expects a String key", 6},
      {"assoc of an Int with an Int key", k, {loadValue(1, 1), I(DICT_ASSOC, 0, 1, 1, 1), I(RETURN, 0)},
       "! t.tvn:2:1: assoc expects a Dict, key, and value", 2},
      {"assoc replaces a key", k, with({loadValue(6, 7), I(DICT_ASSOC, 0, 5, 1, 6), I(RETURN, 0)}), "= {:a 9 :b 2}", 8},
      {"assoc into itself", k, with({loadValue(6, 7), I(DICT_ASSOC, 5, 5, 3, 6), I(RETURN, 5)}), "= {:a 1 :b 9}", 8},
      // {a 1 b 2} merged with {b 3 c 4}: three keys, b from the patch; the
      // base still reads b as 2.
      {"merge reads the patch's value", k,
       with({loadValue(6, 2), loadValue(7, 5), loadValue(8, 4), loadValue(9, 6), I(MAKE_DICT, 10, 6, 0, 2), I(DICT_MERGE, 10, 5, 10),
             I(LENGTH, 0, 10), I(COLLECTION_GET, 1, 10, 3), I(COLLECTION_GET, 2, 5, 3), I(MAKE_VECTOR, 0, 0, 0, 3),
             I(RETURN, 0)}),
       "= [3 3 2]", 16},
      {"merge of a patch covering every key", k,
       with({loadValue(6, 5), loadValue(8, 5), I(MAKE_DICT, 10, 1, 0, 2), I(DICT_MERGE, 10, 5, 10), I(RETURN, 10)}),
       "= {:a 1 :b 2}", 10},
      {"merge with an Int base", k, with({I(DICT_MERGE, 0, 1, 5), I(RETURN, 0)}),
       "! t.tvn:6:1: dict.merge expects two Dict values", 6},
      {"merge of a layered patch", k,
       with({I(MAKE_DICT, 6, 0, 0, 0), I(DICT_ASSOC, 6, 6, 3, 8), I(DICT_MERGE, 0, 5, 6), I(RETURN, 0)}),
       "= {:a 1 :b nil}", 9},
  });
}

// The dictionary starts as {a 1} and takes the keys "1" to "300", so r5 ends with 301 keys while
// r9 must still have one. An update in place that overlooked the second holder would show up as a
// larger second number.
TEST(Dictionaries, InPlaceUpdatesNeverShowThroughOtherHolders) {
  // r5 is updated into itself 300 times while r9 keeps the original: only a
  // register that holds the sole reference may change in place.
  std::vector<Instruction> code = {loadValue(1, 0), loadValue(2, 1), I(MAKE_DICT, 5, 1, 0, 1), I(MOVE, 9, 5),
                                   loadValue(3, 2), loadValue(4, 1), loadValue(6, 3)};
  // loop at 7: r5 = assoc(r5, stringify(r4), r4); r4 += 1; while r4 < r6
  code.push_back(I(STRINGIFY, 7, 4));
  // On the first pass r5 and r9 hold the same dictionary, so this update has to leave that one
  // alone and give r5 another. On later passes r9 no longer shares what r5 holds, and the machine
  // is free to change it in place.
  code.push_back(I(DICT_ASSOC, 5, 5, 7, 4));
  code.push_back(I(ADD_INT, 4, 4, 3));
  code.push_back(I(LESS_INT, 8, 4, 6));
  // Position 13 is the first LENGTH below. Both targets are counted by hand, 7 for the STRINGIFY
  // and 13 for the way out, so an instruction added before or inside the loop means changing them.
  code.push_back(I(JUMP_FALSE, 8, 0, 0, 13));
  code.push_back(I(JUMP, 0, 0, 0, 7));
  code.push_back(I(LENGTH, 10, 5));
  code.push_back(I(LENGTH, 11, 9));
  code.push_back(I(MAKE_VECTOR, 0, 10, 0, 2));
  code.push_back(I(RETURN, 0));
  // r4 counts from 1 while it is below the 301 in r6, which makes 300 passes.
  Module m = assemble({KS("a"), K(1), K(1), K(301)}, {{code, 12}});
  // Checks the value alone, leaving out the instruction count and the prepared run that the table
  // tests look at.
  EXPECT_EQ(run(m).text, "= [301 1]");
}

// r5 = Point{x 1 y 2.5} from constants 0 to 4, then `tail`.
std::vector<Instruction> withPoint(std::vector<Instruction> tail) {
  std::vector<Instruction> code = {loadValue(1, 0), loadValue(2, 1), loadValue(3, 2), loadValue(4, 3), I(MAKE_RECORD, 5, 1, 2, 4)};
  code.insert(code.end(), tail.begin(), tail.end());
  return code;
}

// A record merged with a large dictionary patch names the patch's first
// unknown key in the order of the trie its keys make, whatever holds them:
// a patch built in place (a table), one held by another version too, and
// a version of it one key larger (a layer over the table) whose new key
// comes first in that order, every way the machine runs. (Below 256 keys
// a patch built without the fast paths is layered, and its layers come in
// the order they were made.)
TEST(Dictionaries, AMergePatchNamesItsFirstUnknownKeyInTheOrderOfItsTrie) {
  // Gives the number by which two keys are compared for their place in the trie; the smaller one
  // comes first. The expected names are worked out with the trie's own functions, so the test
  // fixes the rule and not particular keys.
  const auto orderOf = [](std::string_view key) { return value::trieOrderKey(value::trieHash(key)); };
  // The smallest size sits right at the 256 keys mentioned above, and the other two are well past
  // it.
  for (int n : {256, 300, 1100}) {
    std::string first;
    // Finds the key that comes first among "0" to n - 1. The empty string stands for "none chosen
    // yet", which works because std::to_string never gives an empty result.
    for (int i = 0; i < n; ++i)
      if (first.empty() || orderOf(std::to_string(i)) < orderOf(first)) first = std::to_string(i);
    std::string earlier;  // a key before all of them
    // Tries "new0", "new1" and so on until one sorts before `first`. Such a name can't equal a key
    // of the patch, since those consist of digits, so adding it makes the patch exactly one key
    // larger.
    for (int i = 0; earlier.empty(); ++i)
      if (orderOf("new" + std::to_string(i)) < orderOf(first)) earlier = "new" + std::to_string(i);
    enum class Patch { Alone, Held, Layered };
    // The three ways share the loop that fills r6 and differ in what happens between that loop and
    // the merge.
    for (Patch patch : {Patch::Alone, Patch::Held, Patch::Layered}) {
      // r6 = {}; for r7 in 0..n: r6 = assoc(r6, str(r7), r7); then maybe
      // r10 = assoc(r6, key, r7); merge r5 with r6 or r10.
      std::vector<Instruction> code = withPoint({I(MAKE_DICT, 6, 0, 0, 0), loadValue(7, 5), loadValue(8, 6),
                                                 loadValue(9, 7), I(STRINGIFY, 10, 7), I(DICT_ASSOC, 6, 6, 10, 7),
                                                 I(ADD_INT, 7, 7, 8), I(LESS_INT, 11, 7, 9), I(JUMP_FALSE, 11, 0, 0, 15),
                                                 I(JUMP, 0, 0, 0, 9)});
      // The new version in r10 isn't merged; it is made so that r6 is no longer the only
      // dictionary built on those keys. The key added is r1, "x", and r6 itself must still give
      // `first`.
      if (patch == Patch::Held) code.push_back(I(DICT_ASSOC, 10, 6, 1, 7));
      // Constant 8 is `earlier`. Here the enlarged version in r10 is the patch, so its one added
      // key has to be reported ahead of the n keys below it.
      if (patch == Patch::Layered) code.insert(code.end(), {loadValue(11, 8), I(DICT_ASSOC, 10, 6, 11, 7)});
      // The loop leaves by jumping to position 15, the first instruction after the loop, which is
      // this merge when neither line above adds anything. The tail must therefore go on directly
      // behind the loop.
      code.push_back(I(RECORD_MERGE, 0, 5, patch == Patch::Layered ? 10 : 6));
      code.push_back(I(RETURN, 0));
      // Constants 0 to 4 are those that withPoint needs; 5 to 7 are the loop's start, step and
      // end.
      Module m = assemble({KS("x"), K(1), KS("y"), KF(2.5), KS("app::Point"), K(0), K(1), K(n), KS(earlier)},
                          {{code, 12}});
      const std::string label = std::to_string(n) + " keys, way " + std::to_string(static_cast<int>(patch));
      Outcome o = runAllWays(m, Limits{}, label);
      EXPECT_EQ(o.text, "! t.tvn:" + std::to_string(code.size() - 1) + ":1: unknown app::Point field " +
                            (patch == Patch::Layered ? earlier : first))
          << label;
    }
  }
}

TEST(Records, Instructions) {
  // r1 "x", r2 1, r3 "y", r4 2.5 -> r5 Point{x 1 y 2.5}
  std::vector<Constant> k = {KS("x"), K(1), KS("y"), KF(2.5), KS("app::Point"), KS("z"),
                             KS("Option\0Some"), KS("Result\0Ok"), KS("bad"), KS("\0x")};
  // A string built from a plain character pointer would end at the zero byte, so the length is
  // given: 6 for "Option", 1 for the zero byte and 4 for "Some" make 11. The text after the zero
  // byte is what the variant prints as its case.
  k[6].String = std::string("Option\0Some", 11);
  k[7].String = std::string("Result\0Ok", 9);
  k[9].String = std::string("\0x", 2);
  const auto with = withPoint;
  // Errors name the record by its full type, app::Point, while a printed record shows just Point.
  // RECORD_GET refuses a dictionary, but COLLECTION_GET reads one, and RECORD_WITH updates one and
  // may add a key to it; on a record the same instruction refuses a name that the record doesn't
  // have. The third operand of MAKE_VARIANT says whether there is a payload: with 0,
  // VARIANT_PAYLOAD fails afterwards.
  runPrograms({
      {"make", k, with({I(RETURN, 5)}), "= Point{:x 1 :y 2.5}", 6},
      {"duplicate field", k, {loadValue(1, 0), loadValue(2, 1), loadValue(3, 0), I(MAKE_RECORD, 0, 1, 2, 4), I(RETURN, 0)},
       "! t.tvn:4:1: duplicate record field x", 4},
      {"get", k, with({I(RECORD_GET, 0, 5, 3), I(RETURN, 0)}), "= 2.5", 7},
      {"get unknown", k, with({loadValue(6, 5), I(RECORD_GET, 0, 5, 6), I(RETURN, 0)}),
       "! t.tvn:7:1: unknown app::Point field z", 7},
      {"get of dict", k, {loadValue(1, 0), loadValue(2, 1), I(MAKE_DICT, 3, 1, 0, 1), I(RECORD_GET, 0, 3, 1), I(RETURN, 0)},
       "! t.tvn:4:1: record access expects a Record and String field", 4},
      {"collection get of dict", k, {loadValue(1, 0), loadValue(2, 1), I(MAKE_DICT, 3, 1, 0, 1), I(COLLECTION_GET, 0, 3, 1),
                                     I(RETURN, 0)},
       "= 1", 5},
      {"with leaves the input", k, with({I(RECORD_WITH, 6, 5, 1, 2), I(MAKE_VECTOR, 0, 5, 0, 2), I(RETURN, 0)}),
       "= [Point{:x 1 :y 2.5} Point{:x 1 :y 2.5}]", 8},
      {"with unknown", k, with({loadValue(6, 5), I(RECORD_WITH, 0, 5, 6, 2), I(RETURN, 0)}),
       "! t.tvn:7:1: unknown app::Point field z", 7},
      {"with adds a dict key", k, {loadValue(1, 0), loadValue(2, 1), I(MAKE_DICT, 3, 1, 0, 1), loadValue(4, 5),
                                   I(RECORD_WITH, 0, 3, 4, 2), I(RETURN, 0)},
       "= {:x 1 :z 1}", 6},
      {"merge empty patch", k, with({I(MAKE_DICT, 6, 0, 0, 0), I(RECORD_MERGE, 0, 5, 6), I(RETURN, 0)}),
       "= Point{:x 1 :y 2.5}", 8},
      {"merge unknown", k, with({loadValue(6, 5), I(MAKE_DICT, 7, 6, 0, 1), I(RECORD_MERGE, 0, 5, 7), I(RETURN, 0)}),
       "! t.tvn:8:1: unknown app::Point field z", 8},
      {"variant", k, {loadValue(1, 1), I(MAKE_VARIANT, 0, 1, 1, 6), I(RETURN, 0)}, "= Some(1)", 3},
      {"variant tag", k, {loadValue(1, 1), I(MAKE_VARIANT, 2, 1, 1, 7), I(VARIANT_TAG, 0, 2), I(RETURN, 0)}, "= \"Ok\"", 4},
      {"variant without payload", k, {I(MAKE_VARIANT, 2, 0, 0, 6), I(VARIANT_PAYLOAD, 0, 2), I(RETURN, 0)},
       "! t.tvn:2:1: variant case has no payload", 2},
      {"unbox int of float", k, {loadValue(1, 3), I(UNBOX_DYNAMIC, 0, 1, 0, 2), I(RETURN, 0)},
       "! t.tvn:2:1: dynamic value is not Int", 2},
      {"unbox record", k, with({I(BOX_DYNAMIC, 6, 5, 0, 7), I(UNBOX_DYNAMIC, 0, 6, 0, 7), I(RETURN, 0)}),
       "= Point{:x 1 :y 2.5}", 8},
      {"json of record", k, with({I(JSON_STRINGIFY, 0, 5), I(RETURN, 0)}), "= Ok(\"{\\\"x\\\":1,\\\"y\\\":2.5}\")", 7},
  });
}

// A record wider than one register window is made a window at a time:
// RECORD_EXTEND adds fields to a copy of a record, the compact record of
// Point growing into a larger one, and leaves its input as it was.
TEST(Records, ExtensionAddsFieldsToACopy) {
  // r5 = Point{x 1 y 2.5}; r1 "z", r2 1, r3 "w", r4 2.5.
  std::vector<Constant> k = {KS("x"), K(1), KS("y"), KF(2.5), KS("app::Point"), KS("z"), KS("w"), K(7)};
  const auto with = withPoint;
  // Runs after the record is made and reuses r1 to r4. The record keeps x and y, so its fields
  // don't depend on the registers they came from.
  const std::vector<Instruction> zw = {loadValue(1, 5), loadValue(2, 1), loadValue(3, 6), loadValue(4, 3)};
  auto then = [&](std::vector<Instruction> tail) {
    std::vector<Instruction> code = zw;
    code.insert(code.end(), tail.begin(), tail.end());
    return with(code);
  };
  // The operands after the target are the first register of the window, the number of pairs and
  // the record. Fields print in the order of their names, so w comes before x although it was
  // added last. A window of no pairs is allowed and gives an equal record. A name is refused both
  // when the record has it and when the window gives it twice. In the row where the target is r5
  // itself, r3 holds "w", and reading that field gives 2.5.
  runPrograms({
      {"extend", k, then({I(RECORD_EXTEND, 0, 1, 2, 5), I(RETURN, 0)}), "= Point{:w 2.5 :x 1 :y 2.5 :z 1}", 11},
      {"input unchanged", k, then({I(RECORD_EXTEND, 6, 1, 2, 5), I(MAKE_VECTOR, 0, 5, 0, 2), I(RETURN, 0)}),
       "= [Point{:x 1 :y 2.5} Point{:w 2.5 :x 1 :y 2.5 :z 1}]", 12},
      {"in its own register", k, then({I(RECORD_EXTEND, 5, 1, 2, 5), I(RECORD_GET, 0, 5, 3), I(RETURN, 0)}), "= 2.5",
       12},
      {"nothing added", k, with({I(RECORD_EXTEND, 0, 1, 0, 5), I(RETURN, 0)}), "= Point{:x 1 :y 2.5}", 7},
      {"a field it has", k, with({loadValue(6, 0), loadValue(7, 7), I(RECORD_EXTEND, 0, 6, 1, 5), I(RETURN, 0)}),
       "! t.tvn:8:1: duplicate record field x", 8},
      {"a field given twice", k, then({loadValue(3, 5), I(RECORD_EXTEND, 0, 1, 2, 5), I(RETURN, 0)}),
       "! t.tvn:11:1: duplicate record field z", 11},
      {"a name not a String", k, then({I(RECORD_EXTEND, 0, 2, 1, 5), I(RETURN, 0)}),
       "! t.tvn:10:1: record field name must be String", 10},
      {"no record", k, {loadValue(1, 5), loadValue(2, 1), I(MAKE_DICT, 3, 1, 0, 1), I(RECORD_EXTEND, 0, 1, 1, 3),
                        I(RETURN, 0)},
       "! t.tvn:4:1: record extension expects a Record", 4},
  });
}

// A record of more than eight fields extended into its own register takes
// the new fields itself when nothing else holds it; every way the machine
// runs gives the same record, and the same refusal of a name it has or of
// one given twice in the window.
TEST(Records, ExtensionOfAWideRecordInItsOwnRegister) {
  // r1..r18: nine names f0..f8 with values 0..8; r30 = Wide{f0..f8}; then
  // r20..r23 two more pairs, extending r30.
  std::vector<Constant> k = {KS("app::Wide")};
  // Position 0 is the type name, so f0 to f11 take 1 to 12 and the numbers 0 to 11 take 13 to 24.
  for (int i = 0; i < 12; ++i) k.push_back(KS("f" + std::to_string(i)));
  for (int i = 0; i < 12; ++i) k.push_back(K(i));
  // Position of the name f<i>: name(3) is 4.
  auto name = [](int i) { return 1 + i; };
  // Position of the Int i: number(3) is 16. Both helpers rest on the twelve names coming first, so
  // a change to either loop above has to be carried over here.
  auto number = [](int i) { return 13 + i; };
  std::vector<Instruction> make;
  // Puts each name in an odd register with its number in the even one after it: i = 2 fills r5
  // with "f2" and r6 with 2.
  for (int i = 0; i < 9; ++i) {
    make.push_back(loadValue(static_cast<uint8_t>(1 + 2 * i), name(i)));
    make.push_back(loadValue(static_cast<uint8_t>(2 + 2 * i), number(i)));
  }
  make.push_back(I(MAKE_RECORD, 30, 1, 9, 0));
  struct Case {
    const char* what;
    int first, second;  // the names of the two new fields
    bool keep;          // whether r31 holds the record as well
    std::string expected;
  };
  // In the third case f9 is new and only f3 clashes, so the refusal comes at the second pair,
  // after one that would have been fine. In the fourth, f11 isn't in the record and clashes only
  // with itself in the window.
  const Case cases[] = {
      {"alone", 9, 10, false, "= 13"},
      {"held twice", 9, 10, true, "= 13"},
      {"a name it has", 9, 3, false, "! t.tvn:25:1: duplicate record field f3"},
      {"a name given twice", 11, 11, false, "! t.tvn:25:1: duplicate record field f11"},
  };
  for (const Case& c : cases) {
    std::vector<Instruction> code = make;
    code.push_back(c.keep ? I(MOVE, 31, 30) : loadValue(31, number(0)));
    code.push_back(loadValue(20, name(c.first)));
    code.push_back(loadValue(21, number(c.first)));
    code.push_back(loadValue(22, name(c.second)));
    code.push_back(loadValue(23, number(c.second)));
    code.push_back(I(RECORD_EXTEND, 30, 20, 2, 30));  // line 25
    code.push_back(loadValue(24, name(c.second)));
    // Reads one added field and one original field, so the sum shows both that the new pair
    // arrived and that the old ones survived: f10 is 10 and f3 is 3, which makes 13.
    code.push_back(I(RECORD_GET, 25, 30, 24));
    code.push_back(loadValue(24, name(3)));
    code.push_back(I(RECORD_GET, 26, 30, 24));
    code.push_back(I(ADD_INT, 0, 25, 26));
    code.push_back(I(RETURN, 0));
    // The larger number goes with registers up to r31; the window, the record and its second
    // holder are kept well apart from the eighteen registers of the setup.
    Module m = assemble(k, {{code, 40}});
    EXPECT_EQ(runAllWays(m, Limits{}, c.what).text, c.expected) << c.what;
  }
}

// The remaining edges of the record, variant and dynamic-value instructions;
// r5 = Point{x 1 y 2.5}. (Validation refuses bad type names, variant
// descriptors and dynamic tags before a run.)
TEST(Records, EdgeCases) {
  std::vector<Constant> k = {KS("x"), K(1), KS("y"), KF(2.5), KS("app::Point"), KS("z"), KS("Option\0"),
                             KS("Result\0Ok"), KS("bad"), KS("\0x"), K(9), KS("Option\0None")};
  k[6].String = std::string("Option\0", 7);
  k[7].String = std::string("Result\0Ok", 9);
  k[9].String = std::string("\0x", 2);
  // The zero byte counts towards the length: 6 + 1 + 4 = 11.
  k[11].String = std::string("Option\0None", 11);
  const auto with = withPoint;
  // In "one site, two field names" r4 starts as nil, so the first pass stores its record there,
  // changes r1 to "z" and jumps back to the same MAKE_RECORD. That pass runs 8 instructions, the
  // second runs 3 before leaving, and the last two make 13. Rows in which a variant, a payload or
  // a vector lands on the register it is read from check that the value outlives the overwritten
  // holder. RECORD_WITH has two refusals, for a name that isn't a String and for a target that is
  // neither Record nor Dict.
  runPrograms({
      {"field name not a String", k, {loadValue(1, 1), I(MAKE_RECORD, 0, 1, 1, 4), I(RETURN, 0)},
       "! t.tvn:2:1: record field name must be String", 2},
      {"record without fields", k, {I(MAKE_RECORD, 0, 1, 0, 4), I(RETURN, 0)}, "= Point{}", 2},
      // One site making records of another field name the second time:
      // the first record keeps its own name.
      {"one site, two field names", k, {loadValue(1, 0), loadValue(2, 1), I(MAKE_RECORD, 5, 1, 1, 4), I(IS_NIL, 6, 4),
                                        I(JUMP_FALSE, 6, 0, 0, 8), I(MOVE, 4, 5), loadValue(1, 5), I(JUMP, 0, 0, 0, 2),
                                        I(MAKE_VECTOR, 0, 4, 0, 2), I(RETURN, 0)},
       "= [Point{:x 1} Point{:z 1}]", 13},
      // A record holds its own reference to a field's object: the dictionary
      // in r2 is shared once it is a field, so the update after it copies.
      {"a field's object is held", k, {loadValue(6, 0), loadValue(7, 1), I(MAKE_DICT, 2, 6, 0, 1), loadValue(1, 0),
                                       loadValue(3, 2), loadValue(4, 1), I(MAKE_RECORD, 5, 1, 2, 4), loadValue(8, 10),
                                       I(DICT_ASSOC, 2, 2, 6, 8), I(RETURN, 5)},
       "= Point{:x {:x 1} :y 1}", 10},
      {"get with an Int name", k, with({I(RECORD_GET, 0, 5, 2), I(RETURN, 0)}),
       "! t.tvn:6:1: record access expects a Record and String field", 6},
      {"collection get of a field", k, with({I(COLLECTION_GET, 0, 5, 1), I(RETURN, 0)}), "= 1", 7},
      {"collection get of a missing field", k, with({loadValue(6, 5), I(COLLECTION_GET, 0, 5, 6), I(RETURN, 0)}),
       "! t.tvn:7:1: unknown app::Point field z", 7},
      {"collection get of a record by Int", k, with({I(COLLECTION_GET, 0, 5, 2), I(RETURN, 0)}),
       "! t.tvn:6:1: Record fields are named by String values", 6},
      {"with an Int name", k, with({I(RECORD_WITH, 0, 5, 2, 2), I(RETURN, 0)}),
       "! t.tvn:6:1: record update expects a Record and String field", 6},
      {"with of an Int", k, with({I(RECORD_WITH, 0, 2, 1, 2), I(RETURN, 0)}),
       "! t.tvn:6:1: record update expects a Record or Dict and String field", 6},
      {"with sets the field", k, with({loadValue(6, 10), I(RECORD_WITH, 0, 5, 1, 6), I(RETURN, 0)}), "= Point{:x 9 :y 2.5}", 8},
      {"with into itself", k, with({loadValue(6, 10), I(RECORD_WITH, 5, 5, 1, 6), I(RETURN, 5)}), "= Point{:x 9 :y 2.5}", 8},
      {"merge sets known fields", k, with({loadValue(6, 10), I(MAKE_DICT, 7, 1, 0, 1), I(MAKE_DICT, 7, 5, 0, 0),
                                           I(MAKE_DICT, 8, 1, 0, 1), I(RECORD_MERGE, 0, 5, 8), I(RETURN, 0)}),
       "= Point{:x 1 :y 2.5}", 11},
      {"merge of a dict", k, with({I(MAKE_DICT, 6, 0, 0, 0), I(RECORD_MERGE, 0, 6, 6), I(RETURN, 0)}),
       "! t.tvn:7:1: record merge expects a Record and Dict patch", 7},
      {"merge with an Int patch", k, with({I(RECORD_MERGE, 0, 5, 2), I(RETURN, 0)}),
       "! t.tvn:6:1: record merge expects a Record and Dict patch", 6},
      // The machine once shared this instruction's handler with VARIANT_TAG
      // and answered a variant's case name.
      {"merge of a variant", k, {I(MAKE_VARIANT, 2, 0, 0, 11), I(MAKE_DICT, 3, 0, 0, 0), I(RECORD_MERGE, 0, 2, 3),
                                 I(RETURN, 0)},
       "! t.tvn:3:1: record merge expects a Record and Dict patch", 3},
      {"merge leaves the input", k, with({loadValue(7, 10), I(MAKE_DICT, 8, 1, 0, 1), loadValue(7, 10), I(MOVE, 6, 1),
                                          I(MAKE_DICT, 8, 6, 0, 1), I(RECORD_MERGE, 9, 5, 8), I(MAKE_VECTOR, 0, 5, 0, 1),
                                          I(MOVE, 1, 9), I(MAKE_VECTOR, 0, 0, 0, 2), I(RETURN, 0)}),
       "= [[Point{:x 1 :y 2.5}] Point{:x 9 :y 2.5}]", 15},
      {"variant without payload", k, {I(MAKE_VARIANT, 0, 1, 0, 11), I(RETURN, 0)}, "= None", 2},
      {"variant payload", k, {loadValue(1, 1), I(MAKE_VARIANT, 2, 1, 1, 7), I(VARIANT_PAYLOAD, 0, 2), I(RETURN, 0)}, "= 1", 4},
      // A constructor into its payload's own register takes the payload
      // over; beside it, the payload's register keeps its value; a payload
      // read over its variant's register outlives the variant.
      {"variant over its payload's register", k, {loadValue(1, 1), I(MAKE_VECTOR, 2, 1, 0, 1), I(MAKE_VARIANT, 2, 2, 1, 7),
                                                  I(VARIANT_PAYLOAD, 3, 2), I(MAKE_VECTOR, 0, 2, 0, 2), I(RETURN, 0)},
       "= [Ok([1]) [1]]", 6},
      {"variant beside its payload's register", k, {loadValue(1, 1), I(MAKE_VECTOR, 2, 1, 0, 1), I(MAKE_VARIANT, 3, 2, 1, 7),
                                                    I(MAKE_VECTOR, 0, 2, 0, 2), I(RETURN, 0)},
       "= [[1] Ok([1])]", 5},
      {"payload over its variant's register", k, {loadValue(1, 1), I(MAKE_VECTOR, 2, 1, 0, 1), I(MAKE_VARIANT, 3, 2, 1, 7),
                                                  I(MOVE, 2, 1), I(VARIANT_PAYLOAD, 3, 3), I(MAKE_VECTOR, 0, 2, 0, 2),
                                                  I(RETURN, 0)},
       "= [1 [1]]", 7},
      // A vector made into the register of its first element, cases
      // without a payload in it and beside it.
      {"vector over its first element's register", k, {loadValue(1, 1), I(MAKE_VARIANT, 2, 1, 1, 7), I(MAKE_VARIANT, 3, 0, 0, 11),
                                                       I(MAKE_VECTOR, 2, 2, 0, 2), I(MAKE_VARIANT, 3, 0, 0, 11),
                                                       I(MAKE_VECTOR, 0, 2, 0, 2), I(RETURN, 0)},
       "= [[Ok(1) None] None]", 7},
      {"variant tag of an Int", k, {loadValue(1, 1), I(VARIANT_TAG, 0, 1), I(RETURN, 0)},
       "! t.tvn:2:1: variant tag expects a Variant", 2},
      {"variant tag of another case", k, {I(MAKE_VARIANT, 2, 1, 0, 11), I(VARIANT_TAG, 0, 2), I(RETURN, 0)},
       "= \"None\"", 3},
      {"variant payload of an Int", k, {loadValue(1, 1), I(VARIANT_PAYLOAD, 0, 1), I(RETURN, 0)},
       "! t.tvn:2:1: variant case has no payload", 2},
      {"unbox nil", k, {I(UNBOX_DYNAMIC, 0, 1, 0, 0), I(RETURN, 0)}, "= nil", 2},
      {"unbox a String as Int", k, {loadValue(1, 0), I(UNBOX_DYNAMIC, 0, 1, 0, 2), I(RETURN, 0)},
       "! t.tvn:2:1: dynamic value is not Int", 2},
      {"unbox a record as Variant", k, with({I(UNBOX_DYNAMIC, 0, 5, 0, 8), I(RETURN, 0)}),
       "! t.tvn:6:1: dynamic value is not Variant", 6},
      {"unbox a function", k, {I(LOAD_FUNCTION, 1, 0, 0, 0), I(UNBOX_DYNAMIC, 0, 1, 0, 9), I(IS_NIL, 0, 0), I(RETURN, 0)},
       "= false", 4},
      {"box and unbox a vector", k, {loadValue(1, 1), I(MAKE_VECTOR, 2, 1, 0, 1), I(BOX_VECTOR_DYNAMIC, 3, 2),
                                     I(UNBOX_VECTOR_DYNAMIC, 0, 3), I(RETURN, 0)},
       "= [1]", 5},
  });
}

// JSON arrays and objects read in place inside a parsed document; r3 is the
// document {"a": [1, 2], "b": "x"}, r4 its array "a".
TEST(LazyJson, ReadInPlaceByTheCollectionInstructions) {
  // The document is one raw string, so its quotes need no escapes. Constants 4 and 5 are the Ints
  // 1 and 2, used as indexes and slice bounds.
  std::vector<Constant> k = {KS(R"({"a":[1,2],"b":"x"})"), KS("a"), KS("b"), KS("z"), K(1), K(2), KS("Point"),
                             KS("+")};
  std::vector<Instruction> doc = {loadValue(1, 0), I(JSON_PARSE, 2, 1), I(VARIANT_PAYLOAD, 3, 2), loadValue(5, 1),
                                  I(COLLECTION_GET, 4, 3, 5)};
  auto with = [&](std::vector<Instruction> tail) {
    std::vector<Instruction> code = doc;
    code.insert(code.end(), tail.begin(), tail.end());
    return code;
  };
  // The parsed values pass for a Vector and a Dict when unboxed, measured, indexed or sliced, and
  // assoc, merge and append give ordinary collections that print in full. Two instructions treat
  // them differently: STRINGIFY gives a fixed text, and RECORD_MERGE refuses the object as a patch
  // although DICT_MERGE takes it as a base. Element 1 of [1, 2] is 2, and index 2 is already past
  // the end.
  runPrograms({
      {"stringify of an object", k, with({I(STRINGIFY, 0, 3), I(RETURN, 0)}), "= \"<unsupported value>\"", 7},
      {"stringify of an array", k, with({I(STRINGIFY, 0, 4), I(RETURN, 0)}), "= \"<unsupported value>\"", 7},
      {"length of an object", k, with({I(LENGTH, 0, 3), I(RETURN, 0)}), "= 2", 7},
      {"length of an array", k, with({I(DYNAMIC_LENGTH, 0, 4), I(RETURN, 0)}), "= 2", 7},
      {"element of an array", k, with({loadValue(6, 4), I(COLLECTION_GET, 0, 4, 6), I(RETURN, 0)}), "= 2", 8},
      {"element past an array", k, with({loadValue(6, 5), I(COLLECTION_GET, 0, 4, 6), I(RETURN, 0)}),
       "! t.tvn:7:1: Vector index is out of range", 7},
      {"missing member", k, with({loadValue(6, 3), I(COLLECTION_GET, 0, 3, 6), I(RETURN, 0)}), "= nil", 8},
      {"dict get of a member", k, with({loadValue(6, 2), I(DICT_GET, 0, 3, 6), I(RETURN, 0)}), "= \"x\"", 8},
      {"dict get of an array", k, with({I(DICT_GET, 0, 4, 5), I(RETURN, 0)}), "! t.tvn:6:1: get expects a Dict", 6},
      {"an array is a Vector", k, with({I(UNBOX_DYNAMIC, 0, 4, 0, 5), I(LENGTH, 0, 0), I(RETURN, 0)}), "= 2", 8},
      {"an object is a Dict", k, with({I(UNBOX_DYNAMIC, 0, 3, 0, 6), I(LENGTH, 0, 0), I(RETURN, 0)}), "= 2", 8},
      {"an object is no Vector", k, with({I(UNBOX_DYNAMIC, 0, 3, 0, 5), I(RETURN, 0)}),
       "! t.tvn:6:1: dynamic value is not Vector", 6},
      {"assoc onto an object", k, with({I(DICT_ASSOC, 0, 3, 5, 5), I(RETURN, 0)}), "= {:a \"a\" :b \"x\"}", 7},
      {"merge onto an object", k, with({I(MAKE_DICT, 6, 0, 0, 0), I(DICT_MERGE, 0, 3, 6), I(RETURN, 0)}),
       "= {:a [1 2] :b \"x\"}", 8},
      {"record merge of an object patch", k,
       with({loadValue(6, 1), loadValue(7, 4), I(MAKE_RECORD, 8, 6, 1, 6), I(RECORD_MERGE, 0, 8, 3), I(RETURN, 0)}),
       "! t.tvn:9:1: record merge expects a Record and Dict patch", 9},
      {"slice of an array", k, with({loadValue(6, 4), loadValue(7, 5), I(SLICE, 0, 4, 6, 7), I(RETURN, 0)}), "= [2]", 9},
      {"append to an array", k, with({I(VECTOR_APPEND, 0, 4, 5), I(RETURN, 0)}), "= [1 2 \"a\"]", 7},
      {"join of an array of Ints", k, with({loadValue(6, 7), I(STRING_JOIN, 0, 4, 6), I(RETURN, 0)}),
       "! t.tvn:7:1: join expects a Vector of String values", 7},
  });
}

// A dictionary's "$tavrine" entry can change which dynamic type it passes for. With
// "terminal-pane" it is refused as a Dict and accepted as a Terminal, while with "command" it is
// still a Dict, so the value decides and not the mere presence of the key.
TEST(Records, DynamicTagsOfTaggedDictionaries) {
  std::vector<Constant> k = {KS("$tavrine"), KS("terminal-pane"), KS("command")};
  auto unbox = [&](int32_t kind, int32_t tag) {
    return std::vector<Instruction>{loadValue(1, 0), loadValue(2, kind), I(MAKE_DICT, 3, 1, 0, 1),
                                    I(UNBOX_DYNAMIC, 0, 3, 0, tag), I(RETURN, 0)};
  };
  runPrograms({
      {"pane is not a Dict", k, unbox(1, 6), "! t.tvn:4:1: dynamic value is not Dict", 4},
      {"pane is a Terminal", k, unbox(1, 12), "= {:$tavrine \"terminal-pane\"}", 5},
      {"command is a Dict", k, unbox(2, 6), "= {:$tavrine \"command\"}", 5},
  });
}

}  // namespace
}  // namespace tavrine::bytecode::testing
