// The form dispatcher and the core expression forms: terms, groups, `let`,
// `if`, anonymous functions and `?`.
#include "check/checker/semantic_checker.h"
#include "check/session/module_values.h"
#include "check/session/resolution.h"
#include "phase0/special_forms.h"
#include "phase0/style/style_sugar.h"
#include "phase0/syntax/binding_patterns.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/diagnostic_codes.h"
#include "support/stack_reserve.h"
#include "support/view_tags.h"
#include "phase0/syntax/structure_messages.h"

namespace tavrine::phase0 {
namespace {

using enum staticKind;

TypeRef termTypeName(const Term& term) { return TypeRef(term.typeName().begin(), term.typeName().end()); }

}  // namespace

StaticResult semanticChecker::form(const Form* f, const StaticEnv& env) const {
  if (!f) return {};
  return form(StaticFormView(*f), env);
}

StaticResult semanticChecker::form(const StaticFormView& f, const StaticEnv& env) const {
  if (f.terms.empty()) return {};
  // Forms nest as deeply as the input makes them (a long if/elif chain folds
  // into nested ifs): each level may continue on a fresh stack segment.
  return WithStackReserve([&]() -> StaticResult {
    std::string_view head = f.head();
    if (head == "styles") {
      StyleRewrite rewrite;
      if (f.whole) {
        rewrite = ExpandStylesheet(f.whole);
      } else {
        Form copy;
        for (const Term& t : f.terms) copy.terms.push_back(cloneTerm(t));
        copy.span = f.span;
        for (const Form& c : f.children) copy.children.push_back(cloneForm(c));
        rewrite = ExpandStylesheet(&copy);
      }
      if (rewrite.handled) {
        if (rewrite.error) return StaticResult::fail(makeDiagnostic(diag::kWrongKind, rewrite.error->message, rewrite.error->span));
        // The rewrite is a stylesheet element: its value is a View and no
        // value made inside it outlives this check.
        return form(StaticFormView(*rewrite.form), env);
      }
    }
    // Every row of special_forms.def has its case: a form added to the list
    // fails to build until the checker says what it does with it.
    SpecialForm special = checkedForm(head);
    // A word that only the checker reads as a form (`pane`, `split`) is the
    // compiler's call where a local takes it: read by scope here too.
    if (special != SpecialForm::None && !specialFormInfo(special).lowered && boundInScope(env, f.terms[0]))
      special = SpecialForm::None;
    // Alone on its line, a view form's word is the compiler's name: a local
    // or parameter called `when` is read there, as it is here (`views` alone
    // stays the empty list of views on every road).
    if (f.terms.size() == 1 && f.children.empty() && boundInScope(env, f.terms[0]) &&
        (special == SpecialForm::Command || special == SpecialForm::Terminal || special == SpecialForm::Workspace ||
         special == SpecialForm::For || special == SpecialForm::When))
      special = SpecialForm::None;
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
    switch (special) {
      case SpecialForm::Propagate: return propagate(f, env);
      case SpecialForm::Fn: return fn(f, env, false);
      case SpecialForm::If: return ifForm(f, env);
      case SpecialForm::For: return forForm(f, env);
      case SpecialForm::Let: return let(f, env);
      case SpecialForm::Dict: return keywordFields(f.children, env, staticValue(staticDict), "dict field");
      case SpecialForm::Pipe: return pipe(f, env);
      case SpecialForm::With: return with(f, env);
      case SpecialForm::Call: return zeroCall(f, env);
      case SpecialForm::Pane: return surface(f, env);
      case SpecialForm::When: return when(f, env);
      case SpecialForm::Match: return match(f, env);
      case SpecialForm::Split:
        if (!f.children.empty()) return surface(f, env);
        break;
      case SpecialForm::Views: return views(f, env);
      case SpecialForm::Async:
        if (f.terms.size() == 3 && f.terms[1].kind == TermKind::Path && f.terms[1].text == "fn" &&
            f.terms[2].kind == TermKind::Vector)
          return fn(StaticFormView(f.terms.subspan(1), f.children, f.span), env, true);
        return StaticResult::fail(makeDiagnostic(diag::kMalformedForm, "async expression must be followed by fn [parameters]", f.span));
      case SpecialForm::Await: return await(f, env);
      case SpecialForm::Syntax: return {staticValue(staticSyntax), std::nullopt};
      case SpecialForm::Command: return command(f, env);
      case SpecialForm::Terminal: return terminal(f, env);
      case SpecialForm::Workspace: return surface(f, env);
      // Checked as builtin calls (and, or) or not expressions at all:
      // checkedForm never answers these.
      case SpecialForm::And:
      case SpecialForm::Or:
      case SpecialForm::ViewKey:
      case SpecialForm::Def:
      case SpecialForm::Intrinsic:
      case SpecialForm::Implement:
      case SpecialForm::None: break;
    }
#pragma GCC diagnostic pop
    // A view tag is the element only where no local or parameter takes the
    // word: a binding is read as itself, as every other road reads it.
    if (!head.empty() && viewtags::isEditorViewTag(head) && !boundInScope(env, f.terms[0])) return view(f, env);
    if (f.terms.size() > 1 || !f.children.empty()) {
      PathLookup found = path(env, f.terms[0]);
      if (const recordType* record = recordForHead(found)) return recordConstructor(f, env, *record);
      return normalCall(f, env, std::move(found));
    }
    return term(f.terms[0], env);
  });
}

namespace {

// Ints and Floats written in one literal make a vector of Numbers, as the
// compiler types it: `(+ 1 (get [1 2.5] 1))` is a sum of Numbers.
bool numericElements(const staticValue& element, const staticValue& item) {
  const staticValue a = resolvedStatic(element), b = resolvedStatic(item);
  auto numeric = [](const staticValue& v) { return v.is(staticKind::staticInt) || v.is(staticKind::staticFloat); };
  return numeric(a) && numeric(b) && !(a.is(staticKind::staticInt) && b.is(staticKind::staticInt)) &&
         !(a.is(staticKind::staticFloat) && b.is(staticKind::staticFloat) && a.isNumber() == b.isNumber());
}

}  // namespace

StaticResult semanticChecker::term(const Term& t, const StaticEnv& env) const {
  return WithStackReserve([&]() -> StaticResult {
    switch (t.kind) {
      case TermKind::Nil: return {staticValue(staticNil), std::nullopt};
      case TermKind::Bool: return {staticValue(staticBool), std::nullopt};
      case TermKind::Integer: return {staticValue(staticInt), std::nullopt};
      case TermKind::Float: return {staticValue(staticFloat), std::nullopt};
      case TermKind::String:
        for (const StringPart& part : t.stringParts())
          if (part.expr) {
            StaticResult inner = expressionForm(*part.expr, env);
            if (!inner.ok()) return inner;
          }
        return {staticValue(staticString), std::nullopt};
      case TermKind::Vector: {
        // An item of unknown type makes the element unknown, as the
        // compilers box it: `[pair 1]` with `pair` untyped is no Vector[Int].
        staticValue element;
        bool first = true;
        for (const Term& item : t.items) {
          StaticResult r = term(item, env);
          if (!r.ok()) return r;
          if (first) {
            element = std::move(r.value);
            first = false;
          } else if (resolvedStatic(element).unknown()) {
          } else if (resolvedStatic(r.value).unknown()) {
            element = staticValue();
          } else if (numericElements(element, r.value))
            element = numberStatic();
          else if (!sameStaticElementType(element, r.value))
            element = mixedStatic();
          else if (resolvedStatic(element).is(staticVector) || resolvedStatic(element).is(staticDict))
            // `[forms state]` of a Vector of forms and a plain Vector holds
            // Vectors of anything: what only the first says is not known of
            // every element.
            element = mergeStatic(element, r.value);
        }
        return {withInner(staticVector, std::move(element)), std::nullopt};
      }
      case TermKind::Path: {
        // A bare `dict` is the empty Dict, as the compiler reads it.
        if (t.text == "dict") return keywordFields({}, env, staticValue(staticDict), "dict field");
        PathLookup found = path(env, t);
        if (found.diagnostic) return StaticResult::fail(std::move(*found.diagnostic));
        if (!found.found) return StaticResult::fail(unknownName("unknown name " + t.text, t.text, env, t.span));
        return {std::move(found.value), std::nullopt};
      }
      case TermKind::Group: {
        if (!t.expr) return {};
        const Form& inner = *t.expr;
        if (inner.terms.size() == 1 && inner.children.empty() && inner.terms[0].kind == TermKind::Path) {
          const Term& name = inner.terms[0];
          // `(dict)` is the bare `dict` in parentheses: the empty Dict.
          if (name.text == "dict") return term(name, env);
          PathLookup found = path(env, name);
          if (found.diagnostic) return StaticResult::fail(std::move(*found.diagnostic));
          // A view tag that names nothing is the element, as in `(br)`.
          if (!found.found && !viewtags::isEditorViewTag(name.text))
            return StaticResult::fail(unknownName("unknown name " + name.text, name.text, env, name.span));
          if (found.found && resolvedStatic(found.value).is(staticFunction)) {
            std::vector<staticValue> none;
            return invoke(none, t.span, found.value, {});
          }
        }
        // An inner form headed by a view tag is a call only when the tag
        // names a function; otherwise it is the view element, as the
        // compiler reads `(span text)`.
        return expressionForm(inner, env);
      }
      default: return {};
    }
  });
}

StaticResult semanticChecker::expressionForm(const StaticFormView& f, const StaticEnv& env) const {
  std::string_view head = f.head();
  if (!head.empty() && viewtags::isEditorViewTag(head)) {
    PathLookup found = path(env, f.terms[0]);
    if (found.diagnostic) return StaticResult::fail(std::move(*found.diagnostic));
    if (found.found && resolvedStatic(found.value).is(staticFunction)) return normalCall(f, env, std::move(found));
  }
  return form(f, env);
}

StaticResult semanticChecker::let(const StaticFormView& f, const StaticEnv& env) const {
  if (f.terms.size() < 2) return {};
  StaticResult bound;
  std::span<const Form> body;
  if (f.terms.size() == 3) {
    bound = term(f.terms[2], env);
    body = f.children;
  } else if (f.terms.size() == 2 && !f.children.empty()) {
    bound = form(&f.children[0], env);
    body = f.children.subspan(1);
  } else {
    // `let x 1 2` and the like: no shape binds it, and the name it writes
    // is not the fault.
    return StaticResult::fail(makeDiagnostic(diag::kMalformedForm, "let requires a value and body", f.span));
  }
  if (!bound.ok()) return bound;
  if (auto d = validateLetAnnotation(f, bound.value)) return StaticResult::fail(std::move(*d));
  StaticEnv scope = env;
  bindPattern(scope, f.terms[1], bound.value);
  return block(body, scope);
}

std::optional<Diagnostic> semanticChecker::validateLetAnnotation(const StaticFormView& f, const staticValue& bound) const {
  if (f.terms.size() < 2 || f.terms[1].kind != TermKind::Annotation || f.terms[1].typeName().empty())
    return std::nullopt;
  const Term& annotation = f.terms[1];
  staticValue expected = valueForType(termTypeName(annotation));
  if (staticCompatible(bound, expected)) return std::nullopt;
  Span at = f.terms.size() == 3 ? f.terms[2].span : !f.children.empty() ? f.children[0].span : annotation.span;
  return makeDiagnostic(diag::kWrongKind,
                        "let " + annotation.text + " must be " + staticSourceTypeName(expected) + ", got " +
                            staticSourceTypeName(bound),
                        at);
}

// The operands as the compiler reads them: the terms after the head, then
// the children; a condition and two branches in any of the three shapes
// (`if c a b` on one line, all below, or the condition on the line).
StaticResult semanticChecker::ifForm(const StaticFormView& f, const StaticEnv& env) const {
  const size_t count = f.terms.size() - 1 + f.children.size();
  // An operand on the line is a term; one below is a form.
  auto operand = [&](size_t i) -> StaticResult {
    if (i + 1 < f.terms.size()) return term(f.terms[i + 1], env);
    return form(StaticFormView(f.children[i + 1 - f.terms.size()]), env);
  };
  auto operandSpan = [&](size_t i) {
    return i + 1 < f.terms.size() ? f.terms[i + 1].span : f.children[i + 1 - f.terms.size()].span;
  };
  // The shapes the evaluator and the compiler refuse are refused here too:
  // an `if` without both branches must not pass check only because no
  // walk reaches it.
  if (f.terms.size() == 2 && f.children.size() != 2)
    return StaticResult::fail(makeDiagnostic(diag::kArity, std::string(phase0::kIfShapeMessage), f.span));
  if (count != 3)
    return StaticResult::fail(
        makeDiagnostic(diag::kArity, std::string(phase0::kIfShapeMessage), f.span));
  {
    // A condition alone on the line reads as a form of that one term.
    StaticResult c = f.terms.size() == 2 ? form(StaticFormView(f.terms.subspan(1, 1), {}, f.terms[1].span), env)
                                         : operand(0);
    if (!c.ok()) return c;
    staticValue constrained = resolvedStatic(constrainStaticInference(c.value, staticValue(staticBool)));
    if (!constrained.unknown() && !constrained.is(staticBool))
      return StaticResult::fail(
          makeDiagnostic(diag::kWrongKind, "if condition must be Bool, got " + staticSourceTypeName(constrained), operandSpan(0)));
  }
  StaticResult first = operand(1);
  if (!first.ok()) return first;
  StaticResult second = operand(2);
  if (!second.ok()) return second;
  if (!resolvedStatic(first.value).unknown() && !resolvedStatic(second.value).unknown() &&
      !compatibleBranches(first.value, second.value))
    return StaticResult::fail(makeDiagnostic(diag::kWrongKind,
                                             "if branches must return the same type, got " +
                                                 staticSourceTypeName(first.value) + " and " +
                                                 staticSourceTypeName(second.value),
                                             f.span));
  return {mergeStatic(first.value, second.value), std::nullopt};
}

StaticResult semanticChecker::fn(const StaticFormView& f, const StaticEnv& env, bool isAsync) const {
  if (f.terms.size() < 2 || f.terms[1].kind != TermKind::Vector) return {};
  const Term& params = f.terms[1];
  const std::string module = currentModule(env);
  StaticEnv scope = env;
  staticCallable c;
  c.name = "fn";
  c.arity = static_cast<int64_t>(params.items.size());
  for (const Term& item : params.items) {
    TypeRef written = termTypeName(item);
    TypeRef type = resolveTypeNameWithParameters(*session, module, written);
    staticValue value = valueForType(type);
    c.params.push_back(value);
    c.constraints.push_back(protocolConstraint(type));
    bindPattern(scope, item, value);
  }
  semanticChecker inner = *this;
  inner.viewChild = false;
  inner.async = isAsync;
  inner.result = staticValue();
  if (!f.children.empty() && isFlatLet(&f.children.back()))
    return StaticResult::fail(makeDiagnostic(diag::kMissingResult, phase0::missingResultMessage(f.children.back()),
                                             f.children.back().span));
  StaticResult body = inner.block(f.children, scope);
  if (!body.ok()) return body;
  c.result = std::move(body.value);
  c.definition = f.span;
  c.patterns = std::span<const Term>(params.items.data(), params.items.size());
  c.body = f.children;
  c.hasBody = true;
  c.env = env;
  c.evaluateBody = true;
  c.async = isAsync;
  c.paramTypes.resize(params.items.size());
  return {functionStatic(std::move(c)), std::nullopt};
}

std::string semanticChecker::protocolConstraint(const TypeRef& resolved) const {
  std::string joined = joinTypeNameParts(resolved);
  return session->protocols.contains(joined) ? joined : std::string();
}

StaticResult semanticChecker::propagate(const StaticFormView& f, const StaticEnv& env) const {
  staticValue declared = resolvedStatic(result);
  if (!declared.unknown() && !declared.is(staticResult))
    return StaticResult::fail(makeDiagnostic(diag::kWrongKind, "? requires the current function to return Result", f.span));
  StaticResult operand = unaryExpression(f, env);
  if (!operand.ok()) return operand;
  staticValue v = resolvedStatic(operand.value);
  if (v.unknown()) return {};
  if (!v.is(staticResult))
    return StaticResult::fail(makeDiagnostic(diag::kWrongKind, "? expects a Result value, got " + staticName(v), f.span));
  if (v.args.size() != 2) return {};
  if (declared.is(staticResult) && declared.args.size() == 2 && !staticCompatible(v.args[1], declared.args[1]))
    return StaticResult::fail(makeDiagnostic(diag::kWrongKind,
                                             "? error payload must be " + staticSourceTypeName(declared.args[1]) +
                                                 ", got " + staticSourceTypeName(v.args[1]),
                                             f.span));
  return {v.args[0], std::nullopt};
}

StaticResult semanticChecker::unaryExpression(const StaticFormView& f, const StaticEnv& env) const {
  if (f.terms.size() >= 2) return form(StaticFormView(f.terms.subspan(1), f.children, f.span), env);
  if (f.terms.size() == 1 && f.children.size() == 1) return form(&f.children[0], env);
  return {};
}

}  // namespace tavrine::phase0
