/*
 * Builds failure messages and reads arguments for the natives, with both unknownNative forms
 * giving the same text for a name passed whole or split.
 */
#include "intrinsic/native.h"

#include <cmath>

#include "sourcelex/token_cache.h"

namespace tavrine::intrinsic {

std::string concat(std::initializer_list<std::string_view> texts) {
  // Adds up the lengths first so that the string need not grow while it is filled.
  size_t n = 0;
  for (std::string_view p : texts) n += p.size();
  std::string out;
  out.reserve(n);
  for (std::string_view p : texts) out += p;
  return out;
}

NativeResult unknownNative(std::string_view fullName) {
  std::string m = "unknown or incorrectly called intrinsic ";
  m += fullName;
  return fail(std::move(m));
}

NativeResult unknownNative(std::string_view prefix, std::string_view rest) {
  std::string m = "unknown or incorrectly called intrinsic ";
  m += prefix;
  m += rest;
  return fail(std::move(m));
}

std::optional<std::string_view> stringArg(const Value& v) { return sourcelex::plainText(v); }

bool isFiniteNumber(const Value& v) {
  return v.isInt() || (v.isFloat() && std::isfinite(v.asFloat()));
}

}  // namespace tavrine::intrinsic
