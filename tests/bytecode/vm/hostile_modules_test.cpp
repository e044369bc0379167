// Modules written to hurt the machine: a destination that owns its source,
// texts far past the string limit, values that share themselves down to
// 2^60 leaves. Each must give its ordinary answer, fast, in bounded memory.
#include <gtest/gtest.h>

#include <string>

#include "bytecode/vm/run_all_ways.h"
#include "bytecode/vm/value_ops.h"
#include "support/json_writer.h"
#include "value/plain.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

// r0 = a 16 MiB string of "x", made by doubling one byte 24 times (r1,
// r5 and r6 are scratch); the code after it starts at index 8.
std::vector<Instruction> sixteenMebibytes(std::vector<Instruction> after) {
  std::vector<Instruction> code = {I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 5, 0, 0, 1), I(LOAD_CONST, 6, 0, 0, 2),
                                   // loop (3): r0 = r0 + r0 while r5 < 24
                                   I(INT_COMPARE_JUMP_FALSE, 5, 6, 6, 8), I(MOVE, 1, 0),
                                   I(CONCAT_STRING, 0, 0, 0, 2), I(INT_BINARY_CONST, 5, 5, 0, 3),
                                   I(JUMP, 0, 0, 0, 3)};
  code.insert(code.end(), after.begin(), after.end());
  return code;
}
std::vector<Constant> sixteenMebibyteConstants() { return {KS("x"), K(0), K(24), K(1), K(0), K(10)}; }

TEST(HostileModules, VariantPayloadIntoItsOwnRegister) {
  // The variant is the payload's only holder: the payload must be read
  // before the variant is released.
  Module m = assemble({KS("T\0Some"), KS("pay"), KS("load")},
                      {{{I(LOAD_CONST, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 2), I(CONCAT_STRING, 1, 1, 0, 2),
                         I(MAKE_VARIANT, 0, 1, 1, 0), I(LOAD_CONST, 1, 0, 0, 1), I(VARIANT_PAYLOAD, 0, 0),
                         I(RETURN, 0)}}});
  m.Constants[0] = Constant::string(std::string("T\0Some", 6));
  EXPECT_EQ(runAllWays(m, {}, "payload").text, "= \"payload\"");
}

TEST(HostileModules, RecordFieldIntoItsOwnRegister) {
  Module m = assemble({KS("R"), KS("f"), KS("a"), KS("b")},
                      {{{I(LOAD_CONST, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 2), I(LOAD_CONST, 3, 0, 0, 3),
                         I(CONCAT_STRING, 2, 2, 0, 2), I(MAKE_RECORD, 0, 1, 1, 0), I(LOAD_CONST, 2, 0, 0, 3),
                         I(RECORD_GET, 0, 0, 1), I(RETURN, 0)}}});
  EXPECT_EQ(runAllWays(m, {}, "field").text, "= \"ab\"");
}

TEST(HostileModules, StringifyStopsAtTheStringLimit) {
  // 2,048 references to one 16 MiB string would be 32 GiB of text.
  Module m = assemble(sixteenMebibyteConstants(),
                      {{sixteenMebibytes({I(MOVE, 1, 0), I(MAKE_VECTOR, 3, 0, 0, 2), I(LOAD_CONST, 5, 0, 0, 4),
                                          I(LOAD_CONST, 6, 0, 0, 5),
                                          // loop (12): r3 = r3 + r3, ten times
                                          I(INT_COMPARE_JUMP_FALSE, 5, 6, 6, 16), I(VECTOR_CONCAT, 3, 3, 3),
                                          I(INT_BINARY_CONST, 5, 5, 0, 3), I(JUMP, 0, 0, 0, 12),
                                          I(STRINGIFY, 4, 3), I(RETURN, 4)})}});
  EXPECT_EQ(run(m).text, "! t.tvn:17:1: stringify result exceeds VM string limit");
  // Exactly at the limit the text is made.
  Module at = assemble(sixteenMebibyteConstants(),
                       {{sixteenMebibytes({I(STRINGIFY, 4, 0), I(LENGTH, 4, 4), I(RETURN, 4)})}});
  EXPECT_EQ(run(at).text, "= 16777216");
}

// r4 = a vector holding the one before twice, 60 levels deep (2^60
// leaves in 61 distinct vectors), then a second one built alike in r7.
std::vector<Instruction> selfSharingPair(std::vector<Instruction> after) {
  std::vector<Instruction> code = {
      I(LOAD_CONST, 3, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 2), I(MAKE_VECTOR, 4, 3, 0, 1),
      // loop (4)
      I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 9), I(MOVE, 5, 4), I(MAKE_VECTOR, 4, 4, 0, 2),
      I(INT_BINARY_CONST, 1, 1, 0, 3), I(JUMP, 0, 0, 0, 4),
      // (9) the first in r7, the second built in r4
      I(MOVE, 7, 4), I(LOAD_CONST, 1, 0, 0, 1), I(MAKE_VECTOR, 4, 3, 0, 1),
      // loop (12)
      I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 17), I(MOVE, 5, 4), I(MAKE_VECTOR, 4, 4, 0, 2),
      I(INT_BINARY_CONST, 1, 1, 0, 3), I(JUMP, 0, 0, 0, 12)};
  code.insert(code.end(), after.begin(), after.end());  // from 17
  return code;
}

TEST(HostileModules, SelfSharingValuesStayLinear) {
  std::vector<Constant> k = {KS("leaf"), K(0), K(60), K(1)};
  // Equality compares each distinct pair of vectors once; the JSON text
  // and the text form stop at the limit.
  Module compared = assemble(k, {{selfSharingPair({I(EQUAL_VALUE, 8, 4, 7), I(JSON_STRINGIFY, 9, 4),
                                                   I(VARIANT_TAG, 10, 9), I(VARIANT_PAYLOAD, 9, 9),
                                                   I(MAKE_VECTOR, 11, 8, 0, 3), I(RETURN, 11)}),
                                  16}});
  EXPECT_EQ(runAllWays(compared, {}, "shared").text,
            "= [true \"stringify result exceeds VM string limit\" \"Error\"]");
  Module shown = assemble(k, {{selfSharingPair({I(STRINGIFY, 8, 4), I(RETURN, 8)}), 16}});
  EXPECT_EQ(run(shown).text, "! t.tvn:18:1: stringify result exceeds VM string limit");
}

TEST(HostileModules, IndentedJsonOfDeepNestingIsLinear) {
  constexpr size_t kDepth = 200'000;
  json::Writer w;
  for (size_t i = 0; i < kDepth; ++i) w.beginArray();
  w.integer(1);
  for (size_t i = 0; i < kDepth; ++i) w.endArray();
  auto text = w.finish();
  ASSERT_TRUE(text.has_value());
  EXPECT_LT(text->size(), kDepth * 2 * 140);
  EXPECT_EQ(text->substr(0, 4), "[\n  ");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
