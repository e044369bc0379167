// `match` over variant values, the agreement of branch values that `match`
// and `if` share, and `await`.
#include <algorithm>
#include <set>

#include "check/checker/names.h"
#include "check/checker/semantic_checker.h"
#include "phase0/syntax/binding_patterns.h"
#include "support/diagnostic_codes.h"

namespace tavrine::phase0 {
namespace {

using enum staticKind;

}  // namespace

semanticChecker::CaseTable semanticChecker::closedMatchCases(const staticValue& in) const {
  CaseTable table;
  staticValue v = resolvedStatic(in);
  if (v.is(staticResult)) {
    table.closed = true;
    table.typeName = "Result";
    // A Result without exactly two arguments, such as the bare one inferMatchValue builds, is
    // still closed over Ok and Error. Only its payloads fall back to a default staticValue, so
    // case names and missing cases are checked either way.
    bool typed = v.args.size() == 2;
    table.cases["Ok"] = {true, typed ? v.args[0] : staticValue()};
    table.cases["Error"] = {true, typed ? v.args[1] : staticValue()};
    return table;
  }
  // The table goes back without `closed` set, both for a value of another kind and for a variant
  // the session has no entry for. match tells an unknown scrutinee apart from these by asking
  // v.unknown() itself.
  if (!v.is(staticVariant)) return table;
  auto it = session->variants.find(v.name);
  if (it == session->variants.end()) return table;
  const variantType& variant = it->second;
  // Payload types are written in terms of the variant's own type parameters. With parameter T and
  // a value whose first argument is a string, a payload written as T is read as a string.
  TypeSubstitution bindings = staticTypeSubstitutions(variant.typeParams, v.args);
  table.closed = true;
  table.typeName = variant.localName;
  for (const auto& [name, vcase] : variant.cases) {
    staticMatchCase c;
    c.hasPayload = !vcase.payloadName.empty();
    if (c.hasPayload) c.payload = valueForType(instantiatedTypeName(vcase.payloadType, bindings));
    table.cases[name] = std::move(c);
  }
  return table;
}

// Works out the scrutinee's type from the case names alone, for a scrutinee about which nothing is
// known. It answers only when exactly one type fits, and otherwise leaves the match open.
std::optional<staticValue> semanticChecker::inferMatchValue(std::span<const Form> cases) const {
  std::set<std::string, std::less<>> names;
  for (const Form& line : cases) {
    if (line.terms.empty() || line.terms[0].kind != TermKind::Path) return std::nullopt;
    // A repeated name only ends the guess here. The loop in match finds the same duplicate and
    // reports it with its span.
    if (!names.insert(line.terms[0].text).second) return std::nullopt;
  }
  int candidates = 0;
  staticValue found;
  if (names.size() == 2 && names.contains("Ok") && names.contains("Error")) {
    ++candidates;
    found = staticValue(staticResult, "Result");
  }
  for (const auto& [key, variant] : session->variants) {
    // Equal sizes together with every name being present mean the two sets are equal. Cases A and
    // B therefore do not select a variant that has A, B and C, and such a match stays open instead
    // of being reported as missing C. "Result" is skipped because it was counted above.
    if (key == "Result" || variant.cases.size() != names.size()) continue;
    bool all = true;
    for (const std::string& n : names)
      if (!variant.cases.contains(n)) {
        all = false;
        break;
      }
    if (!all) continue;
    ++candidates;
    found = staticValue(staticVariant, key);
  }
  // If a declared variant also has just Ok and Error, the count is 2 and `found` merely holds the
  // last one seen, so nothing is returned.
  if (candidates != 1) return std::nullopt;
  return found;
}

bool semanticChecker::compatibleBranches(const staticValue& first, const staticValue& second) const {
  staticValue a = resolvedStatic(first);
  staticValue b = resolvedStatic(second);
  // Compatibility is asked in both directions, because neither branch is the expected type of the
  // other. The tests below then admit pairs that fail this one.
  if (staticCompatible(a, b) && staticCompatible(b, a)) return true;
  if (a.is(staticMixed) || b.is(staticMixed)) return true;
  // Result's payloads are of any type: `Ok true` on one branch and `Ok "x"`
  // on another make a Result whose payload is known only when it runs.
  if (a.is(staticResult) && b.is(staticResult)) return true;
  // Two vectors, or two dicts, also agree when the element type on either side is mixed. If one
  // side has no `inner`, this rule does not apply.
  if (a.kind == b.kind && (a.is(staticVector) || a.is(staticDict)) && a.inner && b.inner &&
      (resolvedStatic(*a.inner).is(staticMixed) || resolvedStatic(*b.inner).is(staticMixed)))
    return true;
  // With `update` set, one branch may give a command while the other gives the model. A command
  // paired with a value that does not fit the model still fails.
  if (update) {
    staticValue model = appModelValue();
    if (a.is(staticCommand) && staticCompatible(b, model)) return true;
    if (b.is(staticCommand) && staticCompatible(a, model)) return true;
  }
  return false;
}

StaticResult semanticChecker::match(const StaticFormView& f, const StaticEnv& env) const {
  if (f.terms.size() != 2 || f.children.empty())
    return StaticResult::fail(makeDiagnostic(diag::kMalformedForm, "match requires a variant value and cases", f.span));
  StaticResult scrutinee = term(f.terms[1], env);
  if (!scrutinee.ok()) return scrutinee;
  staticValue v = resolvedStatic(scrutinee.value);
  // The case names may settle an unknown scrutinee. If the value carries an inference, the guess
  // goes through constrainStaticInference and its answer is used; otherwise the guess serves this
  // match alone.
  if (v.unknown())
    if (auto inferred = inferMatchValue(f.children)) {
      if (scrutinee.value.inference)
        v = resolvedStatic(constrainStaticInference(scrutinee.value, *inferred));
      else
        v = *inferred;
    }
  CaseTable table = closedMatchCases(v);
  // An unknown scrutinee passes with an open table. Its cases are still checked for shape,
  // duplicates and agreeing branches, but not for unknown names, payloads or missing cases.
  if (!v.unknown() && !table.closed)
    return StaticResult::fail(
        makeDiagnostic(diag::kWrongKind, "match expects a variant value, got " + staticName(v), f.terms[1].span));
  std::set<std::string, std::less<>> seen;
  std::optional<staticValue> running;
  for (const Form& line : f.children) {
    if (line.terms.empty() || line.terms.size() > 2 || line.terms[0].kind != TermKind::Path ||
        line.terms[0].parts().size() != 1 || line.children.empty())
      return StaticResult::fail(makeDiagnostic(diag::kMalformedForm, "match cases use Case binding followed by a body", line.span));
    const std::string& name = line.terms[0].text;
    if (!seen.insert(name).second)
      return StaticResult::fail(makeDiagnostic(diag::kMalformedForm, "duplicate match case " + name, line.span));
    // Stays null for an open table, and then the pattern is bound to a default staticValue.
    // Otherwise it points into table.cases, so the table must not change while the loop runs.
    const staticMatchCase* known = nullptr;
    if (table.closed) {
      auto it = table.cases.find(name);
      if (it == table.cases.end()) {
        std::vector<std::string> names;
        for (const auto& [n, _] : table.cases) names.push_back(n);
        return StaticResult::fail(spellingDiagnostic(diag::kMalformedForm, "unknown " + table.typeName + " case " + name, name, names,
                                                     line.span, line.terms[0].span));
      }
      known = &it->second;
      if (known->hasPayload && (line.terms.size() < 2 || !isBindingPattern(line.terms[1])))
        return StaticResult::fail(makeDiagnostic(diag::kMalformedForm, name + " requires a payload binding", line.span));
      if (!known->hasPayload && line.terms.size() == 2)
        return StaticResult::fail(makeDiagnostic(diag::kMalformedForm, name + " has no payload", line.span));
    }
    // Each case works on its own copy of the environment, so names bound by one pattern are not
    // visible in the next case or after the match.
    StaticEnv scope = env;
    if (line.terms.size() == 2) bindPattern(scope, line.terms[1], known ? known->payload : staticValue());
    StaticResult body = block(childForms(line), scope);
    if (!body.ok()) return body;
    if (!running) {
      running = std::move(body.value);
      continue;
    }
    // The body is compared with the merge of all earlier branches, not just with the one before
    // it. An unknown on either side skips the test and goes straight to the merge.
    if (!resolvedStatic(*running).unknown() && !resolvedStatic(body.value).unknown() &&
        !compatibleBranches(*running, body.value))
      return StaticResult::fail(makeDiagnostic(diag::kWrongKind,
                                               "match branches must return the same type, got " +
                                                   staticSourceTypeName(*running) + " and " +
                                                   staticSourceTypeName(body.value),
                                               line.span));
    running = mergeStatic(*running, body.value);
  }
  // Each name in `seen` is distinct and, for a closed table, was found in table.cases. Equal sizes
  // thus prove that every case is covered: three cases in the table and two seen means exactly one
  // is missing.
  if (table.closed && table.cases.size() != seen.size()) {
    std::vector<std::string> missing;
    for (const auto& [n, _] : table.cases)
      if (!seen.contains(n)) missing.push_back(n);
    // Sorting keeps the message independent of the order in which the table is walked.
    std::sort(missing.begin(), missing.end());
    std::string message = "match is missing ";
    if (missing.size() == 1) {
      message += "case " + missing[0];
    } else {
      message += "cases ";
      for (size_t i = 0; i < missing.size(); ++i) {
        if (i) message += ", ";
        message += missing[i];
      }
    }
    return StaticResult::fail(makeDiagnostic(diag::kMalformedForm, message, f.span));
  }
  return {running.value_or(staticValue()), std::nullopt};
}

StaticResult semanticChecker::await(const StaticFormView& f, const StaticEnv& env) const {
  // The context is tested before the operand, so outside an async function this is the one error
  // reported, even if the operand has errors too.
  if (!async) return StaticResult::fail(makeDiagnostic(diag::kWrongKind, "await may only be used inside an async function", f.span));
  StaticResult operand = unaryExpression(f, env);
  if (!operand.ok()) return operand;
  staticValue v = resolvedStatic(operand.value);
  if (v.unknown()) return {};
  // One Task layer is removed: awaiting a Task of a Task gives the inner Task. A Task with no
  // known result type gives a default value.
  if (v.is(staticTask)) return {v.inner ? *v.inner : staticValue(), std::nullopt};
  return StaticResult::fail(makeDiagnostic(diag::kWrongKind, "await expects a Task value, got " + staticName(v), f.span));
}

}  // namespace tavrine::phase0
