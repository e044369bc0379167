/*
 * Turns a quoted template into a syntax object, replacing its escapes with computed values.
 * evalSyntaxQuote checks the quotation, works out the scope set and lets a Quotation walk the
 * child forms; the walk asks a QuotationOperands for the value of each escape.
 * PatternVariableOperands answers from the macro's bindings and calls evalSyntaxQuote again for a
 * quotation inside an escape. Quoted nodes receive the template's scopes, while inserted values
 * keep their own, which is what holds the two apart. The first failure ends the walk and is
 * returned as a diagnostic.
 */
#include "expander/syntax_quotation.h"

#include "expander/macro_definition.h"
#include "support/stack_reserve.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

using Quoted = std::expected<Syntax, Diagnostic>;
using QuotedList = std::expected<SyntaxList, Diagnostic>;
using Operand = std::expected<std::optional<Syntax>, Diagnostic>;

constexpr std::string_view kUnsyntax = "unsyntax";
constexpr std::string_view kSplice = "splice-syntax";
constexpr std::string_view kNeedsEvaluator = "this template escape needs the evaluator, which is not in this build";

bool isEscapeHead(std::string_view head) { return head == kUnsyntax || head == kSplice; }

// Returns a bare unexpected, which converts to each of the expected types used here.
std::unexpected<Diagnostic> fail(std::string message, const Span& at) {
  return std::unexpected(expanderDiagnostic(std::move(message), at));
}

// Holds the module name and operands by reference, so both must outlive it; it is made for a
// single quotation.
class Quotation {
 public:
  Quotation(const std::string& module, ScopeSet scopes, QuotationOperands& operands)
      : module_(module), scopes_(std::move(scopes)), operands_(operands) {}

  // Handles escapes that stand as whole child lines. Such a line may become several forms or none,
  // so results are appended to a list and not matched one to one with the input.
  QuotedList forms(const CompactList<Form>& lines) {
    SyntaxList out;
    for (const Form& line : lines) {
      const std::string_view head = line.Head();
      if (!isEscapeHead(head)) {
        auto quoted = form(line);
        if (!quoted) return std::unexpected(quoted.error());
        out.push_back(std::move(*quoted));
        continue;
      }
      auto value = operand(line);
      if (!value) return std::unexpected(value.error());
      // Success with an empty optional means the expression ran but gave no Syntax value.
      if (!*value) return fail(std::string(head) + " expects a Syntax value", line.span);
      Syntax& s = **value;
      if (head == kSplice) {
        if (s.kind != SyntaxKind::Sequence) return fail("splice-syntax expects a Syntax sequence", line.span);
        // All elements are checked before the insert, so a wrong kind is reported instead of
        // ending up among the children.
        for (const Syntax& e : s.elements())
          if (e.kind != SyntaxKind::Form) return fail("child splice-syntax can insert only Syntax forms", line.span);
        out.insert(out.end(), s.elements().begin(), s.elements().end());
        continue;
      }
      if (s.kind == SyntaxKind::Sequence)
        return fail("unsyntax cannot insert a Syntax sequence; use splice-syntax", line.span);
      // Children have to be forms, so a lone term is wrapped in a form of one term. The wrapper
      // takes its span from the escape line but its scopes, source and origin from the term.
      if (s.kind == SyntaxKind::Term) {
        auto payload = std::make_shared<syntaxForm>();
        payload->terms.push_back(s);
        payload->span = line.span;
        Syntax wrapped;
        wrapped.kind = SyntaxKind::Form;
        wrapped.form = std::move(payload);
        wrapped.scopes = s.scopes;
        wrapped.source = s.source;
        wrapped.origin = s.origin;
        out.push_back(std::move(wrapped));
        continue;
      }
      out.push_back(std::move(s));
    }
    return out;
  }

  Quoted form(const Form& f) {
    return WithStackReserve([&]() -> Quoted {
      auto payload = std::make_shared<syntaxForm>();
      payload->span = f.span;
      payload->malformed = f.malformed;
      // Terms are quoted before children, so with errors in both, the one among the terms is
      // reported.
      auto terms = termList(f.terms);
      if (!terms) return std::unexpected(terms.error());
      payload->terms = std::move(*terms);
      auto children = forms(f.children);
      if (!children) return std::unexpected(children.error());
      payload->children = std::move(*children);
      Syntax s;
      s.kind = SyntaxKind::Form;
      s.form = std::move(payload);
      s.scopes = scopes_;
      s.source = SyntaxSource{module_, f.span};
      return s;
    });
  }

 private:
  // The value of an escape's one expression.
  Operand operand(const Form& escape) {
    // The head is itself a term, so "unsyntax x" has two terms and no children; the other accepted
    // shape is the head alone with one child form.
    if (escape.terms.size() == 2 && escape.children.empty()) return operands_.evalTerm(escape.terms[1]);
    if (escape.terms.size() == 1 && escape.children.size() == 1) return operands_.evalForm(escape.children[0]);
    return fail(std::string(escape.Head()) + " expects exactly one expression", escape.span);
  }

  // Inline escapes count only as a group whose inner form starts with the given head; the returned
  // pointer belongs to the term.
  static const Form* escapeGroup(const Term& t, std::string_view head) {
    return t.kind == TermKind::Group && t.expr && t.expr->Head() == head ? t.expr.get() : nullptr;
  }

  // Splices are resolved here and not in term(), which yields exactly one result. Terms a, a
  // splice of three, and b give five; an empty splice simply disappears.
  QuotedList termList(const CompactList<Term>& terms) {
    SyntaxList out;
    out.reserve(terms.size());
    for (const Term& t : terms) {
      if (const Form* splice = escapeGroup(t, kSplice)) {
        auto value = operand(*splice);
        if (!value) return std::unexpected(value.error());
        if (!*value || (*value)->kind != SyntaxKind::Sequence)
          return fail("inline splice-syntax expects a Syntax sequence", t.span);
        for (const Syntax& e : (*value)->elements())
          if (e.kind != SyntaxKind::Term) return fail("inline splice-syntax can insert only Syntax terms", t.span);
        out.insert(out.end(), (*value)->elements().begin(), (*value)->elements().end());
        continue;
      }
      auto quoted = term(t);
      if (!quoted) return std::unexpected(quoted.error());
      out.push_back(std::move(*quoted));
    }
    return out;
  }

  // An unsyntax group is replaced by its value, context included, and the value is not walked
  // again.
  Quoted term(const Term& t) {
    if (const Form* escape = escapeGroup(t, kUnsyntax)) {
      auto value = operand(*escape);
      if (!value) return std::unexpected(value.error());
      if (!*value || (*value)->kind != SyntaxKind::Term) return fail("inline unsyntax expects a Syntax term", t.span);
      return std::move(**value);
    }
    return WithStackReserve([&]() -> Quoted {
      auto payload = std::make_shared<syntaxTerm>();
      payload->kind = t.kind;
      payload->text = t.text;
      payload->parts.assign(t.partList().begin(), t.partList().end());
      payload->binding = t.binding();
      payload->multiline = t.multiline;
      payload->span = t.span;
      payload->typeParameters.assign(t.typeParameters().begin(), t.typeParameters().end());
      payload->typeParameterSpans.assign(t.typeParameterSpans().begin(), t.typeParameterSpans().end());
      payload->typeName.assign(t.typeName().begin(), t.typeName().end());
      // The inner form, items and string parts are each walked in turn, so escapes nested inside
      // them are replaced too.
      if (t.expr) {
        auto inner = form(*t.expr);
        if (!inner) return std::unexpected(inner.error());
        payload->expr = std::move(*inner);
      }
      auto items = termList(t.items);
      if (!items) return std::unexpected(items.error());
      payload->items = std::move(*items);
      for (const StringPart& part : t.stringParts()) {
        syntaxStringPart p{part.text, std::nullopt, part.span};
        if (part.expr) {
          auto inner = form(*part.expr);
          if (!inner) return std::unexpected(inner.error());
          p.expr = std::move(*inner);
        }
        payload->stringParts.push_back(std::move(p));
      }
      Syntax s;
      s.kind = SyntaxKind::Term;
      s.term = std::move(payload);
      s.scopes = scopes_;
      s.source = SyntaxSource{module_, t.span};
      return s;
    });
  }

  const std::string& module_;
  ScopeSet scopes_;
  QuotationOperands& operands_;
};

}  // namespace

std::expected<Syntax, Diagnostic> evalSyntaxQuote(const Form& quotation, const std::string& module,
                                                  QuotationState& state, QuotationOperands& operands) {
  // Both are needed to find or create the module scope; the introduction scope may be absent.
  if (!state.context || !state.moduleScopes)
    return fail("syntax quotation is available only during macro expansion", quotation.span);
  if (quotation.terms.size() != 1 || quotation.children.empty())
    return fail("syntax requires one or more quoted child forms", quotation.span);
  // The first quotation in a module creates its scope and the map keeps it, so later ones reuse
  // the same id. Drawing a new scope each time would make equal names from two templates compare
  // as different.
  std::shared_ptr<const Scope>& moduleScope = (*state.moduleScopes)[module];
  if (!moduleScope)
    moduleScope = std::make_shared<const Scope>(state.context->NewScope("module", module, quotation.span));
  // With module scope 1 and introduction scope 4, every quoted node carries {1, 4} at the syntax
  // phase.
  const ScopeSet scopes = state.introduction ? NewScopeSet(kSyntaxPhase, {moduleScope.get(), state.introduction.get()})
                                             : NewScopeSet(kSyntaxPhase, {moduleScope.get()});
  Quotation q(module, scopes, operands);
  auto quoted = q.forms(quotation.children);
  if (!quoted) return std::unexpected(quoted.error());
  // A single result is returned as the form itself. Otherwise the results become a sequence, which
  // is empty when splices left nothing.
  if (quoted->size() == 1) return std::move(quoted->front());
  return makeSequence(std::move(*quoted), scopes, SyntaxSource{module, quotation.span});
}

// Only a one-part path without a binding id is looked up by name. Groups are unwrapped through
// evalForm, so extra parentheses around a variable do not matter; whatever is left fails.
std::expected<std::optional<Syntax>, Diagnostic> PatternVariableOperands::evalTerm(const Term& term) {
  if (term.kind == TermKind::Path && term.parts().size() == 1 && term.binding() == 0)
    for (const auto& [name, value] : bindings_)
      if (name == term.text) return value;
  if (term.kind == TermKind::Group && term.expr) return evalForm(*term.expr);
  return fail(std::string(kNeedsEvaluator), term.span);
}

std::expected<std::optional<Syntax>, Diagnostic> PatternVariableOperands::evalForm(const Form& form) {
  if (form.Head() == "syntax") {
    // Passing *this keeps the same pattern variables visible to escapes inside the nested
    // quotation.
    auto quoted = evalSyntaxQuote(form, module_, state_, *this);
    if (!quoted) return std::unexpected(quoted.error());
    return std::optional<Syntax>(std::move(*quoted));
  }
  // A form of one term stands for that term, which leads back to evalTerm.
  if (form.terms.size() == 1 && form.children.empty()) return evalTerm(form.terms[0]);
  return fail(std::string(kNeedsEvaluator), form.span);
}

}  // namespace tavrine::expander
