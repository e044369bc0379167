// How a call of a builtin lowers, looked up by the builtin's id: the
// builtins with instructions of their own (arithmetic, comparisons, the
// collection, string, conversion and terminal operations). A builtin
// without a lowering is an ordinary call.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "bytecode/opcodes.h"
#include "compiler/expression.h"
#include "compiler/function_builder.h"
#include "phase0/builtin_names.h"

namespace tavrine::compiler {

// Builtin calls are never tail calls: each lowers its form in non-tail
// position.
using builtinLowering = Expected<Reg> (*)(functionBuilder&, const phase0::Form&, expressions);

// Nothing for a builtin that lowers as an ordinary call.
builtinLowering loweringOf(phase0::BuiltinId id);

// The generic lowering of a builtin: one instruction whatever the operands'
// kinds, as the self-hosted compiler emits it. `shape` says where the
// operands go: one operand (Unary), two (Binary), two in the other order
// (Swapped), the binary test then its negation (Negated), or the third in
// the immediate (Register); `kind` is the kind a literal operand must have.
enum class OperandShape : uint8_t { None, Unary, Binary, Swapped, Negated, Register };
enum class OperandKind : uint8_t { Any, Number, String };
struct GenericLowering {
  bytecode::Opcode opcode{};
  OperandShape shape = OperandShape::None;
  OperandKind kind = OperandKind::Any;
};

// Every builtin with a generic lowering, in the lowering rows' order.
std::vector<std::pair<phase0::BuiltinId, GenericLowering>> genericLowerings();

}  // namespace tavrine::compiler
