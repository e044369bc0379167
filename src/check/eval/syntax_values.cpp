/*
 * Wraps syntax objects as runtime values, unwraps them again and gives them a short display text.
 */
#include "check/eval/syntax_values.h"

#include "value/object.h"

namespace tavrine::check {

using namespace tavrine::expander;

std::string SyntaxValue::displayText() const {
  std::string text = "<Syntax ";
  switch (syntax.kind) {
    case SyntaxKind::Form: text += "form"; break;
    case SyntaxKind::Term: text += syntax.TermKind(); break;
    case SyntaxKind::Sequence: text += "sequence"; break;
    case SyntaxKind::None: text += "none"; break;
  }
  // A form shows its head and other kinds their text, so a form headed `let` reads `<Syntax form
  // let>`.
  const std::string& word = syntax.kind == SyntaxKind::Form ? syntax.Head() : syntax.Text();
  if (!word.empty()) text += " " + word;
  return text + ">";
}

value::Value syntaxValue(Syntax syntax) {
  return value::Value::object(value::make<SyntaxValue>(std::move(syntax)));
}

// The result points into the object `v` refers to, so it must not be used after that object is
// released.
const Syntax* asSyntax(const value::Value& v) {
  const auto* s = dynamic_cast<const SyntaxValue*>(v.object());
  return s ? &s->syntax : nullptr;
}

}  // namespace tavrine::check
