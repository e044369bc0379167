// Vector storage and dictionaries as the machine holds them: the storage
// that producers and collection operations choose, the prepared collection
// moves and ephemeral string flags, and state-dictionary runs. Results kept
// inside a state-dictionary model stay register values, which is how these
// tests see the storage a run chose.
#include <gtest/gtest.h>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"
#include "value/collection.h"
#include "value/dicts.h"
#include "value/display.h"
#include "value/records.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using value::ObjectKind;
using value::Value;

// Assembles small programs by hand, runs them, and compares the displayed result, the instruction
// count and the kinds of the objects left behind, unprepared, prepared and in places with fast
// paths off. The entry is function 0 and callbacks stand after it; programs name functions,
// constants and jump targets by index, so the order of each list is part of the program. Storage
// programs end in model, and runModel opens the returned dictionary to read the kinds of its two
// values. The flag and callback tables ask the preparation analyses directly and run nothing. A
// few tests keep one executor over several runs, because what one run leaves for the next is what
// they check.
Instruction loadStored(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

// Constants shared by the programs below.
enum : int32_t { kOne, kTwo, kThree, kV, kW, kText, kComma, kTrue, kB, kHalf };
// The position of each entry is its number in the enum above, and LOAD_CONST takes that number. A
// new constant belongs at the end of both lists, and it also moves the constant 10 that a later
// test adds by position.
std::vector<Constant> constants() {
  return {K(1), K(2), K(3), KS("v"), KS("w"), KS("a,b,c"), KS(","), KB(true), KS("b"), KF(0.5)};
}

// Callbacks, functions 1 to 6.
enum : int32_t {
  // Starts at 1 because function 0 is the entry under test. The order must stay that of the list
  // in withCallbacks, since LOAD_FUNCTION picks a callback by this number alone.
  kAddOne = 1,
  kIsTwo,
  kIsEven,
  kAlways,
  kIsB,
  kIdentityString,
  kIdentityRecord,
  kAddOneBoxed,
  kAddOneUntyped,
  kHalfUntyped,
  kOneOrHalfUntyped,
  kTwiceNumber
};
// Puts the program under test in front of the callbacks, so that it becomes function 0 with 16
// registers. The callbacks differ in what can be known of their result before they run: a declared
// type, a closing INT_RETURN, or nothing at all until the first element has been mapped. Programs
// that use no callback still carry the whole list.
std::vector<Fn> withCallbacks(std::vector<Instruction> entry) {
  return {
      {std::move(entry), 16},
      {{I(INT_RETURN, 0, 0, 0, kOne)}, 1, 1},                                         // x + 1
      {{I(INT_RETURN, 0, 0, 5, kTwo)}, 1, 1},                                         // x == 2
      {{I(INT_REMAINDER_PREDICATE_CONST, 0, 0, 0, kTwo), I(RETURN, 0)}, 1, 1},        // even
      {{loadStored(1, kTrue), I(RETURN, 1)}, 2, 1},                                         // true
      {{loadStored(1, kB), I(EQUAL_STRING, 2, 0, 1), I(RETURN, 2)}, 3, 1},                  // x == "b"
      {{I(RETURN, 0)}, 1, 1, false, "", true, "String"},                              // x, declared String
      {{I(RETURN, 0)}, 1, 1, false, "", true, "Point"},                               // x, declared a record
      // x + 1 through a dynamic box: an Int result, but no frameless kernel takes it
      {{I(BOX_DYNAMIC, 1, 0, 0, 2), I(UNBOX_DYNAMIC, 2, 1, 0, 2), I(INT_RETURN, 2, 0, 0, kOne)}, 3, 1},
      // Results of no known storage, in frames: x + 1; 0.5; x == 1 ? x : 0.5
      {{I(BOX_DYNAMIC, 1, 0, 0, 2), I(UNBOX_DYNAMIC, 2, 1, 0, 2), loadStored(3, kOne), I(ADD_INT, 2, 2, 3), I(RETURN, 2)},
       4, 1},
      {{I(BOX_DYNAMIC, 1, 0, 0, 2), loadStored(2, kHalf), I(RETURN, 2)}, 3, 1},
      {{I(BOX_DYNAMIC, 1, 0, 0, 2), loadStored(2, kOne), I(EQUAL_INT, 3, 0, 2), I(JUMP_FALSE, 3, 0, 0, 5), I(RETURN, 0),
        loadStored(2, kHalf), I(RETURN, 2)},
       4, 1},
      // x * 2 over Any, undecided storage: the frameless straight-line kernel takes it
      {{I(BOX_DYNAMIC, 1, 0, 0, 2), loadStored(2, kTwo), I(MULTIPLY_NUMBER, 2, 1, 2), I(RETURN, 2)}, 3, 1},
  };
}

// The entry's tail: a model {"v": r9, "w": r11}, returned.
std::vector<Instruction> model(std::vector<Instruction> code, uint8_t v, uint8_t w) {
  // MAKE_DICT reads its two pairs from r8 to r11, so the values are moved between the keys. These
  // moves overwrite registers in turn: w must not be r8, r9 or r10, and v must not be r8. The
  // moves also count as reads after the code under test. Passing a MAP's input register as v is
  // therefore how a case says that the input is read again.
  code.insert(code.end(), {loadStored(8, kV), I(MOVE, 9, v), loadStored(10, kW), I(MOVE, 11, w), I(MAKE_DICT, 0, 8, 0, 2),
                           I(RETURN, 0)});
  return code;
}

// r4 = [1 2 3] from constants (a static literal when prepared).
std::vector<Instruction> literal123() { return {loadStored(1, kOne), loadStored(2, kTwo), loadStored(3, kThree), I(MAKE_VECTOR, 4, 1, 0, 3)}; }
// r5 = [1 2] ++ [3], a vector of its own.
std::vector<Instruction> appended123() {
  // r4 keeps [1 2] and r1 to r3 keep 1, 2 and 3, which later instructions use as operands and as
  // slice bounds. The append comes last so that a MAP or FILTER placed after this code directly
  // follows the producer of its input; a LOAD_FUNCTION has to go in front of it for the same
  // reason.
  return {loadStored(1, kOne), loadStored(2, kTwo), I(MAKE_VECTOR, 4, 1, 0, 2), loadStored(3, kThree), I(VECTOR_APPEND, 5, 4, 3)};
}
// The left side is taken by value, so named pieces such as split, ab and start can be used in many
// cases and stay as they were. Jump targets are not adjusted: a jump in the right side must
// already count the instructions of the left.
std::vector<Instruction> operator+(std::vector<Instruction> a, const std::vector<Instruction>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What one run showed. The text starts with "= " for a value and "! " for an error, as in the
// expected strings. v and w stay at the default kind when the run fails, when the key is absent or
// when its value is no object.
struct Seen {
  std::string text;
  uint64_t count = 0;
  ObjectKind v{}, w{};
  uint32_t moves = 0;
};

// Runs function 0 on an executor of its own, so that no count or dictionary from an earlier run
// can reach this one. The last argument of executeFunction turns on the state-dictionary mode;
// without it a model comes back as ObjectKind::Map, as the StateDictionaries test shows, and not
// as the dictionary opened here.
Seen runModel(const Module& m, bool prepared, bool fast) {
  Limits limits;
  limits.FastPaths = fast;
  auto ex = validatedExecutor(limits, nullptr, prepared ? vm::Prepare(m) : m);
  EXPECT_TRUE(ex.has_value());
  auto r = (*ex)->executeFunction(0, {}, nullptr, true);
  Seen s;
  // Both numbers are taken before the result is looked at, so that a failing run reports its
  // instruction count too.
  s.count = (*ex)->lastRunReport().Instructions;
  s.moves = (*ex)->lastRunReport().CollectionMoves;
  if (!r) {
    s.text = "! " + r.error().text();
    return s;
  }
  s.text = "= " + value::Display(*r);
  const value::DictValue* d = value::asDict(*r);
  // An EXPECT with a return of its own, because the ASSERT macros of gtest work only in functions
  // that return void.
  EXPECT_NE(d, nullptr) << s.text;
  if (!d) return s;
  // Looks at the object itself, since the display cannot tell storages apart: an Int vector and a
  // generic one both print as [1 2 3].
  auto kindOf = [&](const char* key) {
    const Value* e = d->get(key);
    return e && e->isObject() ? e->object()->kind() : ObjectKind{};
  };
  s.v = kindOf("v");
  s.w = kindOf("w");
  return s;
}

// One program with what it must leave under "v" and "w". The text holds for every mode, while the
// kinds are given once for the unprepared and once for the prepared run.
struct StorageCase {
  const char* name;
  std::vector<Instruction> code;
  const char* text;
  ObjectKind plainV, plainW;        // unprepared
  ObjectKind preparedV, preparedW;  // prepared, fast paths on
  // How many times the prepared run builds a result in its input's storage. Unprepared runs and
  // runs without fast paths must report 0 whatever stands here.
  uint32_t preparedMoves;
};

// Every mode gives the same value and count; storage and moves differ only
// where preparation grants them.
void checkStorage(const std::vector<StorageCase>& cases) {
  for (const StorageCase& c : cases) {
    // All four runs of a case start from this one module, and runModel prepares it anew where
    // asked, so a difference between runs comes from the mode and not from the program.
    Module m = assemble(constants(), withCallbacks(c.code));
    Seen plain = runModel(m, false, true);
    EXPECT_EQ(plain.text, c.text) << c.name;
    EXPECT_EQ(plain.v, c.plainV) << c.name;
    EXPECT_EQ(plain.w, c.plainW) << c.name;
    // The permission to take over an input comes from the flags that preparation computes, so an
    // unprepared module makes no move even with fast paths on.
    EXPECT_EQ(plain.moves, 0u) << c.name;
    Seen prepared = runModel(m, true, true);
    EXPECT_EQ(prepared.text, c.text) << c.name << " (prepared)";
    // Preparation may change how an instruction does its work but not how many are counted. The
    // unprepared count is the measure for every other mode.
    EXPECT_EQ(prepared.count, plain.count) << c.name << " (prepared)";
    EXPECT_EQ(prepared.v, c.preparedV) << c.name << " (prepared)";
    EXPECT_EQ(prepared.w, c.preparedW) << c.name << " (prepared)";
    EXPECT_EQ(prepared.moves, c.preparedMoves) << c.name << " (prepared)";
    // With fast paths off, only text, count and the absence of moves are compared, for the plain
    // and the prepared module alike. The storage kinds are left open here, so a change of storage
    // on the slow path does not fail these cases.
    for (bool p : {false, true}) {
      Seen slow = runModel(m, p, false);
      EXPECT_EQ(slow.text, c.text) << c.name << " (fast paths off)";
      EXPECT_EQ(slow.count, plain.count) << c.name << " (fast paths off)";
      EXPECT_EQ(slow.moves, 0u) << c.name << " (fast paths off)";
    }
  }
}

constexpr ObjectKind kInts = ObjectKind::IntVector;
// This is the kind the case names call generic. Mixed elements such as [1 "v" 1] need it, and
// Strings are held this way too unless preparation saw that the vector is consumed at once.
constexpr ObjectKind kList = ObjectKind::List;
// Expected only in the prepared columns below: an unprepared split or filter of the same Strings
// gives kList.
constexpr ObjectKind kStrings = ObjectKind::StringVector;

// Where the callback is loaded decides many of these cases. In literal123() + fn + MAP the
// LOAD_FUNCTION stands between producer and MAP, and no move is expected. In fn + appended123() +
// MAP the append stands right before the MAP, and one move is expected if the input is not read
// again. Reordering a program can therefore change its expected moves while its text stays the
// same.
TEST(VectorStorage, ProducersAndCollectionOperations) {
  auto fn = [](uint8_t r, int32_t f) { return I(LOAD_FUNCTION, r, 0, 0, f); };
  // Leaves "," in r2, which the STRING_JOIN of a later case uses again as its separator: the
  // filtered ["b"] joins to "b".
  std::vector<Instruction> split = {loadStored(1, kText), loadStored(2, kComma), I(STRING_SPLIT, 3, 1, 2)};
  // SLICE takes its bounds from registers, and r1 to r3 happen to hold 1, 2 and 3. So I(SLICE, 6,
  // 5, 1, 3) on [1 2 3] runs from index 1 up to but not including 3 and gives [2 3]. Where a case
  // names both the changed and the kept vector, the kept one guards against writing in place:
  // after MOVE r6, r5 the next concat must copy, giving seven elements in r5 while r6 keeps five.
  checkStorage({
      {"vector literals choose storage from their elements",
       model(literal123() + std::vector{loadStored(5, kHalf), I(MAKE_VECTOR, 6, 4, 0, 2)}, 4, 6),
       "= {:v [1 2 3] :w [[1 2 3] 0.5]}", kInts, kList, kInts, kList, 0},
      {"a range leaves the run as a persistent Int vector",
       model({loadStored(1, kOne), loadStored(2, kThree), I(RANGE, 4, 1, 2), I(MOVE, 5, 4)}, 4, 5),
       "= {:v [1 2] :w [1 2]}", kInts, kInts, kInts, kInts, 0},
      {"append and concat keep shared storage",
       model(appended123() + std::vector{I(VECTOR_CONCAT, 6, 5, 4)}, 5, 6),
       "= {:v [1 2 3] :w [1 2 3 1 2]}", kInts, kInts, kInts, kInts, 0},
      {"appending a vector to itself copies it",
       model({loadStored(1, kOne), loadStored(2, kV), I(MOVE, 3, 1), I(MAKE_VECTOR, 4, 1, 0, 3), I(VECTOR_APPEND, 4, 4, 4)}, 4,
             4),
       R"(= {:v [1 "v" 1 [1 "v" 1]] :w [1 "v" 1 [1 "v" 1]]})", kList, kList, kList, kList, 0},
      {"map with an Int callback keeps Int storage",
       model(literal123() + std::vector{fn(6, kAddOne), I(MAP, 7, 6, 4)}, 4, 7),
       "= {:v [1 2 3] :w [2 3 4]}", kInts, kInts, kInts, kInts, 0},
      {"map with a comparison callback makes Bool storage",
       model(literal123() + std::vector{fn(6, kIsTwo), I(MAP, 7, 6, 4)}, 7, 7),
       "= {:v [false true false] :w [false true false]}", ObjectKind::BoolVector, ObjectKind::BoolVector,
       ObjectKind::BoolVector, ObjectKind::BoolVector, 0},
      {"map with a callback declared to return a record is generic",
       model(literal123() + std::vector{fn(6, kIdentityRecord), I(MAP, 7, 6, 4)}, 7, 7),
       "= {:v [1 2 3] :w [1 2 3]}", kList, kList, kList, kList, 0},
      {"split is typed only when consumed at once; a String map is generic unless consumed",
       model(split + std::vector{fn(6, kIdentityString), I(MAP, 7, 6, 3)}, 3, 7),
       R"(= {:v ["a" "b" "c"] :w ["a" "b" "c"]})", kList, kList, kStrings, kList, 0},
      {"filter keeps Int storage and the input's elements",
       model(literal123() + std::vector{fn(6, kIsEven), I(FILTER, 7, 6, 4)}, 4, 7),
       "= {:v [1 2 3] :w [2]}", kInts, kInts, kInts, kInts, 0},
      {"filter of a mixed vector yields its elements",
       model({loadStored(1, kOne), loadStored(2, kV), I(MOVE, 3, 1), I(MAKE_VECTOR, 4, 1, 0, 3), fn(6, kAlways),
              I(FILTER, 7, 6, 4)},
             7, 7),
       R"(= {:v [1 "v" 1] :w [1 "v" 1]})", kList, kList, kList, kList, 0},
      // Both FILTERs are consumed at once, so both keep String storage; the
      // first builds in the split's storage, the second may not take over
      // the first one's, which is read again.
      {"filter of Strings: typed only when consumed at once, never moving a vector read again",
       model(std::vector{fn(6, kAlways), fn(7, kIsB)} + split +
                 std::vector{I(FILTER, 4, 6, 3), I(FILTER, 5, 7, 4), I(STRING_JOIN, 12, 5, 2)},
             4, 12),
       R"(= {:v ["a" "b" "c"] :w "b"})", kList, ObjectKind::String, kStrings, ObjectKind::String, 1},
      {"a filter of Strings is generic unless consumed at once",
       model(std::vector{fn(6, kAlways)} + split + std::vector{I(FILTER, 4, 6, 3)}, 4, 4),
       R"(= {:v ["a" "b" "c"] :w ["a" "b" "c"]})", kList, kList, kList, kList, 0},
      // (Callbacks that run in frames; the straight-line kernel takes an
      // input over as they do, the other frameless kernels build new storage.)
      {"a map takes over an input that nothing reads again",
       model(std::vector{fn(6, kAddOneBoxed)} + appended123() + std::vector{I(MAP, 7, 6, 5)}, 7, 7),
       "= {:v [2 3 4] :w [2 3 4]}", kInts, kInts, kInts, kInts, 1},
      {"a map leaves an input that is read again",
       model(std::vector{fn(6, kAddOneBoxed)} + appended123() + std::vector{I(MAP, 7, 6, 5)}, 5, 7),
       "= {:v [1 2 3] :w [2 3 4]}", kInts, kInts, kInts, kInts, 0},
      {"the rest of a one-element vector keeps its storage kind",
       model({loadStored(1, kOne), I(MAKE_VECTOR, 4, 1, 0, 1), I(VECTOR_REST, 5, 4), I(MAKE_VECTOR, 6, 1, 0, 0),
              I(VECTOR_REST, 7, 6)},
             5, 7),
       "= {:v [] :w []}", kInts, kList, kInts, kList, 0},
      // In place or not, the result's kind follows the operands' kinds.
      {"concat onto an empty generic vector takes the right operand's kind",
       model({loadStored(1, kOne), loadStored(2, kV), I(MAKE_VECTOR, 4, 1, 0, 2), I(SLICE, 4, 4, 1, 1),
              I(MAKE_VECTOR, 6, 1, 0, 1), I(VECTOR_CONCAT, 4, 4, 6)},
             4, 6),
       "= {:v [1] :w [1]}", kInts, kInts, kInts, kInts, 0},
      {"concat of Int storage and a generic vector is generic",
       model(appended123() + std::vector{loadStored(6, kV), loadStored(7, kThree), I(MAKE_VECTOR, 6, 6, 0, 2), I(VECTOR_REST, 6, 6),
                                         I(VECTOR_CONCAT, 5, 5, 6)},
             5, 6),
       "= {:v [1 2 3 3] :w [3]}", kList, kList, kList, kList, 0},
      // Appends to `[]` decide the storage at the first element; a later
      // element of another kind makes a generic copy, the first stays.
      {"the first Int appended to an empty vector makes Int storage",
       model({I(MAKE_VECTOR, 4, 0, 0, 0), loadStored(1, kOne), I(VECTOR_APPEND, 4, 4, 1), loadStored(2, kV),
              I(VECTOR_APPEND, 5, 4, 2)},
             4, 5),
       R"(= {:v [1] :w [1 "v"]})", kInts, kList, kInts, kList, 0},
      {"the first String appended to an empty vector stays generic",
       model({I(MAKE_VECTOR, 4, 0, 0, 0), loadStored(1, kV), I(VECTOR_APPEND, 4, 4, 1), loadStored(2, kOne),
              I(VECTOR_APPEND, 5, 4, 2)},
             4, 5),
       R"(= {:v ["v"] :w ["v" 1]})", kList, kList, kList, kList, 0},
      // A run concatenated onto a vector that only its register holds grows
      // it in place; a vector held elsewhere, the vector itself as its own
      // right side, a run that reads its storage and another storage kind
      // all leave the left side as it was.
      {"concat onto an owned vector, and onto one held in another register",
       model(appended123() + std::vector{I(VECTOR_CONCAT, 5, 5, 4), I(MOVE, 6, 5), I(VECTOR_CONCAT, 5, 5, 4)}, 5, 6),
       "= {:v [1 2 3 1 2 1 2] :w [1 2 3 1 2]}", kInts, kInts, kInts, kInts, 0},
      {"concat of an owned vector with itself",
       model(appended123() + std::vector{I(VECTOR_CONCAT, 5, 5, 5), I(VECTOR_CONCAT, 5, 5, 5)}, 5, 5),
       "= {:v [1 2 3 1 2 3 1 2 3 1 2 3] :w [1 2 3 1 2 3 1 2 3 1 2 3]}", kInts, kInts, kInts, kInts, 0},
      {"concat of an owned vector with a slice that shares its storage",
       model(appended123() + std::vector{I(SLICE, 6, 5, 1, 3), I(VECTOR_CONCAT, 5, 5, 6)}, 5, 6),
       "= {:v [1 2 3 2 3] :w [2 3]}", kInts, kInts, kInts, kInts, 0},
      {"concat of an owned Int vector with Floats is generic",
       model(appended123() + std::vector{loadStored(6, kHalf), I(MOVE, 7, 6), I(MAKE_VECTOR, 6, 6, 0, 2),
                                         I(VECTOR_CONCAT, 5, 5, 6)},
             5, 6),
       "= {:v [1 2 3 0.5 0.5] :w [0.5 0.5]}", kList, ObjectKind::FloatVector, kList, ObjectKind::FloatVector, 0},
      {"slices of Int storage stay Int, short ones copied, long ones sharing",
       model(appended123() + std::vector{I(SLICE, 6, 5, 1, 2), I(SLICE, 7, 5, 2, 3), I(VECTOR_CONCAT, 6, 6, 7)}, 6, 7),
       "= {:v [2 3] :w [3]}", kInts, kInts, kInts, kInts, 0},
      {"a vector that a slice shares is copied by an append",
       model(appended123() + std::vector{I(SLICE, 6, 5, 1, 3), I(VECTOR_APPEND, 5, 5, 1)}, 5, 6),
       "= {:v [1 2 3 1] :w [2 3]}", kInts, kInts, kInts, kInts, 0},
      // A map of unknown result storage decides at its first result.
      {"an untyped map takes over its Int input at a first Int result",
       model(std::vector{fn(6, kAddOneUntyped)} + appended123() + std::vector{I(MAP, 7, 6, 5)}, 7, 7),
       "= {:v [2 3 4] :w [2 3 4]}", kInts, kInts, kInts, kInts, 1},
      {"an untyped map whose first result is a Float builds Float storage of its own",
       model(std::vector{fn(6, kHalfUntyped)} + appended123() + std::vector{I(MAP, 7, 6, 5)}, 7, 7),
       "= {:v [0.5 0.5 0.5] :w [0.5 0.5 0.5]}", ObjectKind::FloatVector, ObjectKind::FloatVector,
       ObjectKind::FloatVector, ObjectKind::FloatVector, 0},
      {"a taken-over input turns generic at a later Float, as a fresh builder does",
       model(std::vector{fn(6, kOneOrHalfUntyped)} + appended123() + std::vector{I(MAP, 7, 6, 5)}, 7, 7),
       "= {:v [1 0.5 0.5] :w [1 0.5 0.5]}", kList, kList, kList, kList, 1},
      {"a frameless untyped map takes over its Int input at a first Int result",
       model(std::vector{fn(6, kTwiceNumber)} + appended123() + std::vector{I(MAP, 7, 6, 5)}, 7, 7),
       "= {:v [2 4 6] :w [2 4 6]}", kInts, kInts, kInts, kInts, 1},
      {"a frameless untyped map leaves an input that is read again",
       model(std::vector{fn(6, kTwiceNumber)} + appended123() + std::vector{I(MAP, 7, 6, 5)}, 5, 7),
       "= {:v [1 2 3] :w [2 4 6]}", kInts, kInts, kInts, kInts, 0},
      {"a frameless filter keeps its elements in an input that nothing reads again",
       model(std::vector{fn(6, kIsEven)} + appended123() + std::vector{I(FILTER, 7, 6, 5)}, 7, 7),
       "= {:v [2] :w [2]}", kInts, kInts, kInts, kInts, 1},
      {"a frameless filter leaves an input that is read again",
       model(std::vector{fn(6, kIsEven)} + appended123() + std::vector{I(FILTER, 7, 6, 5)}, 5, 7),
       "= {:v [1 2 3] :w [2]}", kInts, kInts, kInts, kInts, 0},
      {"an untyped map leaves an input that is read again",
       model(std::vector{fn(6, kAddOneUntyped)} + appended123() + std::vector{I(MAP, 7, 6, 5)}, 5, 7),
       "= {:v [1 2 3] :w [2 3 4]}", kInts, kInts, kInts, kInts, 0},
  });
}

// Typed vectors and state dictionaries must not show through in instructions that know nothing of
// the storage chosen. r4 comes from RANGE and r6 from MAKE_VECTOR, so comparing them sets two
// producers of the same elements against each other.
TEST(VectorStorage, OtherInstructionsSeeTypedVectorsAndDictionariesAsTheirPlainValues) {
  struct Case {
    const char* name;
    std::vector<Instruction> tail;  // after r4 = range(1, 4), r5 = {v: 1}, r6 = [1 2 3], r7 = "v", r8 = 1
    // The tail starts at instruction 10, after the ten in start. An error names its place as
    // instruction plus one, then function plus one, so a failure of the first tail instruction in
    // function 0 reads 11:1. Adding an instruction to start moves that expected text.
    const char* expected;
  };
  // The range runs from 1 up to but not including the 4 in constant 10, which gives [1 2 3]. r1 to
  // r3 are then loaded again, as r2 held the 4. The tails rely on this: DICT_ASSOC with r1 puts
  // back the same 1, and with r3 it replaces 1 by 3.
  std::vector<Instruction> start = {loadStored(1, kOne),  loadStored(2, 10), I(RANGE, 4, 1, 2), loadStored(7, kV), loadStored(8, kOne),
                                    I(MAKE_DICT, 5, 7, 0, 1),
                                    loadStored(1, kOne),  loadStored(2, kTwo), loadStored(3, kThree), I(MAKE_VECTOR, 6, 1, 0, 3)};
  std::vector<Constant> k = constants();
  k.push_back(K(4));  // constant 10
  std::vector<Case> cases = {
      {"stringify", {I(STRINGIFY, 0, 4), I(RETURN, 0)}, R"(= "[1 2 3]")"},
      {"JSON", {I(MAKE_VECTOR, 8, 4, 0, 2), I(JSON_STRINGIFY, 0, 8), I(RETURN, 0)}, R"(= Ok("[[1,2,3],{\"v\":1}]"))"},
      {"equality of storages", {I(EQUAL_VALUE, 0, 4, 6), I(RETURN, 0)}, "= true"},
      {"equality of dictionaries",
       {I(DICT_ASSOC, 9, 5, 7, 1), I(EQUAL_VALUE, 0, 9, 5), I(RETURN, 0)}, "= true"},
      {"dynamic tags", {I(UNBOX_DYNAMIC, 8, 4, 0, 5), I(UNBOX_DYNAMIC, 9, 5, 0, 6), I(MAKE_VECTOR, 0, 8, 0, 2),
                        I(RETURN, 0)},
       "= [[1 2 3] {:v 1}]"},
      {"dict tag of a vector", {I(UNBOX_DYNAMIC, 0, 4, 0, 6), I(RETURN, 0)}, "! t.tvn:11:1: dynamic value is not Dict"},
      {"record merge of a layered dictionary",
       {I(MAKE_RECORD, 10, 7, 1, kV), I(DICT_ASSOC, 9, 5, 7, 3), I(RECORD_MERGE, 0, 10, 9),
        I(RETURN, 0)},
       "= v{:v 3}"},
  };
  for (const Case& c : cases) {
    Module m = assemble(k, {{start + c.tail, 12}});
    Outcome plain = run(m);
    EXPECT_EQ(plain.text, c.expected) << c.name;
    // The prepared run is held to the plain run's text and count. If the plain text is wrong, both
    // may agree here, and only the comparison with the expected text reports it.
    Outcome prepared = run(m, {}, true);
    EXPECT_EQ(prepared.text, plain.text) << c.name;
    EXPECT_EQ(prepared.count, plain.count) << c.name;
  }
}

// The program contains both optimisations at once: the literal that preparation builds ahead, and
// the MAP right after it whose input r4 is not read again. The literal belongs to the prepared
// module and serves every run, so the move flag has to give way to it.
TEST(VectorStorage, StaticLiteralIsNeverTakenOver) {
  // MAKE_VECTOR of constants, then MAP of it: both a literal and a move flag.
  Module m = vm::Prepare(assemble(
      constants(), withCallbacks(model(std::vector{I(LOAD_FUNCTION, 6, 0, 0, kAddOne)} + literal123() +
                                           std::vector{I(MAP, 4, 6, 4)},
                                       4, 4))));
  // Without these two checks the test could pass for the wrong reason, with no literal prepared or
  // no move flagged.
  ASSERT_FALSE(m.plans.staticVectors.empty());
  ASSERT_FALSE(m.plans.collectionMoves.empty());
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex.has_value());
  // Both rounds use the same executor and module. If the first run wrote its results into the
  // literal, the second would start from [2 3 4] and answer [3 4 5].
  for (int round = 0; round < 2; ++round) {
    auto r = (*ex)->executeFunction(0, {}, nullptr, true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(value::Display(*r), "{:v [2 3 4] :w [2 3 4]}") << "round " << round;
    EXPECT_EQ((*ex)->lastRunReport().CollectionMoves, 0u);
  }
  EXPECT_EQ(value::Display(m.plans.staticVectors[0][0].vector), "[1 2 3]");
}

struct FlagCase {
  const char* name;
  std::vector<Instruction> code;
  std::vector<size_t> flagged;  // instruction indexes; empty: no list at all
};

// Turns a flag list into the indexes that are set, so that a case can be written as {0, 2}. A
// missing list and an empty one would both give no indexes, so the list is also checked by itself:
// one entry for each instruction, and at least one of them set.
std::vector<size_t> flaggedOf(const std::optional<std::vector<bool>>& flags, size_t size) {
  std::vector<size_t> out;
  if (!flags) return out;
  EXPECT_EQ(flags->size(), size);
  for (size_t i = 0; i < flags->size(); ++i)
    if ((*flags)[i]) out.push_back(i);
  EXPECT_FALSE(out.empty()) << "a list exists only when something is flagged";
  return out;
}

// A function for the analyses alone. Sixteen registers cover the operands used in the flag cases;
// tests for which the register or parameter count matters set it afterwards.
Function functionOf(std::vector<Instruction> code) {
  Function f;
  f.Registers = 16;
  f.Code = std::move(code);
  return f;
}

// MAP and FILTER name result, callback and input, so MAP 4, 5, 3 reads r3. The flag sits on the
// MAP or FILTER and needs two things: the instruction right before it made r3, and the old r3 is
// not read later. The call window counts as a read, since it spans r2 and r3 even though no
// operand names r3. A jump to the very next instruction is already enough to drop the flag, and a
// later write to r3 before any read keeps it.
TEST(PreparedVectorFlags, CollectionMoves) {
  std::vector<FlagCase> cases = {
      {"after a producer, input not read again", {I(RANGE, 3, 1, 2), I(MAP, 4, 5, 3), I(RETURN, 4)}, {1}},
      {"after a non-producer", {I(MOVE, 3, 1), I(MAP, 4, 5, 3), I(RETURN, 4)}, {}},
      {"producer wrote another register", {I(RANGE, 6, 1, 2), I(MAP, 4, 5, 3), I(RETURN, 4)}, {}},
      {"input returned afterwards", {I(RANGE, 3, 1, 2), I(FILTER, 4, 5, 3), I(RETURN, 3)}, {}},
      {"input in a later call window",
       {I(RANGE, 3, 1, 2), I(MAP, 4, 5, 3), I(CALL, 6, 5, 2, 2), I(RETURN, 4)}, {}},
      {"input overwritten before any read",
       {I(RANGE, 3, 1, 2), I(MAP, 4, 5, 3), loadStored(3, 0), I(RETURN, 3)}, {1}},
      {"result written over the input", {I(MAKE_VECTOR, 3, 1, 0, 2), I(MAP, 3, 5, 3), I(RETURN, 3)}, {1}},
      {"any jump", {I(RANGE, 3, 1, 2), I(MAP, 4, 5, 3), I(JUMP, 0, 0, 0, 3), I(RETURN, 4)}, {}},
      {"first instruction", {I(MAP, 4, 5, 3), I(RETURN, 4)}, {}},
  };
  for (const FlagCase& c : cases)
    EXPECT_EQ(flaggedOf(vm::prepareCollectionMoves(functionOf(c.code)), c.code.size()), c.flagged) << c.name;
}

// The flag stands on the DICT_MERGE and needs MAKE_DICT directly before it, with the same register
// for literal, patch and result. A jump to instruction 1 would reach the merge without making the
// literal, so r3 could hold a dictionary that others still see. A jump to instruction 0 makes the
// literal again and does no harm.
TEST(PreparedVectorFlags, FreshPatchMerges) {
  std::vector<FlagCase> cases = {
      {"literal made for the merge", {I(MAKE_DICT, 3, 4, 0, 1), I(DICT_MERGE, 3, 1, 3), I(RETURN, 3)}, {1}},
      {"a jump lands on the merge",
       {I(MAKE_DICT, 3, 4, 0, 1), I(DICT_MERGE, 3, 1, 3), I(JUMP_FALSE, 5, 0, 0, 1), I(RETURN, 3)}, {}},
      {"a jump lands on the literal",
       {I(MAKE_DICT, 3, 4, 0, 1), I(DICT_MERGE, 3, 1, 3), I(JUMP_FALSE, 5, 0, 0, 0), I(RETURN, 3)}, {1}},
      {"result in another register", {I(MAKE_DICT, 3, 4, 0, 1), I(DICT_MERGE, 6, 1, 3), I(RETURN, 6)}, {}},
      {"literal in another register", {I(MAKE_DICT, 6, 4, 0, 1), I(DICT_MERGE, 3, 1, 3), I(RETURN, 3)}, {}},
      {"patch from a move", {I(MOVE, 3, 4), I(DICT_MERGE, 3, 1, 3), I(RETURN, 3)}, {}},
      {"first instruction", {I(DICT_MERGE, 3, 1, 3), I(RETURN, 3)}, {}},
  };
  for (const FlagCase& c : cases)
    EXPECT_EQ(flaggedOf(vm::prepareFreshPatchMerges(functionOf(c.code)), c.code.size()), c.flagged) << c.name;
}

// Here the flag stands on the producer, not on the consumer. Only a load of a constant or function
// into another register may come between them; a MOVE ends the search. In the chain of slice, map
// and filter, the SLICE at 0 is consumed by the MAP at 2 and that MAP by the FILTER at 3, which
// gives {0, 2}. The FILTER's own result is returned, so it gets no flag.
TEST(PreparedVectorFlags, EphemeralStrings) {
  std::vector<FlagCase> cases = {
      {"split then join", {I(STRING_SPLIT, 3, 1, 2), I(STRING_JOIN, 4, 3, 2), I(RETURN, 4)}, {0}},
      {"split, constant into another register, join",
       {I(STRING_SPLIT, 3, 1, 2), loadStored(5, 0), I(STRING_JOIN, 4, 3, 5), I(RETURN, 4)}, {0}},
      {"split, move, join", {I(STRING_SPLIT, 3, 1, 2), I(MOVE, 5, 1), I(STRING_JOIN, 4, 3, 2), I(RETURN, 4)}, {}},
      {"split, constant over the split, join",
       {I(STRING_SPLIT, 3, 1, 2), loadStored(3, 0), I(STRING_JOIN, 4, 3, 2), I(RETURN, 4)}, {}},
      {"join of another register", {I(STRING_SPLIT, 3, 1, 2), I(STRING_JOIN, 4, 5, 2), I(RETURN, 4)}, {}},
      {"slice then map, map then filter",
       {I(SLICE, 3, 1, 2, 6), I(LOAD_FUNCTION, 5, 0, 0, 1), I(MAP, 4, 5, 3), I(FILTER, 7, 5, 4), I(RETURN, 7)},
       {0, 2}},
      {"producer is the last instruction", {I(RETURN, 4), I(STRING_SPLIT, 3, 1, 2)}, {}},
  };
  for (const FlagCase& c : cases)
    EXPECT_EQ(flaggedOf(vm::prepareEphemeralStringVectors(functionOf(c.code)), c.code.size()), c.flagged)
        << c.name;
}

// Checks two answers that preparation gives about a callback before it runs: the storage its
// results will have, and whether its registers can serve the next element without being cleared.
TEST(CollectionCallbacks, ResultStorageAndScratchReuse) {
  using value::VectorStorage;
  struct Case {
    const char* name;
    std::string resultType;
    std::vector<Instruction> code;
    uint16_t parameters, registers;
    // Undecided means that only the first result can tell. The operation in INT_RETURN decides it,
    // 0 giving Int and 6 giving Bool, but a RETURN earlier in the code could answer with another
    // kind, so that case stays undecided.
    VectorStorage storage;
    // True only if each register read is a parameter or was written earlier in the same call. With
    // one parameter, ADD_INT 1, 0, 2 reads r2 before anything wrote it, and with reused registers
    // it would see what the call for the previous element left there. An instruction the analysis
    // has no entry for also gives false.
    bool reuses;
  };
  std::vector<Case> cases = {
      {"declared String", "String", {I(RETURN, 0)}, 1, 1, VectorStorage::String, true},
      {"declared record", "Point", {I(RETURN, 0)}, 1, 1, VectorStorage::Generic, true},
      {"no code", "", {}, 1, 1, VectorStorage::Undecided, true},
      {"plain return", "Int", {I(RETURN, 0)}, 1, 1, VectorStorage::Undecided, true},
      {"int return add", "", {I(INT_BINARY_CONST, 1, 0, 2, 0), I(INT_RETURN, 1, 0, 0, 0)}, 1, 2, VectorStorage::Int,
       true},
      {"int return comparison", "Bool", {I(INT_RETURN, 0, 0, 6, 0)}, 1, 1, VectorStorage::Bool, true},
      {"int return after an early return", "", {I(RETURN, 0), I(INT_RETURN, 0, 0, 0, 0)}, 1, 1,
       VectorStorage::Undecided, true},
      {"scratch read before written", "", {I(ADD_INT, 1, 0, 2), I(RETURN, 1)}, 1, 3, VectorStorage::Undecided,
       false},
      {"scratch written first", "", {loadStored(2, 0), I(ADD_INT, 1, 0, 2), I(RETURN, 1)}, 1, 3,
       VectorStorage::Undecided, true},
      {"register form outside the table", "", {loadStored(1, 0), I(STRINGIFY, 2, 1), I(RETURN, 2)}, 1, 3,
       VectorStorage::Undecided, false},
      {"int return of an unwritten register", "", {I(INT_RETURN, 0, 1, 0, -1)}, 1, 2, VectorStorage::Int,
       false},
      {"no result instruction", "", {loadStored(1, 0)}, 1, 2, VectorStorage::Undecided, false},
  };
  for (const Case& c : cases) {
    Function f = functionOf(c.code);
    f.ResultType = c.resultType;
    f.Parameters = c.parameters;
    f.Registers = c.registers;
    EXPECT_EQ(vm::collectionCallbackResultStorage(f), c.storage) << c.name;
    EXPECT_EQ(vm::canReuseCollectionCallbackScratch(f), c.reuses) << c.name;
  }
}

// The callback has one parameter and reads r2, which nothing has written, so it fails at the first
// element in instruction 0 of function 1, reported as 1:2.
TEST(CollectionCallbacks, PooledRecordsReturnWhenTheRunEnds) {
  // A failing callback leaves its operation pending: the run's end frees it.
  Module m = assemble(constants(),
                      {{literal123() + std::vector{I(LOAD_FUNCTION, 6, 0, 0, 1), I(MAP, 0, 6, 4), I(RETURN, 0)}, 8},
                       {{I(ADD_INT, 0, 0, 2), I(RETURN, 0)}, 3, 1}});
  Outcome first = run(m);
  EXPECT_EQ(first.text, "! t.tvn:1:2: ADD_INT operands must be Int");
  size_t pooled = vm::pooledCollectionOperations();
  // The pool is counted across runs. The second run has to take its record from the pool and give
  // it back: a record not returned would leave the count lower, and a new one made beside the
  // pooled ones would leave it higher.
  EXPECT_GE(pooled, 1u);
  run(m);
  EXPECT_EQ(vm::pooledCollectionOperations(), pooled);
}

TEST(CollectionCallbacks, EarlyErrorReturnOverwritingTheInput) {
  // map(x => x?) over [Error("x"), Ok(2)] into the input's own register: the
  // first callback's early return writes the Error into that register while
  // the operation still reads the input.
  std::vector<Constant> k = {KS(std::string("Result\0Error", 12)), KS(std::string("Result\0Ok", 9)), KS("x"), K(2)};
  Module m = assemble(k, {{{loadStored(1, 2), I(MAKE_VARIANT, 4, 1, 1, 0), loadStored(2, 3), I(MAKE_VARIANT, 5, 2, 1, 1),
                            I(MAKE_VECTOR, 3, 4, 0, 2), I(LOAD_FUNCTION, 6, 0, 0, 1), I(MAP, 3, 6, 3), I(RETURN, 3)},
                           8},
                          {{I(RESULT_UNWRAP, 1, 0), I(RETURN, 1)}, 2, 1}});
  for (bool prepared : {false, true}) {
    Outcome o = run(m, {}, prepared);
    // The Error becomes an element of the result as it is, while Ok(2) is unwrapped to 2. Reading
    // the second element at all shows that the operation kept its input after r3 was overwritten.
    EXPECT_EQ(o.text, R"(= [Error("x") 2])") << "prepared=" << prepared;
    // Eight instructions in the entry, one in the first callback, which returns early from
    // RESULT_UNWRAP, and two in the second: 8 + 1 + 2 = 11.
    EXPECT_EQ(o.count, 11u) << "prepared=" << prepared;
  }
}

// Each case returns the merged dictionary, and two of them also the one that must stay unchanged,
// so a write in place where it is not allowed shows up in the text.
TEST(Dictionaries, MergeLayersAndNeverChangesASharedPatch) {
  struct Case {
    const char* name;
    std::vector<Instruction> code;
    const char* expected;
    // Counts executed instructions, not those in the list. The case with the jump has 14
    // instructions but skips the MAKE_DICT at 10, which leaves 13.
    uint64_t count;
  };
  std::vector<Constant> k = {KS("a"), K(1), KS("b"), K(2), K(3), KS("c"), K(4)};
  // r1 = {a: 1, b: 2}.
  std::vector<Instruction> ab = {loadStored(2, 0), loadStored(3, 1), loadStored(4, 2), loadStored(5, 3), I(MAKE_DICT, 1, 2, 0, 2)};
  // In a merge the patch wins: {a: 1, b: 2} with {b: 3, c: 4} gives b as 3. The dictionary put
  // into itself must take the old r1 as its value, or it would contain itself without end. In the
  // shared case r11 still holds the patch, so the merge at 11 may not build its result in it.
  std::vector<Case> cases = {
      {"patch literal merged in place",
       ab + std::vector{loadStored(6, 2), loadStored(7, 4), loadStored(8, 5), loadStored(9, 6), I(MAKE_DICT, 10, 6, 0, 2),
                        I(DICT_MERGE, 10, 1, 10), I(MOVE, 11, 1), I(MAKE_VECTOR, 0, 10, 0, 2), I(RETURN, 0)},
       "= [{:a 1 :b 3 :c 4} {:a 1 :b 2}]", 14},
      {"a dictionary put into itself", {I(MAKE_DICT, 1, 0, 0, 0), loadStored(2, 2), I(DICT_ASSOC, 1, 1, 2, 1),
                                         I(DICT_ASSOC, 1, 1, 2, 1), I(MAKE_VECTOR, 0, 1, 0, 1), I(RETURN, 0)},
       "= [{:b {:b {}}}]", 6},
      // A jump lands on the merge with a patch that another register holds.
      {"patch shared through a jump",
       ab + std::vector{loadStored(6, 2), loadStored(7, 4), I(MAKE_DICT, 10, 6, 0, 1), I(MOVE, 11, 10),
                        I(JUMP, 0, 0, 0, 11), I(MAKE_DICT, 10, 6, 0, 1), I(DICT_MERGE, 10, 1, 10),
                        I(MAKE_VECTOR, 0, 10, 0, 2), I(RETURN, 0)},
       "= [{:a 1 :b 3} {:b 3}]", 13},
  };
  for (const Case& c : cases) {
    Module m = assemble(k, {{c.code, 16}});
    for (bool prepared : {false, true})
      for (bool fast : {true, false}) {
        Limits limits;
        limits.FastPaths = fast;
        Outcome o = run(m, limits, prepared);
        EXPECT_EQ(o.text, c.expected) << c.name << " prepared=" << prepared << " fast=" << fast;
        EXPECT_EQ(o.count, c.count) << c.name << " prepared=" << prepared << " fast=" << fast;
      }
  }
}

// A fresh patch literal becomes the merge's result without a dictionary of
// its own, only where preparation saw that no jump lands on the merge.
TEST(Dictionaries, OnlyAPreparedFreshPatchIsMergedInPlace) {
  std::vector<Constant> k = {KS("a"), K(1), KS("b"), K(2), KB(true)};
  // r1 holds the base {a: 1} and r10 the patch {b: 2}, which the merge at instruction 6 both reads
  // and replaces.
  std::vector<Instruction> fresh = {loadStored(2, 0), loadStored(3, 1), I(MAKE_DICT, 1, 2, 0, 1), loadStored(4, 2), loadStored(5, 3),
                                    I(MAKE_DICT, 10, 4, 0, 1), I(DICT_MERGE, 10, 1, 10), I(RETURN, 10)};
  // The same, with a jump that is never taken landing on the merge.
  std::vector<Instruction> landed = fresh;
  // The final RETURN makes room for a load of true, so the JUMP_FALSE added next is not taken and
  // the result is the same. Its target 6 is the DICT_MERGE, and that alone is enough for
  // preparation to refuse the merge in place.
  landed.back() = loadStored(6, 4);
  landed.push_back(I(JUMP_FALSE, 6, 0, 0, 6));
  landed.push_back(I(RETURN, 10));
  struct Case {
    const char* name;
    std::vector<Instruction> code;
    bool prepared, fast;
    // Dictionaries made during the run. Base, patch and merge result make 3; where the patch
    // literal becomes the result, only the base and the result remain, which makes 2. The
    // displayed value is the same both ways, so this count is the only sign of which path ran.
    uint32_t dictionaries;
  };
  std::vector<Case> cases = {
      {"prepared", fresh, true, true, 2},
      {"unprepared", fresh, false, true, 3},
      {"fast paths off", fresh, true, false, 3},
      {"jump onto the merge", landed, true, true, 3},
  };
  for (const Case& c : cases) {
    Module m = assemble(k, {{c.code, 12}});
    Limits limits;
    limits.FastPaths = c.fast;
    auto ex = validatedExecutor(limits, nullptr, c.prepared ? vm::Prepare(m) : m);
    ASSERT_TRUE(ex.has_value());
    auto r = (*ex)->executeFunction(0, {}, nullptr, true);
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(value::Display(*r), "{:a 1 :b 2}") << c.name;
    EXPECT_EQ((*ex)->stateDictCount(), c.dictionaries) << c.name;
  }
}

// A variant's payload is persistent: a range inside it is no run-arena slot.
TEST(VectorStorage, VariantPayloadLeavesTheRunArena) {
  Constant some = KS("");
  // Eleven characters with the NUL between type and case, 6 + 1 + 4, given as a length so that the
  // name is not cut at the NUL.
  some.String = std::string("Option\0Some", 11);
  // The range from 0 to 3 goes from r3 into the variant, and the variant lands in r6, next to the
  // key in r5, where MAKE_DICT expects its value. The range is thus reachable in the result only
  // through the payload.
  Module m = assemble({K(0), K(3), some, KS("v")},
                      {{{loadStored(1, 0), loadStored(2, 1), I(RANGE, 3, 1, 2), I(MAKE_VARIANT, 6, 3, 1, 2), loadStored(5, 3),
                         I(MAKE_DICT, 0, 5, 0, 1), I(RETURN, 0)},
                        8}});
  for (bool prepared : {false, true}) {
    auto ex = validatedExecutor({}, nullptr, prepared ? vm::Prepare(m) : m);
    ASSERT_TRUE(ex.has_value());
    auto r = (*ex)->executeFunction(0, {}, nullptr, true);
    ASSERT_TRUE(r.has_value());
    const value::DictValue* d = value::asDict(*r);
    ASSERT_NE(d, nullptr);
    const Value* v = d->get("v");
    ASSERT_NE(v, nullptr);
    const value::Variant* variant = value::asVariant(*v);
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(value::Display(*v), "Some([0 1 2])");
    // The payload is examined after executeFunction has returned, so it must be an object that
    // stands by itself. Its kind shows that it also kept its Int storage on the way out.
    ASSERT_TRUE(variant->payload.isObject());
    EXPECT_EQ(variant->payload.object()->kind(), ObjectKind::IntVector) << "prepared=" << prepared;
  }
}

TEST(Dictionaries, AssocChainsFlattenAndKeepEveryKey) {
  // for i in 0..300: d = assoc(d, str(i % 260), i); then read keys back.
  std::vector<Constant> k = {K(0), K(1), K(300), K(260), KS("5"), KS("259"), KS("0")};
  // The loop is instructions 3 to 8: the compare at 3 leaves for 9 when i reaches 300, and the
  // JUMP at 8 goes back to 3. Inserting an instruction before 9 means changing both targets. After
  // the loop, r6 to r9 are filled in order because MAKE_VECTOR takes its four elements from there.
  std::vector<Instruction> code = {
      I(MAKE_DICT, 1, 0, 0, 0), loadStored(2, 0), loadStored(3, 2),
      I(INT_COMPARE_JUMP_FALSE, 2, 3, 6, 9),  // while i < 300
      I(INT_BINARY_CONST, 4, 2, 4, 3), I(STRINGIFY, 5, 4), I(DICT_ASSOC, 1, 1, 5, 2),
      I(INT_BINARY_CONST, 2, 2, 0, 1), I(JUMP, 0, 0, 0, 3),
      I(LENGTH, 6, 1), loadStored(12, 4), I(COLLECTION_GET, 7, 1, 12), loadStored(12, 5), I(COLLECTION_GET, 8, 1, 12),
      loadStored(12, 6), I(COLLECTION_GET, 9, 1, 12), I(MAKE_VECTOR, 0, 6, 0, 4), I(RETURN, 0)};
  Module m = assemble(k, {{code, 16}});
  uint64_t count = 0;
  for (bool prepared : {false, true})
    for (bool fast : {true, false}) {
      Limits limits;
      limits.FastPaths = fast;
      Outcome o = run(m, limits, prepared);
      // The values 260 to 299 of i write the keys "0" to "39" a second time. That leaves 260 keys,
      // "5" with 265, "259" with its only value 259, and "0" with 260. An older entry coming
      // through in a long chain would show 5 or 0 instead.
      EXPECT_EQ(o.text, "= [260 265 259 260]") << "prepared=" << prepared << " fast=" << fast;
      // The first mode run sets the count that the others must match; 0 can stand for not yet set
      // because every run counts at least its RETURN.
      if (count == 0) count = o.count;
      EXPECT_EQ(o.count, count);
    }
}

// One executor carries its dictionary count from run to run and uses it as the number to allocate
// ahead for the next, so the steps depend on their order.
TEST(StateDictionaries, ModelsStayCompactAndCountTheirDictionaries) {
  std::vector<Constant> k = {KS("a"), K(1)};
  // Makes n dictionaries one after another into the same register. All of them are counted,
  // although only the last is returned.
  auto dicts = [](int n) {
    std::vector<Instruction> code = {loadStored(1, 0), loadStored(2, 1)};
    for (int i = 0; i < n; ++i) code.push_back(I(MAKE_DICT, 0, 1, 0, 1));
    code.push_back(I(RETURN, 0));
    return Fn{code, 4};
  };
  Module m = assemble(k, {dicts(3), dicts(6), {{I(RETURN, 0)}, 1, 1}});
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex.has_value());
  Executor& e = **ex;
  // A step describes one run on the shared executor, with what it found prepared and what it
  // leaves to the next step.
  struct Step {
    uint32_t function;
    bool mode;
    uint32_t preallocated;  // taken from the count left by the step before
    uint32_t countAfter;
    ObjectKind result;
  };
  // The first run has no count to go by and allocates nothing ahead; the second gets 3 from it.
  // The plain run in the middle neither uses nor changes the 3, so the run of function 1 still
  // gets 3 and then leaves 6, which the last step does not take up.
  std::vector<Step> steps = {
      {0, true, 0, 3, ObjectKind::Dict},
      {0, true, 3, 3, ObjectKind::Dict},
      {0, false, 0, 3, ObjectKind::Map},  // outside the mode: plain, count untouched
      {1, true, 3, 6, ObjectKind::Dict},
      {0, true, 0, 3, ObjectKind::Dict},  // six is more than a run preallocates
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    auto r = e.executeFunction(s.function, {}, nullptr, s.mode);
    ASSERT_TRUE(r.has_value()) << i;
    EXPECT_EQ(e.lastRunReport().PreallocatedDictionaries, s.preallocated) << "step " << i;
    EXPECT_EQ(e.stateDictCount(), s.countAfter) << "step " << i;
    EXPECT_EQ(r->object()->kind(), s.result) << "step " << i;
    EXPECT_EQ(value::Display(*r), "{:a 1}") << "step " << i;
  }
  // A plain map handed in comes back as a model.
  Value plain = value::makeMap({{"a", Value::integer(1)}});
  // Function 2 only returns its argument, so the change from Map to Dict is made by the
  // state-dictionary mode and not by an instruction. The converted map is itself counted, which
  // makes the count 1.
  auto r = e.executeFunction(2, {plain}, nullptr, true);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->object()->kind(), ObjectKind::Dict);
  EXPECT_EQ(value::Display(*r), "{:a 1}");
  EXPECT_EQ(e.stateDictCount(), 1u);
}

}  // namespace
}  // namespace tavrine::bytecode::testing
