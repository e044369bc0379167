/*
 * Gives a register kind its printable name from a table indexed by the enumerator's value, so the
 * table must keep the enum's order.
 */
#include "compiler/value_kind.h"

#include <array>

namespace tavrine::compiler {

std::string_view valueKindName(valueKind k) {
  static constexpr std::array<std::string_view, kValueKindCount> names = {
      "Untyped", "Any",      "Nil",  "Bool",    "Int",  "Float",    "Number",       "String",
      "Function", "Vector",  "Dict", "Record",  "Variant", "Task", "View", "Terminal",
      "TerminalDraw", "TerminalLayout"};
  auto i = static_cast<int>(k);
  // A value outside 0 to 17 yields Untyped instead of reading past the table.
  return i >= 0 && i < kValueKindCount ? names[i] : "Untyped";
}

}  // namespace tavrine::compiler
