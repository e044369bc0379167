// The checks a plain call of a declared function makes around its body
// (an argument against its declared type, the body's result against the
// declared result, a caught `?` exit), shared by every road that makes
// such a call, so that each refuses the same calls with the same messages.
#pragma once

#include <optional>

#include "check/eval/eval_internal.h"
#include "check/eval/value_text.h"
#include "check/eval/walk_plan.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check::eval {

using namespace tavrine::phase0;

inline const Span& spanOrElse(const Span& span, const Span& fallback) { return span.present() ? span : fallback; }

// Argument `i` against its declared type, the usual answer inline.
[[gnu::always_inline]] inline std::optional<Diagnostic> plainArgumentRefusal(Session& session, const function& fn,
                                                                             size_t i, const value::Value& argument,
                                                                             const Span& span) {
  if (i >= fn.paramTypes.size() || fn.paramTypes[i].empty()) return std::nullopt;
  const TypeRef& declared = fn.paramTypes[i];
  const std::optional<bool> scalar = scalarTypeAnswer(argument, declared);
  if (scalar ? *scalar : valueMatchesType(session, argument, declared)) [[likely]]
    return std::nullopt;
  return diagnostic(diag::kWrongKind, runtimeArgumentTypeMessage(fn.name, i, declared, argument),
                    spanOrElse(span, fn.params[i].span));
}

// What a plain call's body gave: a caught `?` exit, the declared result.
[[gnu::always_inline]] inline EvalResult endPlainCall(Session& session, const function& fn,
                                                      const DeclaredCallShape& shape, EvalResult result,
                                                      const Span& span) {
  if (!result.ok()) [[unlikely]] {
    if (std::optional<value::Value> error = takePropagation(session, result)) {
      if (shape.mayReturnError) return succeeded(std::move(*error));
      const Span& first = fn.body.empty() ? fn.span : fn.body.front().span;
      return failed(diag::kWrongKind, "? requires the current function to return Result", spanOrElse(span, first));
    }
    return result;
  }
  if (!fn.returnType.empty()) {
    const std::optional<bool> scalar = scalarTypeAnswer(result.value, fn.returnType);
    if (!(scalar ? *scalar : valueMatchesType(session, result.value, fn.returnType))) [[unlikely]] {
      const Span& last = fn.body.empty() ? fn.span : fn.body.back().span;
      return failed(diag::kWrongKind, runtimeReturnTypeMessage(fn.name, fn.returnType, result.value), last);
    }
  }
  return result;
}

}  // namespace tavrine::check::eval
