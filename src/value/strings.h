// Length checks of the string instructions, case conversion, deep equality
// and the prefixed error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"
#include "value/limits.h"
#include "value/value.h"

namespace tavrine::value {

std::optional<int64_t> checkedStringLength(int64_t a, int64_t b);
std::optional<int64_t> joinedStringLength(std::span<const std::string_view> strings, std::string_view separator);
std::optional<int64_t> joinedStringLength(std::span<const Value> strings, std::string_view separator);
std::optional<int64_t> replacedStringLength(std::string_view text, std::string_view old, std::string_view replacement);
std::optional<int64_t> splitStringCount(std::string_view text, std::string_view separator);

// The text itself (no copy is needed) when nothing changes.
std::optional<std::string> upperStringIfChanged(std::string_view text);
std::optional<std::string> lowerStringIfChanged(std::string_view text);
std::string upperString(std::string_view text);
std::string lowerString(std::string_view text);
// What STRING_UPPER and STRING_LOWER make of a text: every code point by its
// simple case mapping, invalid bytes kept as they stand. The compiler folds
// constant strings with the same, so folded and run programs agree.
std::string caseMappedText(std::string_view text, bool upper);

// Deep equality of plain values (same representation, equal contents);
// NaN is unequal to itself, 0 equals -0. Never recurses on the C++ stack.
bool runtimeValuesEqual(const Value& a, const Value& b);

// prefix + cause, with nothing between them.
inline Error contextualError(std::string_view prefix, const Error& cause) {
  std::string m(prefix);
  m += cause.message;
  return Error(std::move(m));
}

}  // namespace tavrine::value
