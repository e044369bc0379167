/*
 * Pins down the opcode table and its helpers: the printed names, the minor version an opcode
 * requires, and the packing of several values into one 32-bit immediate. Numbers past the last
 * known one must still give a name, UNKNOWN or unknown.
 */
#include <gtest/gtest.h>

#include "bytecode/opcodes.h"

namespace tavrine::bytecode {
namespace {

TEST(Opcodes, NamesAndNumbers) {
  EXPECT_EQ(String(Opcode::LOAD_CONST), "LOAD_CONST");
  // Names are checked by raw number because the number is what a file stores.
  EXPECT_EQ(String(Opcode(112)), "VECTOR_REPLACE");
  EXPECT_EQ(String(Opcode(74)), "INT_COMPARE_JUMP_FALSE");
  EXPECT_EQ(String(Opcode(113)), "RECORD_EXTEND");
  EXPECT_EQ(String(Opcode(114)), "RECORD_FIELD_GET");
  EXPECT_EQ(String(Opcode(115)), "RECORD_FIELD_WITH");
  EXPECT_EQ(String(Opcode(116)), "UNKNOWN");
  EXPECT_EQ(String(Opcode(255)), "UNKNOWN");
  EXPECT_EQ(String(DynamicTag(12)), "Terminal");
  EXPECT_EQ(String(DynamicTag(13)), "unknown");
  EXPECT_EQ(String(IntBinaryOperation(8)), "not-equal");
  EXPECT_EQ(String(IntBinaryOperation(9)), "unknown");
  EXPECT_EQ(String(IntReturnOperation(9)), "remainder-zero");
  EXPECT_EQ(String(IntReturnOperation(11)), "unknown");
  EXPECT_EQ(String(MixedComparisonOperation(2)), "less-equal");
  EXPECT_EQ(String(MixedComparisonOperation(3)), "unknown");
}

TEST(Opcodes, MinimumMinorsNeverDecrease) {
  const std::pair<Opcode, int> known[] = {
      {Opcode::ADD_INT, 0},     {Opcode::SUBTRACT_INT, 1},           {Opcode::INTRINSIC, 16},
      {Opcode::MAKE_TASK, 20},  {Opcode::INT_COMPARE_JUMP_FALSE, 29}, {Opcode::BOX_DYNAMIC, 43},
      {Opcode::CALL_DIRECT, 60}, {Opcode::VECTOR_REPLACE, 63},
      {Opcode::RECORD_EXTEND, 65}, {Opcode::RECORD_FIELD_GET, 66}, {Opcode::RECORD_FIELD_WITH, 66}};
  for (auto [op, minor] : known) EXPECT_EQ(opcodeMinimumMinor[uint8_t(op)], minor) << String(op);
  // Equal neighbours are allowed, since one minor can bring several opcodes, as 66 does with the
  // two RECORD_FIELD ones.
  for (int i = 1; i < kOpcodeCount; ++i) EXPECT_LE(opcodeMinimumMinor[i - 1], opcodeMinimumMinor[i]) << i;
  // The minors that brought no opcode.
  for (int minor : {18, 19, 24, 25, 27, 28, 32, 38, 47, 51, 52, 55, 58, 61, 62, 64})
    for (int i = 0; i < kOpcodeCount; ++i) EXPECT_NE(opcodeMinimumMinor[i], minor) << i;
}

TEST(Opcodes, PackedImmediates) {
  int32_t imm = PackIntAddRemainderTailSelf3(0xFFFFF, 255);
  // The constant index takes 20 bits above an 8-bit register: 0xFFFFF * 256 + 255 = 268435455,
  // which is 2^28 - 1.
  EXPECT_EQ(imm, 268435455);
  EXPECT_EQ(IntAddRemainderTailSelf3Constant(imm), 0xFFFFFu);
  EXPECT_EQ(IntAddRemainderTailSelf3Second(imm), 255);

  struct Descriptor {
    int32_t imm;
    bool valid;
  };
  // The low byte is an element tag up to 12, or 255 for any element, and the next byte a depth up
  // to 32. So depth 33 fails, as does a bit above the low sixteen.
  for (auto [d, valid] : {Descriptor{255, true}, Descriptor{12, true}, Descriptor{PackDynamicVectorDescriptor(2, 32), true},
                          Descriptor{13, false}, Descriptor{PackDynamicVectorDescriptor(2, 33), false},
                          Descriptor{0x10000, false}, Descriptor{-1, false}})
    EXPECT_EQ(ValidDynamicVectorDescriptor(d), valid) << d;
  EXPECT_EQ(DynamicVectorDescriptorDepth(PackDynamicVectorDescriptor(2, 1)), 1);

  int32_t draw = PackTerminalDraw(TerminalDrawKind::Cursor, 1, 255);
  EXPECT_EQ(TerminalDrawKindOf(draw), 2);
  EXPECT_EQ(TerminalDrawColorRegister(draw), 1);
  EXPECT_EQ(TerminalDrawContentRegister(draw), 255);
  // The top byte must stay zero, since the validator refuses a drawing immediate that uses it.
  EXPECT_EQ(draw >> 24, 0);
}

}  // namespace
}  // namespace tavrine::bytecode
