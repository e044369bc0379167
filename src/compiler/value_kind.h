// The static kind of a compiler register: what the compiler knows of the
// value a register will hold. Untyped, Any and Number are the dynamic kinds:
// their registers may hold boxed values, whose kind is known only at run
// time; every other kind is concrete.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bytecode/opcodes.h"

namespace tavrine::compiler {

enum class valueKind : int8_t {
  Untyped = 0,
  Any = 1,
  Nil = 2,
  Bool = 3,
  Int = 4,
  Float = 5,
  Number = 6,
  String = 7,
  Function = 8,
  Vector = 9,
  Dict = 10,
  Record = 11,
  Variant = 12,
  Task = 13,
  View = 14,
  Terminal = 15,
  TerminalDraw = 16,
  TerminalLayout = 17,
};

inline constexpr int kValueKindCount = 18;

constexpr bool isDynamicKind(valueKind k) {
  return k == valueKind::Untyped || k == valueKind::Any || k == valueKind::Number;
}

// Nothing is known of the value: a Number at least is numeric.
constexpr bool untypedOrAny(valueKind k) { return k == valueKind::Untyped || k == valueKind::Any; }

// The actual kind is untyped, Any or the wanted kind.
constexpr bool accepts(valueKind actual, valueKind wanted) {
  return actual == valueKind::Untyped || actual == valueKind::Any || actual == wanted;
}

// Either side untyped or Any, equal kinds, or an Int or Float where a Number
// is expected.
constexpr bool compatible(valueKind actual, valueKind expected) {
  if (actual == valueKind::Untyped || actual == valueKind::Any) return true;
  if (expected == valueKind::Untyped || expected == valueKind::Any) return true;
  if (actual == expected) return true;
  return expected == valueKind::Number && (actual == valueKind::Int || actual == valueKind::Float);
}

constexpr bool numericKind(valueKind k) {
  return k == valueKind::Untyped || k == valueKind::Any || k == valueKind::Int ||
         k == valueKind::Float || k == valueKind::Number;
}

constexpr bool knownNumericKind(valueKind k) {
  return k == valueKind::Int || k == valueKind::Float || k == valueKind::Number;
}

// Untyped when either side is untyped or Any; Int for two Ints; Float when
// either is a Float; Number otherwise.
constexpr valueKind numericResultKind(valueKind left, valueKind right) {
  if (left == valueKind::Untyped || left == valueKind::Any || right == valueKind::Untyped ||
      right == valueKind::Any)
    return valueKind::Untyped;
  if (left == valueKind::Int && right == valueKind::Int) return valueKind::Int;
  if (left == valueKind::Float || right == valueKind::Float) return valueKind::Float;
  return valueKind::Number;
}

// The kinds that signature inference learns from a register.
constexpr bool concreteInferredKind(valueKind k) {
  switch (k) {
    case valueKind::Bool: case valueKind::Int: case valueKind::Float: case valueKind::String:
    case valueKind::Vector: case valueKind::Dict: case valueKind::Record: case valueKind::Variant:
    case valueKind::View: case valueKind::Terminal:
      return true;
    default:
      return false;
  }
}

// The tag of BOX_DYNAMIC and UNBOX_DYNAMIC for a concrete kind; none for the
// dynamic kinds. The three terminal kinds share the Terminal tag.
constexpr std::optional<bytecode::DynamicTag> dynamicTagForKind(valueKind k) {
  using bytecode::DynamicTag;
  switch (k) {
    case valueKind::Nil: return DynamicTag::Nil;
    case valueKind::Bool: return DynamicTag::Bool;
    case valueKind::Int: return DynamicTag::Int;
    case valueKind::Float: return DynamicTag::Float;
    case valueKind::String: return DynamicTag::String;
    case valueKind::Vector: return DynamicTag::Vector;
    case valueKind::Dict: return DynamicTag::Dict;
    case valueKind::Record: return DynamicTag::Record;
    case valueKind::Variant: return DynamicTag::Variant;
    case valueKind::Function: return DynamicTag::Function;
    case valueKind::Task: return DynamicTag::Task;
    case valueKind::View: return DynamicTag::View;
    case valueKind::Terminal: case valueKind::TerminalDraw: case valueKind::TerminalLayout:
      return DynamicTag::Terminal;
    default:
      return std::nullopt;
  }
}

// The enumerator's name ("Untyped", "Int", ...), for tests and dumps.
std::string_view valueKindName(valueKind k);

}  // namespace tavrine::compiler
