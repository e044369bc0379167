// Syntax objects as runtime values: what transformer code receives, builds
// with quotation and the "syntax." builtins, and returns. To the rest of the
// evaluator a syntax object is opaque: shared rather than copied (it is
// immutable), named "Syntax" in messages, type checks and dispatch.
#pragma once

#include <string>
#include <string_view>

#include "check/eval/value_text.h"
#include "expander/syntax_object.h"
#include "value/value.h"

namespace tavrine::check {

using namespace tavrine::expander;

class SyntaxValue final : public SessionObject {
 public:
  explicit SyntaxValue(Syntax s) : syntax(std::move(s)) {}
  const Syntax syntax;

  std::string_view internalTypeName() const override { return "phase0.Syntax"; }
  // A short summary, never a walk of the tree: a syntax object may share
  // parts many times over.
  std::string displayText() const override;
  std::string_view messageTypeName() const override { return "Syntax"; }
};

value::Value syntaxValue(Syntax syntax);
// The syntax object behind `v`, or null when it is none.
const Syntax* asSyntax(const value::Value& v);

}  // namespace tavrine::check
