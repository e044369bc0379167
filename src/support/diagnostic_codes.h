// The diagnostic codes as named constants and as rows, both made from
// diagnostic_codes.def. Code that reports a diagnostic names its code by
// constant (diag::kWrongKind is "S0003"); the docs' check and the
// documentation corpus read the rows.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tavrine::diag {

// Character arrays, so that a constant stands wherever the literal did.
#define TAVRINE_DIAGNOSTIC_CODE(Name, Text, ...) inline constexpr char Name[] = Text;
#include "support/diagnostic_codes.def"
#undef TAVRINE_DIAGNOSTIC_CODE

struct Code {
  std::string_view name;             // the constant's name, e.g. "kWrongKind"
  std::string_view code;             // e.g. "S0003"
  std::string_view family;           // "parser", "semantic", "module", ...
  bool shown = false;                // users see it: the docs and the corpus describe it
  std::string_view summary;          // one line
  std::string_view messageTemplate;  // the one fixed message, or empty
  std::string_view explanation;
  std::span<const std::string_view> messages;
};

// Every row in the table's order.
std::span<const Code> codes();
// The row of a code text, or nullptr.
const Code* FindCode(std::string_view code);

// A message template filled in order: %v takes the next value as it stands,
// %q quoted (the system's quoting rule), %% is one "%". A hole without a
// value is left empty; values past the last hole are dropped.
std::string Fill(std::string_view messageTemplate, std::initializer_list<std::string_view> values);
// The fixed message of a code that has one, filled; empty for any other code.
std::string Message(std::string_view code, std::initializer_list<std::string_view> values);

}  // namespace tavrine::diag
