// The register machine's vocabulary: the 116 opcodes and the small codes
// that some of them carry. Everything is generated from opcodes.def, so the
// enum, names, minimum versions, operand roles, validator rules and
// disassembly formats cannot drift apart.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "value/dynamic_tag.h"

namespace tavrine::bytecode {

enum class Opcode : uint8_t {
#define TAVRINE_OPCODE(num, name, minor, a, b, c, imm, rule, l1, l2, l3, format, cls) name = num,
#include "bytecode/opcodes.def"
#undef TAVRINE_OPCODE
};

inline constexpr int kOpcodeCount = 116;
inline constexpr uint8_t kLastOpcode = 115;

// What an operand holds. Registers read are `Source`; a window is read from
// its start for the count that another operand gives (pairs for
// `PairWindowStart`).
enum class OperandRole : uint8_t {
  None,
  Destination,       // register written
  Source,            // register read
  WindowStart,       // first register of an argument or element window
  PairWindowStart,   // first register of a window of key/value pairs
  Count,             // a number of arguments, elements, pairs or captures
  Operation,         // a sub-operation code, flag or mode
  ConstantIndex,
  FunctionIndex,
  JumpTarget,
  CaptureIndex,
  Register,          // Imm names a register that is read
  Packed,            // several small operands in Imm
  DynamicTag,
  VectorDescriptor,
  ConstantOrMarker,  // INT_RETURN: constant index, or -1 for register B
};

// How the validator checks an opcode: the three generic shapes take their
// labels from the table; Special opcodes have rules of their own.
enum class OperandRule : uint8_t { Unary, Ternary, TernaryRegisterImm, Special };

// The operand text of the disassembly, one per layout.
enum class OperandFormat : uint8_t {
  RegisterConstant,               // r%d, const[%d]          A, Imm
  RegisterRegister,               // r%d, r%d                A, B
  RegisterFunction,               // r%d, fn[%d]             A, Imm
  Call,                           // r%d, r%d, r%d, %d       A, B, C, Imm
  Register,                       // r%d                     A
  Jump,                           // %04d                    Imm
  RegisterJump,                   // r%d, %04d               A, Imm
  ThreeRegisters,                 // r%d, r%d, r%d           A, B, C
  RegisterRegisterCount,          // r%d, r%d, %d            A, B, Imm
  FourRegisters,                  // r%d, r%d, r%d, r%d      A, B, C, Imm
  RegisterFunctionRegisterCount,  // r%d, fn[%d], r%d, %d    A, Imm, B, C
  RegisterCapture,                // r%d, capture[%d]        A, Imm
  RegisterConstantRegisterCount,  // r%d, const[%d], r%d, %d A, Imm, B, C
  RegisterRegisterCountRegister,  // r%d, r%d, %d, r%d       A, B, C, Imm
  RecordFieldRead,                // r%d, r%d, const[%d], slot %d[, tag]  A, B, Imm, C
  TerminalDraw,
  ThreeRegistersConstant,         // r%d, r%d, r%d, const[%d]
  IntBinaryConstant,
  IntCompareJump,
  TailCallDirect,
  RemainderPredicate,
  IntReturn,
  TailCallDirect3,
  AddRemainderTailSelf3,
  MixedComparison,
  DynamicTagName,
  DynamicVector,
  DynamicGet,
};

// What an instruction's operands and result are, for the analyses that
// reason about kinds and control flow.
enum class OperandClass : uint8_t {
  None,
  IntArithmetic,     // two Int operands B and C, an Int result
  IntCompare,        // two Int operands B and C, a Bool result
  NumberArithmetic,  // two Number operands, a Number result
  NumberCompare,     // two Number operands, a Bool result
  FloatArithmetic,   // two Float operands, a Float result
  FloatCompare,      // two Float operands, a Bool result
  MixedCompare,      // an Int and a Float, a Bool result
  Jump,              // to Imm, always
  BoolJump,          // to Imm when register A holds false
  CompareJump,       // to Imm when Int registers A and B fail the relation in C
  CollectionUpdate,  // A: the collection in B updated (may be B itself)
};

struct OpcodeInfo {
  std::string_view name;
  uint8_t minimumMinor;
  OperandRole a, b, c, imm;
  OperandRule rule;
  std::string_view label1, label2, label3;
  OperandFormat format;
  OperandClass operands;
};

inline constexpr std::array<OpcodeInfo, kOpcodeCount> kOpcodes = {{
#define TAVRINE_OPCODE(num, name, minor, a, b, c, imm, rule, l1, l2, l3, format, cls) \
  {#name, minor, OperandRole::a, OperandRole::b, OperandRole::c, OperandRole::imm, \
   OperandRule::rule, l1, l2, l3, OperandFormat::format, OperandClass::cls},
#include "bytecode/opcodes.def"
#undef TAVRINE_OPCODE
}};

// Indexed by an opcode from 0 to 115; callers check the bound first.
inline constexpr std::array<uint8_t, kOpcodeCount> opcodeMinimumMinor = [] {
  std::array<uint8_t, kOpcodeCount> t{};
  for (int i = 0; i < kOpcodeCount; ++i) t[i] = kOpcodes[i].minimumMinor;
  return t;
}();

inline constexpr bool isOpcode(uint8_t op) { return op <= kLastOpcode; }
inline constexpr const OpcodeInfo& opcodeInfo(Opcode op) { return kOpcodes[static_cast<uint8_t>(op)]; }

// The operand class of an opcode; None for a byte that is none.
constexpr OperandClass operandClass(Opcode op) {
  return static_cast<uint8_t>(op) < kOpcodeCount ? kOpcodes[static_cast<uint8_t>(op)].operands : OperandClass::None;
}
// Two Int operands (arithmetic or comparison).
constexpr bool isIntBinary(Opcode op) {
  const OperandClass c = operandClass(op);
  return c == OperandClass::IntArithmetic || c == OperandClass::IntCompare;
}
// Two Float operands (arithmetic or comparison).
constexpr bool isFloatBinary(Opcode op) {
  const OperandClass c = operandClass(op);
  return c == OperandClass::FloatArithmetic || c == OperandClass::FloatCompare;
}
// A comparison whose Bool result an Int pair (or for Number, Int or Float
// operands) answers.
constexpr bool isIntOrNumberCompare(Opcode op) {
  const OperandClass c = operandClass(op);
  return c == OperandClass::IntCompare || c == OperandClass::NumberCompare;
}
// An instruction that may go to its Imm instead of the next one.
constexpr bool jumpsToImm(Opcode op) {
  const OperandClass c = operandClass(op);
  return c == OperandClass::Jump || c == OperandClass::BoolJump || c == OperandClass::CompareJump;
}
// ... and one that may also go on to the next.
constexpr bool mayJumpToImm(Opcode op) {
  const OperandClass c = operandClass(op);
  return c == OperandClass::BoolJump || c == OperandClass::CompareJump;
}

// The upper-case name, "UNKNOWN" for a value above 115.
constexpr std::string_view String(Opcode op) {
  return isOpcode(static_cast<uint8_t>(op)) ? kOpcodes[static_cast<uint8_t>(op)].name : "UNKNOWN";
}

// C of INT_BINARY_CONST and INT_COMPARE_JUMP_FALSE (5 to 7 there).
enum class IntBinaryOperation : uint8_t {
  Add = 0, Subtract = 1, Multiply = 2, Divide = 3, Remainder = 4,
  Equal = 5, Less = 6, LessEqual = 7, NotEqual = 8,
};
// C of INT_RETURN: the binary operations, then the two remainder tests.
enum class IntReturnOperation : uint8_t {
  Add = 0, Subtract = 1, Multiply = 2, Divide = 3, Remainder = 4,
  Equal = 5, Less = 6, LessEqual = 7, NotEqual = 8,
  RemainderZero = 9, RemainderNonzero = 10,
};
// Low byte of Imm of COMPARE_INT_FLOAT and COMPARE_FLOAT_INT.
enum class MixedComparisonOperation : uint8_t { Equal = 0, Less = 1, LessEqual = 2 };
// Imm of BOX_DYNAMIC and UNBOX_DYNAMIC; low byte of a dynamic Vector descriptor.
using value::DynamicTag;
using value::kLastDynamicTag;
inline constexpr uint8_t kAnyDynamicElement = 255;  // "Dynamic" in a descriptor
using value::kMaxDynamicVectorDepth;

// Names of the codes; "unknown" for any other value.
std::string_view String(IntBinaryOperation op);
std::string_view String(IntReturnOperation op);
std::string_view String(MixedComparisonOperation op);
std::string_view String(DynamicTag tag);

// INT_ADD_REMAINDER_TAIL_SELF_3: divisor constant index in bits 0-19, the
// second argument's register in bits 20-27.
inline constexpr uint32_t kTailSelf3ConstantMask = 0xFFFFF;
inline constexpr int32_t kTailSelf3MaxImm = 268435455;
constexpr int32_t PackIntAddRemainderTailSelf3(uint32_t constantIndex, uint8_t second) {
  return static_cast<int32_t>((constantIndex & kTailSelf3ConstantMask) | (uint32_t(second) << 20));
}
constexpr uint32_t IntAddRemainderTailSelf3Constant(int32_t imm) {
  return static_cast<uint32_t>(imm) & kTailSelf3ConstantMask;
}
constexpr uint8_t IntAddRemainderTailSelf3Second(int32_t imm) {
  return static_cast<uint8_t>((static_cast<uint32_t>(imm) >> 20) & 0xFF);
}

// RECORD_FIELD_GET's C: the slot the field is expected in (bits 0-2: the
// field's place in its declaration, which a record the compiler made keeps)
// and, in bits 3-7, one more than the dynamic tag the value is checked
// against (0: the value is taken as it is). The slot is only a guess; the
// field is found by its name whatever the record's layout.
inline constexpr uint8_t kRecordFieldSlotMask = 0x7;
constexpr uint8_t PackRecordFieldRead(uint8_t slot, std::optional<uint8_t> tag) {
  return static_cast<uint8_t>((slot & kRecordFieldSlotMask) | (tag ? (*tag + 1) << 3 : 0));
}
constexpr uint8_t RecordFieldReadSlot(uint8_t c) { return c & kRecordFieldSlotMask; }
constexpr bool RecordFieldReadChecks(uint8_t c) { return (c >> 3) != 0; }
constexpr uint8_t RecordFieldReadTag(uint8_t c) { return static_cast<uint8_t>((c >> 3) - 1); }
constexpr bool ValidRecordFieldRead(uint8_t c) { return (c >> 3) <= kLastDynamicTag + 1; }

// Dynamic Vector descriptor: element tag in bits 0-7, depth in bits 8-15.
constexpr int32_t PackDynamicVectorDescriptor(uint8_t elementTag, uint8_t depth) {
  return static_cast<int32_t>(uint32_t(elementTag) | (uint32_t(depth) << 8));
}
constexpr uint8_t DynamicVectorDescriptorTag(int32_t imm) { return static_cast<uint8_t>(imm & 0xFF); }
constexpr uint8_t DynamicVectorDescriptorDepth(int32_t imm) { return static_cast<uint8_t>((imm >> 8) & 0xFF); }
constexpr bool ValidDynamicVectorDescriptor(int32_t imm) {
  if (imm < 0 || imm > 0xFFFF) return false;
  uint8_t tag = DynamicVectorDescriptorTag(imm);
  return DynamicVectorDescriptorDepth(imm) <= kMaxDynamicVectorDepth &&
         (tag <= kLastDynamicTag || tag == kAnyDynamicElement);
}

// MAKE_TERMINAL_DRAW: drawing kind in bits 0-7, color register in 8-15,
// content register in 16-23, bits 24-31 zero.
enum class TerminalDrawKind : uint8_t { Text = 0, Glyph = 1, Cursor = 2 };
constexpr uint8_t TerminalDrawKindOf(int32_t imm) { return static_cast<uint8_t>(imm & 0xFF); }
constexpr uint8_t TerminalDrawColorRegister(int32_t imm) { return static_cast<uint8_t>((imm >> 8) & 0xFF); }
constexpr uint8_t TerminalDrawContentRegister(int32_t imm) { return static_cast<uint8_t>((imm >> 16) & 0xFF); }
constexpr int32_t PackTerminalDraw(TerminalDrawKind kind, uint8_t colorRegister, uint8_t contentRegister) {
  return static_cast<int32_t>(uint32_t(kind) | (uint32_t(colorRegister) << 8) | (uint32_t(contentRegister) << 16));
}

}  // namespace tavrine::bytecode
