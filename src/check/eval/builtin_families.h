// The builtin entry point's families, one file each; only the entry point
// (builtins_core.cpp) calls them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "check/eval/builtins.h"

namespace tavrine::check {

using namespace tavrine::phase0;

using BuiltinArgs = std::span<const value::Value>;

inline BuiltinOutcome builtinGives(value::Value v) { return BuiltinOutcome{std::move(v), true, std::nullopt}; }
inline BuiltinOutcome builtinFails(std::string message, const Span& span) {
  return BuiltinOutcome{{}, true, builtinFailure(std::move(message), span)};
}
inline BuiltinOutcome builtinFrom(EvalResult r) {
  return BuiltinOutcome{std::move(r.value), true, std::move(r.diagnostic)};
}
// A message that starts with the builtin's (or field's) name.
inline std::string named(std::string_view name, std::string_view rest) { return std::string(name) + std::string(rest); }

// Strings, conversions, JSON, `Result` and `nil?`.
BuiltinOutcome textBuiltin(BuiltinId id, std::string_view name, BuiltinArgs args, const Span& span);
// The 34 host tasks: the capability gate, the argument checks, the task.
BuiltinOutcome hostTaskBuiltin(Session& session, std::string_view name, BuiltinArgs args, const Span& span);
// A name under one of the ten namespace prefixes, or nullopt when it has
// none (then it is looked up among the exact names).
std::optional<BuiltinOutcome> namespacedBuiltin(Session& session, std::string_view name, BuiltinArgs args,
                                                const Span& span);
// Whether `name` begins with one of those prefixes: only then may
// namespacedBuiltin claim it.
bool hasNamespacedPrefix(std::string_view name);

}  // namespace tavrine::check
