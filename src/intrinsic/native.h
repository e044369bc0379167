// What every native shares: plain-value arguments, a value or a failure
// message, and the per-namespace tables of implementations.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"
#include "value/plain.h"

namespace tavrine::intrinsic {

using value::Value;
using Args = std::span<const Value>;
// A plain value, or a non-empty failure message.
using NativeResult = Result<Value>;
using NativeRunner = NativeResult (*)(Args);

// One implementation, by its name without the namespace.
// A native that is a function of one Number taken as a Float, refusing a
// non-finite argument or result (math.sqrt, math.sin, ...): the machine
// calls it directly on a number register, the run below being the same.
using UnaryFloat = double (*)(double);

struct NativeFunction {
  std::string_view name;
  NativeRunner run;
  UnaryFloat unaryFloat = nullptr;
};

// The implementations of each namespace (source and archive excepted:
// their dispatch is of their own).
std::span<const NativeFunction> mathFunctions();
std::span<const NativeFunction> gridFunctions();
std::span<const NativeFunction> ray3dFunctions();
std::span<const NativeFunction> llmFunctions();
std::span<const NativeFunction> serverFunctions();
std::span<const NativeFunction> dictsFunctions();
std::span<const NativeFunction> testingFunctions();
std::span<const NativeFunction> stringsFunctions();
std::span<const NativeFunction> archiveFunctions();

// The texts joined, for failure messages (built only when failing).
std::string concat(std::initializer_list<std::string_view> texts);
inline NativeResult failWith(std::initializer_list<std::string_view> texts) {
  return fail(concat(texts));
}

// "unknown or incorrectly called intrinsic " + the full name.
NativeResult unknownNative(std::string_view fullName);
NativeResult unknownNative(std::string_view prefix, std::string_view rest);

// Argument readers. A String also accepts a source-token string, which
// the machine treats as a String everywhere.
std::optional<std::string_view> stringArg(const Value& v);
inline bool isNumber(const Value& v) { return v.isInt() || v.isFloat(); }
inline double numberAsFloat(const Value& v) {
  return v.isInt() ? static_cast<double>(v.asInt()) : v.asFloat();
}
bool isFiniteNumber(const Value& v);
// Argument i, or nil when the caller passed fewer.
inline const Value& argAt(Args args, size_t i) {
  static const Value nil;
  return i < args.size() ? args[i] : nil;
}

}  // namespace tavrine::intrinsic
