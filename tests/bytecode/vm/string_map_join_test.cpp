// The fused length of joining "prefix + decimal element" over Int
// elements, against the plain MAP, LOAD_CONST, STRING_JOIN and LENGTH over
// the same elements in a generic vector.
#include <gtest/gtest.h>

#include <limits>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/run.h"
#include "bytecode/vm/string_dict_kernels.h"
#include "value/display.h"
#include "value/plain.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The kernel takes this shape of callback and declines a changed one. r0 arrives as the element
// and r1 takes the prefix. The digits go to r2 first, because r0 and r1 are then refilled as the
// two neighbouring operands of CONCAT_STRING. Seven instructions run for each element, which is
// the 7 in the counts expected below.
std::vector<Instruction> callbackCode() {
  return {I(LOAD_CONST, 1, 0, 0, 0), I(BOX_DYNAMIC, 0, 0, 0, 2), I(DYNAMIC_STRINGIFY, 2, 0), I(MOVE, 0, 1),
          I(MOVE, 1, 2),             I(CONCAT_STRING, 0, 0, 0, 2), I(RETURN, 0)};
}

// Constants: 0 prefix, 1 separator, then the elements. The entry builds
// the vector in r2 and the callback in r1, maps into r0, joins, takes the
// length and returns [r0 r1].
Module joinProgram(Constant prefix, Constant separator, const std::vector<int64_t>& elements,
                   std::vector<Instruction> callback = callbackCode()) {
  std::vector<Constant> constants = {std::move(prefix), std::move(separator)};
  std::vector<Instruction> code;
  for (size_t i = 0; i < elements.size(); ++i) {
    constants.push_back(K(elements[i]));
    // Elements lie in r3 and up, so MAKE_VECTOR can take them as one run. The entry has 21
    // registers, which leaves room for 18 elements.
    code.push_back(I(LOAD_CONST, static_cast<uint8_t>(3 + i), 0, 0, static_cast<int32_t>(2 + i)));
  }
  // With n elements, MAP is at index n + 2, LOAD_CONST, STRING_JOIN and LENGTH follow up to n + 5,
  // and the final MAKE_VECTOR is at n + 6. The tests patch Code and check pc by these offsets, so
  // an instruction added here shifts them.
  code.insert(code.end(), {I(MAKE_VECTOR, 2, 3, 0, static_cast<int32_t>(elements.size())), I(LOAD_FUNCTION, 1, 0, 0, 1),
                           I(MAP, 0, 1, 2), I(LOAD_CONST, 1, 0, 0, 1), I(STRING_JOIN, 0, 0, 1), I(LENGTH, 0, 0),
                           I(MAKE_VECTOR, 20, 0, 0, 2), I(RETURN, 20)});
  return assemble(std::move(constants), {{code, 21}, {std::move(callback), 3, 1}});
}

struct Fused {
  bool handled = false;
  std::string before, text;  // "= [r0 r1]" before and after
  uint64_t count = 0;
  int64_t pc = 0;
};

// The kernel at the MAP (counted), with the registers the plain
// instructions have there; `limit` and `poll` are counted from the MAP.
Fused fuse(const Module& m, const std::vector<int64_t>& elements, uint64_t limit = 1'000'000,
           uint64_t poll = std::numeric_limits<uint64_t>::max() / 2, uint8_t destination = 0) {
  const Function& entry = m.Functions[0];
  std::vector<value::Value> r(entry.Registers);
  r[1] = value::Value::function(1);
  // The kernel gets the elements as an argument of its own, so r2 needs no real contents.
  r[2] = value::makeList({});
  // The n loads, MAKE_VECTOR, LOAD_FUNCTION and the MAP itself: 6 for three elements. The same
  // number is the index of the instruction after the MAP, hence its second use as pc.
  const uint64_t atMap = elements.size() + 3;
  Fused out;
  out.before = "= " + value::Display(value::makeList({r[0], r[1]}));
  out.count = atMap;
  out.pc = static_cast<int64_t>(atMap);
  // The kernel moves count and pc in `out` directly, so the caller can see how far it went, or
  // that it did not move. The default poll is half the range so that adding atMap cannot wrap
  // round.
  out.handled = vm::executeFusedStringMapJoinLength(m, vm::KernelFrame{entry, r.data(), out.pc}, m.Functions[1],
                                                     destination, elements,
                                                     vm::KernelBudget{out.count, atMap + limit, atMap + poll});
  out.text = "= " + value::Display(value::makeList({r[0], r[1]}));
  return out;
}

// The plain instructions (fast paths off). The machine with its fast paths
// on, where MAP runs the kernel itself, must agree, prepared or not.
Outcome plainRun(const Module& m, Limits limits = {}) {
  Outcome plain = run(m, withoutFastPaths(limits));
  // Counts are compared as well as texts: a fast path that gives the right answer but charges the
  // wrong number of instructions fails here.
  for (bool prepared : {false, true}) {
    Outcome wired = run(m, limits, prepared);
    EXPECT_EQ(wired.text, plain.text) << (prepared ? "prepared" : "unprepared");
    EXPECT_EQ(wired.count, plain.count) << (prepared ? "prepared" : "unprepared");
  }
  return plain;
}

TEST(StringMapJoinLength, EqualsThePlainJoinedLength) {
  struct Case {
    const char* name;
    std::string prefix, separator;
    std::vector<int64_t> elements;
    const char* expected;
  };
  // First row: "n-5", "n0" and "n123" have 3 + 2 + 4 = 9 characters, and two separators of 2 make
  // 13. A row with an empty expected text is held only against the plain run.
  const std::vector<Case> cases = {
      {"three elements", "n", ", ", {-5, 0, 123}, "= [13 \", \"]"},
      {"no elements", "n", ", ", {}, "= [0 \", \"]"},
      {"one element", "item-", "|", {42}, "= [7 \"|\"]"},
      {"extreme integers", "", "", {kMin, kMax, -1, 9, 10}, ""},
      {"characters of several bytes", "é→", "··", {7, -70, 700}, ""},
  };
  for (const Case& c : cases) {
    Module m = joinProgram(KS(c.prefix), KS(c.separator), c.elements);
    Outcome plain = plainRun(m);
    if (*c.expected) {
      EXPECT_EQ(plain.text, c.expected) << c.name;
    }
    Fused fused = fuse(m, c.elements);
    ASSERT_TRUE(fused.handled) << c.name;
    // The separator register holds what the skipped LOAD_CONST loads.
    EXPECT_EQ(fused.text, plain.text) << c.name;
    EXPECT_EQ(fused.count, plain.count - 2) << c.name << ": the plain run ends with MAKE_VECTOR and RETURN";
    // The kernel has stepped over LOAD_CONST, STRING_JOIN and LENGTH and stands at the
    // MAKE_VECTOR.
    EXPECT_EQ(fused.pc, static_cast<int64_t>(c.elements.size() + 6)) << c.name;
    // The MAP was charged before the kernel ran. What is left is seven for each element and three
    // for the skipped instructions, 24 for three elements.
    EXPECT_EQ(fused.count - (c.elements.size() + 3), 7 * c.elements.size() + 3) << c.name;
  }
}

TEST(StringMapJoinLength, DeclinesWhatItCannotReproduce) {
  const std::vector<int64_t> three = {-5, 0, 123};
  std::vector<Instruction> otherCallback = callbackCode();
  otherCallback[2] = I(STRINGIFY, 2, 0);
  struct Case {
    const char* name;
    Module module;
    uint64_t limit = 1'000'000;
    uint64_t poll = std::numeric_limits<uint64_t>::max() / 2;
    uint8_t destination = 0;
  };
  std::vector<Case> cases;
  cases.push_back({"prefix an Int", joinProgram(K(1), KS(","), three)});
  cases.push_back({"separator an Int", joinProgram(KS("n"), K(1), three)});
  cases.push_back({"another callback", joinProgram(KS("n"), KS(","), three, otherCallback)});
  // Three elements need 7 * 3 + 3 = 24 more instructions, so 23 ends inside the fused stretch. The
  // next row puts the poll at the same place.
  cases.push_back({"budget one short", joinProgram(KS("n"), KS(","), three), 7 * 3 + 2});
  cases.push_back({"poll inside", joinProgram(KS("n"), KS(","), three), 1'000'000, 7 * 3 + 2});
  cases.push_back({"destination not register 0", joinProgram(KS("n"), KS(","), three), 1'000'000,
                   std::numeric_limits<uint64_t>::max() / 2, 3});
  Module noLength = joinProgram(KS("n"), KS(","), three);
  // Index 8 is the LENGTH when there are three elements.
  noLength.Functions[0].Code[three.size() + 5] = I(DYNAMIC_LENGTH, 0, 0);
  cases.push_back({"no LENGTH after the join", noLength});
  for (const Case& c : cases) {
    Fused fused = fuse(c.module, three, c.limit, c.poll, c.destination);
    EXPECT_FALSE(fused.handled) << c.name;
    // After a refusal the plain instructions go on from this state, so count, pc and both
    // registers must be as they were at the MAP.
    EXPECT_EQ(fused.count, three.size() + 3) << c.name;
    EXPECT_EQ(fused.pc, static_cast<int64_t>(three.size() + 3)) << c.name;
    EXPECT_EQ(fused.text, fused.before) << c.name;
  }
  // Both bounds are inclusive: 24 is accepted where 23 was declined.
  EXPECT_TRUE(fuse(joinProgram(KS("n"), KS(","), three), three, 7 * 3 + 3, 7 * 3 + 3).handled) << "exact budget";
}

TEST(StringMapJoinLength, StringLimitsAsThePlainInstructions) {
  constexpr size_t kLimit = 16'777'216;
  struct Case {
    const char* name;
    size_t prefixBytes;
    const char* separator;
    std::vector<int64_t> elements;
    const char* plain;  // a fragment of the plain outcome
  };
  // In bytes: the first row makes one element of 16,777,214 + 3, one past the limit. The second
  // joins two of 8,388,609, already too long without the separator. The third joins two of
  // 8,388,608, exactly 16,777,216.
  const std::vector<Case> cases = {
      {"an element over the limit", kLimit - 2, "", {123}, "concat result exceeds VM string limit"},
      {"the join over the limit", kLimit / 2, ",", {0, 0}, "join result exceeds VM string limit"},
      {"the join exactly at the limit", kLimit / 2 - 1, "", {0, 0}, "= [16777216 \"\"]"},
  };
  for (const Case& c : cases) {
    Module m = joinProgram(KS(std::string(c.prefixBytes, 'a')), KS(c.separator), c.elements);
    Outcome plain = plainRun(m, Limits{100, 0, std::nullopt});
    EXPECT_NE(plain.text.find(c.plain), std::string::npos) << c.name << ": " << plain.text.substr(0, 80);
    Fused fused = fuse(m, c.elements);
    // Where the plain run fails, the kernel must decline, which leaves the error and its position
    // to the plain instructions.
    EXPECT_EQ(fused.handled, plain.text[0] == '=') << c.name;
    if (fused.handled) {
      EXPECT_EQ(fused.text, plain.text) << c.name;
    }
  }
}

}  // namespace
}  // namespace tavrine::bytecode::testing
