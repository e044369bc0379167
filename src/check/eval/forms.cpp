// The spine of the walk: blocks, forms by their head word, terms by kind,
// and the special forms `if`, `and`/`or`, `?` and `call`.
#include <charconv>
#include <cmath>
#include <string>

#include "check/eval/builtins.h"
#include "check/appmodel/app_model.h"
#include "check/eval/eval_internal.h"
#include "check/eval/session_values.h"
#include "check/eval/value_text.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/diagnostic_codes.h"
#include "support/stack_reserve.h"
#include "value/limits.h"
#include "phase0/syntax/structure_messages.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace eval {

// Evaluates syntax trees directly against an environment. The public evalTerm, evalForm and
// evalBlock open a top-level evaluation and pass on to walkTerm, walkForm and walkBlock, which
// recurse into one another without opening a second one. A form is tried as a special form, then
// as a record constructor, and otherwise its arguments are evaluated left to right and its head is
// called through callHead. Every step hands back an EvalResult, and the first diagnostic ends the
// work and travels up unchanged. The environment is taken as const throughout, so walkBlock makes
// a copy before a flat let binds into it.
const Form& materialize(const FormView& view, std::unique_ptr<Form>& storage) {
  // Here the result refers into the syntax tree and `storage` stays untouched. Below it refers
  // into `storage`, so the caller must keep that pointer alive as long as it uses the form.
  if (view.whole) return *view.whole;
  storage = std::make_unique<Form>();
  for (const Term& t : view.terms) storage->terms.push_back(cloneTerm(t));
  for (const Form& f : view.children) storage->children.push_back(cloneForm(f));
  storage->span = view.span;
  return *storage;
}

const value::Value* resolvePath(const Env& env, const Term& term) {
  const PathParts parts = term.parts();
  const value::Value* current;
  // A nonzero binding is looked up under a key made from its number, not its spelling, so two
  // bindings spelled alike stay apart.
  if (term.binding() != 0) {
    current = env.find(hygienicBindingName(term.binding()));
  } else {
    // A term without parts is looked up by its whole text. For the parts a, b, c the environment
    // supplies a, and followFieldPath takes b and c from there; it also accepts a null start, so a
    // failed lookup needs no test here.
    current = env.find(parts.empty() ? std::string_view(term.text) : std::string_view(parts.front()));
  }
  return followFieldPath(current, parts);
}

namespace {

// from_chars reads a minus sign but no plus, so one leading plus is dropped first: "+5" gives 5,
// while "+" alone leaves nothing and is refused. The end pointer must reach the end of the text,
// which refuses "12x", and 9223372036854775808 is refused as one past the int64_t maximum.
std::optional<int64_t> parseIntLiteral(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::optional<double> parseFloatLiteral(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars also accepts spellings such as "inf" and "nan", so the finite test is needed beside
  // the error code, which covers overflow such as "1e999".
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Operand `i` of a form: each term after the head as a form of its own,
// then each child form.
FormView operandOf(const FormView& form, size_t i) {
  // Needs at least one term, or the subtraction wraps around, and an `i` below the operand count;
  // the callers check that count first. For `if c` with two child forms inline_ is 1: operand 0 is
  // c, and operands 1 and 2 are children 0 and 1.
  const size_t inline_ = form.terms.size() - 1;
  return i < inline_ ? FormView::ofTerm(form.terms[i + 1]) : FormView::of(form.children[i - inline_]);
}

// The condition and the branches are the form's three operands, as the
// compiler reads them: on the line (`if c a b`), as children, or the
// condition on the line and the branches below.
EvalResult evalIf(Session& session, const FormView& form, const Env& env) {
  if (form.terms.size() == 2 && form.children.size() != 2)
    return failed(diag::kArity, std::string(phase0::kIfShapeMessage), form.span);
  // Terms after the head and child forms are counted together: `if c a b` is 3 + 0, and `if c`
  // above two branches is 1 + 2.
  if (form.terms.size() - 1 + form.children.size() != 3)
    return failed(diag::kArity, std::string(phase0::kIfShapeMessage), form.span);
  const FormView condition = operandOf(form, 0);
  EvalResult c = walkForm(session, env, condition);
  if (!c.ok()) return c;
  if (!c.value.isBool()) return failed(diag::kWrongKind, "if condition must be Bool", condition.span);
  // Only the chosen branch is walked, so the other one has no effects and reports nothing.
  return walkForm(session, env, operandOf(form, c.value.asBool() ? 1 : 2));
}

// `and` and `or` test both operands: a second operand that is no Bool is
// refused as the first is, by the walk and the compiled body alike.
EvalResult evalLogical(Session& session, const FormView& form, const Env& env, bool isAnd) {
  const std::string_view message = isAnd ? "and expects two Bool values" : "or expects two Bool values";
  const size_t count = form.terms.size() - 1 + form.children.size();
  if (count != 2) return failed(diag::kArity, std::string(message), form.span);
  const FormView a = operandOf(form, 0);
  EvalResult first = walkForm(session, env, a);
  if (!first.ok()) return first;
  if (!first.value.isBool()) return failed(diag::kWrongKind, std::string(message), a.span);
  // `and` stops at a false first operand and `or` at a true one, returning it without walking the
  // second. In the remaining cases the first operand cannot decide the outcome, so the second
  // operand's value is the answer.
  if (first.value.asBool() != isAnd) return first;
  const FormView b = operandOf(form, 1);
  EvalResult second = walkForm(session, env, b);
  if (!second.ok()) return second;
  if (!second.value.isBool()) return failed(diag::kWrongKind, std::string(message), b.span);
  return second;
}

// Unwraps a Result: an Error leaves through raisePropagation, and any other case gives its
// payload, or nil when it carries none.
EvalResult evalPropagate(Session& session, const FormView& form, const Env& env) {
  FormView operand;
  if (form.terms.size() >= 2) {
    // The rest of the line and all the children become one operand without being copied, so `? f
    // x` walks `f x`. `whole` stays null because this is no complete written form.
    operand = {form.terms.subspan(1), form.children, form.span, nullptr};
  } else if (form.terms.size() == 1 && form.children.size() == 1) {
    operand = FormView::of(form.children[0]);
  } else {
    return failed(diag::kArity, "? expects one Result expression", form.span);
  }
  EvalResult r = walkForm(session, env, operand);
  if (!r.ok()) return r;
  const value::Variant* v = value::asVariant(r.value);
  if (!v || v->typeName != "Result") return failed(diag::kWrongKind, "? expects a Result value", operand.span);
  // The exit travels as an ordinary failed result, which is why callers here need no special test
  // for it. Its span is the whole `?` form, while a value of the wrong type is reported at the
  // operand.
  if (v->caseName == "Error") return failed(raisePropagation(session, r.value, form.span));
  return succeeded(v->hasPayload ? cloneValue(v->payload) : value::Value());
}

EvalResult evalZeroArgumentCall(Session& session, const FormView& form, const Env& env) {
  if (form.terms.size() != 2 || !form.children.empty())
    return failed(diag::kArity, "call expects exactly one function and supplies it no arguments", form.span);
  EvalResult f = walkTerm(session, env, form.terms[1]);
  if (!f.ok()) return f;
  // Tested before callValue so that the message speaks of `call` and points at the function's term
  // rather than at the whole form.
  if (!dynamic_cast<const FunctionValue*>(f.value.object()))
    return failed(diag::kWrongKind, "call expects a function", form.terms[1].span);
  return callValue(session, f.value, {}, form.span);
}

}  // namespace

// Names are tried in a fixed order: what the lookup found, then for a qualified name a
// constructor, a declared function and last a builtin. A found binding therefore shadows a builtin
// of the same name.
EvalResult pathResult(Session& session, const value::Value* found, const Term& term) {
  if (found) return succeeded(*found);
  // A hygienic name with no binding fails here and never falls back to a builtin that happens to
  // be spelled the same.
  if (term.binding() != 0) return failed(diag::kUnknownName, "unknown lexical binding " + term.text, term.span);
  if (!isQualified(term.text)) {
    if (isBuiltin(term.text)) return succeeded(builtinFunctionValue(term.text, term.span));
    return failed(diag::kUnknownName, "unknown name " + term.text, term.span);
  }
  if (auto c = session.constructors.find(term.text); c != session.constructors.end()) {
    // A constructor without a payload is already a complete value, so naming it gives the variant
    // itself. One with a payload gives a function value that still has to be called.
    if (c->second.payloadName.empty()) {
      auto t = session.constructorTypes.find(term.text);
      std::string typeName = t == session.constructorTypes.end() ? std::string() : t->second;
      return succeeded(makeVariant(std::move(typeName), c->second.name, std::nullopt));
    }
    return succeeded(namedFunctionValue(term.text));
  }
  if (session.functions.contains(term.text)) return succeeded(namedFunctionValue(term.text));
  if (isBuiltin(term.text)) return succeeded(builtinFunctionValue(term.text, term.span));
  return failed(diag::kUnknownName, "unknown name " + term.text, term.span);
}

namespace {

EvalResult evalPathTerm(Session& session, const Env& env, const Term& term) {
  return pathResult(session, resolvePath(env, term), term);
}

// The forms other parts of the package evaluate: they take a written form.
template <class F>
EvalResult handOff(const FormView& form, F&& evaluate) {
  // A copied form lives only until this function returns, so `evaluate` must not keep a reference
  // to it.
  std::unique_ptr<Form> storage;
  return evaluate(materialize(form, storage));
}

EvalResult walkFormHere(Session& session, const Env& env, const FormView& form) {
  // Counted before anything else, so even a form that turns out malformed uses up a step, and a
  // spent budget stops the walk before the form has any effect.
  if (auto over = countEvalStep(session, form.span)) return failed(std::move(*over));
  if (form.terms.empty()) return failed(diag::kMalformedForm, "empty form", form.span);
  const Term& first = form.terms[0];
  const std::string_view head = form.head();
  // Every row of special_forms.def has its case: a form added to the list
  // fails to build until the walk says what it does with it.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
  switch (specialForm(head)) {
    case Special::None: break;
    // Heads the walk reads as calls or after a record type (`with`, below):
    // specialForm never answers these.
    case Special::With:
    case Special::For:
    case Special::When:
    case Special::Views:
    case Special::Pane:
    case Special::Split:
    case Special::ViewKey:
    case Special::Def:
    case Special::Intrinsic:
    case Special::Implement: break;
    case Special::Propagate: return evalPropagate(session, form, env);
    case Special::Fn: return evalFn(session, form, env, false);
    case Special::If: return evalIf(session, form, env);
    case Special::Or: return evalLogical(session, form, env, false);
    case Special::And: return evalLogical(session, form, env, true);
    case Special::Let: return evalLet(session, form, env);
    case Special::Call: return evalZeroArgumentCall(session, form, env);
    case Special::Dict: return evalDict(session, form, env);
    case Special::Pipe: return evalPipe(session, form, env);
    case Special::Async: return evalAsyncFn(session, form, env);
    case Special::Await:
      return handOff(form, [&](const Form& f) { return evalAwait(session, f, env); });
    case Special::Match: return evalMatch(session, form, env);
    case Special::Syntax:
      return handOff(form, [&](const Form& f) { return evalSyntaxQuote(session, f, env); });
    case Special::Command:
      return handOff(form, [&](const Form& f) { return evalCommand(session, f, env); });
    case Special::Terminal:
      return handOff(form, [&](const Form& f) { return evalTerminal(session, f, env); });
    case Special::Workspace:
      return handOff(form, [&](const Form& f) { return evalWorkspace(session, f, env); });
  }
#pragma GCC diagnostic pop
  // A binding that holds a record type makes the form a constructor, whatever name it is bound
  // under. Any other bound value falls through and is resolved again by callHead.
  const value::Value* headValue = first.kind == TermKind::Path ? resolvePath(env, first) : nullptr;
  if (headValue) {
    if (const auto* type = dynamic_cast<const RecordTypeValue*>(headValue->object())) {
      auto r = session.records.find(type->name);
      if (r != session.records.end()) return evalRecordConstructor(session, form, r->second, env);
    }
  }
  if (!head.empty()) {
    // The session's tables are keyed by qualified names: only a head written
    // with "::" can name an entry.
    if (isQualified(head))
      if (auto r = session.records.find(std::string(head)); r != session.records.end())
        return evalRecordConstructor(session, form, r->second, env);
    // Comes after the record lookups, so a binding named `with` takes over the form only when it
    // holds a record type the session knows.
    if (findSpecialForm(head) == SpecialForm::With) return evalWith(session, form, env);
  }
  // A lone term is a value and not a call: a line `f` gives the function itself, whereas the group
  // `(f)` calls it in walkTerm.
  if (form.terms.size() == 1 && form.children.empty()) return walkTerm(session, env, first);
  if (head.empty()) {
    // A first term that is no path cannot be called, so `1 2` is refused.
    if (form.terms.size() > 1) return failed(diag::kMalformedForm, "expected an expression", form.span);
    return walkTerm(session, env, first);
  }
  // Arguments on the line come before those written as child forms: `f a` with the child `g b`
  // calls f with a and the result of g b. A term such as `g` on the line is passed as a value, not
  // called.
  std::vector<value::Value> args;
  args.reserve(form.terms.size() - 1 + form.children.size());
  for (size_t i = 1; i < form.terms.size(); ++i) {
    EvalResult a = walkTerm(session, env, form.terms[i]);
    if (!a.ok()) return a;
    args.push_back(std::move(a.value));
  }
  for (const Form& child : form.children) {
    EvalResult a = walkForm(session, env, child);
    if (!a.ok()) return a;
    args.push_back(std::move(a.value));
  }
  return callHead(session, env, first, std::move(args), form.span, true);
}

}  // namespace

EvalResult callHead(Session& session, const Env& env, const Term& head, std::vector<value::Value> args,
                    const Span& span, bool reportHygienic) {
  // Resolved after the arguments: their diagnostics come first.
  if (const value::Value* callee = resolvePath(env, head)) return callValue(session, *callee, std::move(args), span);
  // With `reportHygienic` false, an unbound hygienic head goes on to callInternal under its
  // spelling instead.
  if (head.binding() != 0 && reportHygienic)
    return failed(diag::kUnknownName, "unknown lexical binding " + head.text, head.span);
  return callInternal(session, head.text, std::move(args), span, false);
}

EvalResult walkForm(Session& session, const Env& env, const FormView& form) {
  // Forms nest as deep as the syntax given to the walk: past the reserve the
  // walk continues on a fresh stack segment.
  return WithStackReserve([&] { return walkFormHere(session, env, form); });
}

// walkTerm counts no evaluation step itself; steps are counted for the forms it leads into.
EvalResult walkTerm(Session& session, const Env& env, const Term& term) {
  switch (term.kind) {
    case TermKind::Nil: return succeeded(value::Value());
    case TermKind::Bool: return succeeded(value::Value::boolean(term.text == "true"));
    case TermKind::Integer: {
      auto v = parseIntLiteral(term.text);
      if (!v) return failed(diag::kWrongKind, "Int literal is out of range", term.span);
      return succeeded(value::Value::integer(*v));
    }
    case TermKind::Float: {
      auto v = parseFloatLiteral(term.text);
      if (!v) return failed(diag::kWrongKind, "Float literal is out of range", term.span);
      return succeeded(value::Value::floating(*v));
    }
    case TermKind::String: {
      if (term.stringParts().empty()) return succeeded(value::makeString(term.text));
      TextResult t = interpolateTerm(session, env, term);
      if (!t.ok()) return failed(std::move(*t.diagnostic));
      return succeeded(value::makeString(std::move(t.text)));
    }
    case TermKind::Vector: {
      std::vector<value::Value> items;
      items.reserve(term.items.size());
      for (const Term& item : term.items) {
        // A nested vector recurses here without passing through walkForm, so the stack reserve has
        // to be checked at this point too.
        EvalResult r = WithStackReserve([&] { return walkTerm(session, env, item); });
        if (!r.ok()) return r;
        items.push_back(std::move(r.value));
      }
      return succeeded(value::makeList(std::move(items)));
    }
    case TermKind::Group: {
      if (!term.expr) return failed(diag::kMalformedForm, "expected an expression", term.span);
      const Form& inner = *term.expr;
      // A group holding just a path is handled apart from walkForm, which would return a function
      // uncalled. So `(f)` calls f with no arguments, and `(x)` gives x when it holds anything
      // else.
      if (inner.terms.size() == 1 && inner.children.empty() && inner.terms[0].kind == TermKind::Path) {
        if (inner.terms[0].text == "dict") return succeeded(value::makeMap({}));
        EvalResult r = evalPathTerm(session, env, inner.terms[0]);
        if (!r.ok()) return r;
        if (dynamic_cast<const FunctionValue*>(r.value.object())) return callValue(session, r.value, {}, term.span);
        return r;
      }
      return walkForm(session, env, inner);
    }
    case TermKind::Path:
      // `dict` alone, bare or in parentheses, is the empty Dict, as the
      // compiler reads it.
      if (term.text == "dict") return succeeded(value::makeMap({}));
      return evalPathTerm(session, env, term);
    default: return failed(diag::kMalformedForm, "term is not a runtime value", term.span);
  }
}

EvalResult walkBlock(Session& session, std::span<const Form> forms, const Env& env) {
  // There is no form to point at, so the diagnostic carries an empty span.
  if (forms.empty()) return failed(diag::kMalformedForm, "block requires an expression", Span{});
  // Evaluating a form never adds to its environment: the block takes its
  // own copy only once a flat let binds.
  std::optional<Env> own;
  EvalResult last;
  for (size_t i = 0; i < forms.size(); ++i) {
    const Form& form = forms[i];
    if (isFlatLet(&form)) {
      // A flat let gives the block no value, so it may not come last. This also ensures that
      // `last` has been set when the loop ends.
      if (i + 1 == forms.size())
        return failed(diag::kMalformedForm, "let binding must be followed by an expression", form.span);
      // Made once and then kept: later lets bind into the same copy, so each sees the ones before
      // it, and the caller's environment stays as it was.
      if (!own) own.emplace(env);
      if (auto d = bindFlatLet(session, form, *own)) return failed(std::move(*d));
      continue;
    }
    // Values of earlier forms are overwritten; those forms matter only for their effects and
    // diagnostics.
    last = walkForm(session, own ? *own : env, form);
    if (!last.ok()) return last;
  }
  return last;
}

}  // namespace eval

using namespace eval;

EvalResult evalTerm(Session& session, const Env& env, const Term& term) {
  // A named local, so that it lasts until the walk has returned; an unnamed temporary would be
  // destroyed at the end of this statement.
  TopLevelEvaluation top(session);
  return walkTerm(session, env, term);
}

EvalResult evalForm(Session& session, const Env& env, const Form& form) {
  TopLevelEvaluation top(session);
  return walkForm(session, env, FormView::of(form));
}

EvalResult evalBlock(Session& session, std::span<const Form> forms, const Env& env) {
  TopLevelEvaluation top(session);
  return walkBlock(session, forms, env);
}

// Opens no top-level evaluation, since walkTerm calls it in the middle of one. On failure the text
// built so far is dropped.
TextResult interpolateTerm(Session& session, const Env& env, const Term& term) {
  const auto& parts = term.stringParts();
  if (parts.empty()) return {term.text, std::nullopt};
  std::string out;
  for (const StringPart& part : parts) {
    if (part.expr) {
      EvalResult r = walkForm(session, env, *part.expr);
      if (!r.ok()) return {{}, std::move(r.diagnostic)};
      // The space left under the limit, clamped at zero so that the unsigned subtraction cannot
      // wrap. With a limit of 10 and 7 characters written, a value may add 3.
      const size_t room = out.size() < size_t(value::kStringLimit) ? size_t(value::kStringLimit) - out.size() : 0;
      std::optional<std::string> text = stringValueWithin(r.value, room);
      if (!text) return {{}, diagnostic(diag::kWrongKind, std::string(kStringifyTooLong), part.span)};
      out += *text;
    } else {
      out += part.text;
    }
    // Catches literal pieces, which are appended without a check of their own. The span is then
    // the whole string, while an interpolated value that is too long is reported at its own part.
    if (out.size() > size_t(value::kStringLimit))
      return {{}, diagnostic(diag::kWrongKind, std::string(kStringifyTooLong), term.span)};
  }
  return {std::move(out), std::nullopt};
}

// Uses the same literal parsers as walkTerm, so both read a number alike. A nullopt carries no
// reason: an out-of-range Int looks the same as a path, and walkTerm is what gives the diagnostic.
std::optional<value::Value> literalValue(const Term& term) {
  switch (term.kind) {
    case TermKind::Nil: return value::Value();
    case TermKind::Bool: return value::Value::boolean(term.text == "true");
    case TermKind::Integer: {
      auto v = parseIntLiteral(term.text);
      if (!v) return std::nullopt;
      return value::Value::integer(*v);
    }
    case TermKind::Float: {
      auto v = parseFloatLiteral(term.text);
      if (!v) return std::nullopt;
      return value::Value::floating(*v);
    }
    case TermKind::String:
      if (!term.stringParts().empty()) return std::nullopt;
      return value::makeString(term.text);
    case TermKind::Vector: {
      std::vector<value::Value> items;
      for (const Term& item : term.items) {
        auto v = WithStackReserve([&] { return literalValue(item); });
        // One element that is no literal makes the whole vector none, as in [1 x]; no partial list
        // is returned.
        if (!v) return std::nullopt;
        items.push_back(std::move(*v));
      }
      return value::makeList(std::move(items));
    }
    default: return std::nullopt;
  }
}

}  // namespace tavrine::check
