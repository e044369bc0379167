// Functions, tests, async functions and intrinsics (the second pass) and
// constants (the third).
#include <algorithm>

#include "check/eval/evaluator.h"
#include "check/eval/session_bytecode.h"
#include "check/session/declarations.h"
#include "check/session/module_values.h"
#include "check/session/resolution.h"
#include "check/session/session_diagnostic.h"
#include "runtimecontract/natives.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// What a function declaration is made of, however it was written.
struct FunctionParts {
  Span span;                 // the declaring form
  const Term* nameTerm;      // carries the type parameters; null for a test
  std::string localName;
  Span nameSpan;
  const Term* parameters;    // the vector term; null for a test
  // Empty when nothing follows the vector; compileReturnType gets these terms to find a return
  // type in.
  std::span<const Term> rest;  // the terms after the vector
  std::optional<TypeRef> fixedReturn;  // a test's Bool
  // A view into the declaring form's children, not a copy, so it holds only while that form stays
  // alive and in place.
  std::span<const Form> body;
};

// Shared by def, async def and test, which differ only in the parts they fill in. Nothing enters
// session.functions until every check has passed, so a declaration that fails leaves no entry of
// its own behind.
std::optional<Diagnostic> registerFunction(Session& session, std::string_view module, const FunctionParts& parts) {
  function f;
  f.localName = parts.localName;
  f.name = qualifiedName(module, f.localName);
  f.module = std::string(module);
  f.span = parts.span;
  if (parts.nameTerm) {
    auto params = declarationTypeParameters(*parts.nameTerm);
    if (!params) return params.error();
    // The type parameters are set before the parameters and the return type are compiled, because
    // both of those calls are given f.typeParams.
    f.typeParams = std::move(*params);
  }
  // One search of the ~thousands of names serves both the duplicate check
  // and the insertion (a wrong hint would only cost a search again).
  const auto place = session.functions.lower_bound(f.name);
  // lower_bound gives the first name not less than f.name: an equal one is a duplicate, and any
  // other marks the spot where the new entry belongs.
  if (place != session.functions.end() && place->first == f.name)
    return declarationError(parts.nameSpan, "duplicate function " + f.name);
  if (session.protocolMethods.count(f.name))
    return declarationError(parts.nameSpan, "function name is already used by a protocol method");
  // A test has no vector, so its parameter lists stay empty.
  if (parts.parameters) {
    auto params = compileParameters(session, module, *parts.parameters, f.typeParams);
    if (!params) return params.error();
    f.params = params->params;
    f.paramTypes = std::move(params->paramTypes);
  }
  // A fixed return type wins outright, and the remaining terms are then not looked at.
  if (parts.fixedReturn) {
    f.returnType = *parts.fixedReturn;
  } else {
    auto returnType = compileReturnType(session, parts.rest, module, f.typeParams);
    if (!returnType) return returnType.error();
    f.returnType = std::move(*returnType);
  }
  f.body = parts.body;
  f.bytecodePending = !f.body.empty();
  // The key is copied out first because f, with its name, is moved away in the same call that
  // needs the key.
  std::string key = f.name;
  session.functions.emplace_hint(place, std::move(key), std::move(f));
  return std::nullopt;
}

// The terms come apart from the form so that async can drop its leading word. Here terms[0] is the
// def word, terms[1] the name and terms[2] the vector, while the body is taken from the form's
// children in either case.
std::optional<Diagnostic> compileFunctionTerms(Session& session, std::span<const Term> terms, const Form& form,
                                               std::string_view module) {
  // The size is tested first, which makes the indexing after it valid. With exactly three terms,
  // subspan(3) below is empty, meaning no return type was written.
  if (terms.size() < 3 || terms[1].kind != TermKind::Path || terms[2].kind != TermKind::Vector || form.children.empty())
    return declarationError(form.span, "def requires a name, parameter vector, and body");
  FunctionParts parts{form.span, &terms[1], terms[1].text, terms[1].span, &terms[2], terms.subspan(3), std::nullopt,
                      std::span<const Form>(form.children.data(), form.children.size())};
  return registerFunction(session, module, parts);
}

std::vector<IntrinsicGroup> makeIntrinsicGroups() {
  std::vector<IntrinsicGroup> groups;
  for (const runtimecontract::NativeNamespace& ns : runtimecontract::nativeNamespaces()) {
    IntrinsicGroup group;
    group.prefix = ns.prefix;
    // The prefix loses its final character, the dot: "math." has 5 characters, the first 4 give
    // "math", and the module becomes "std/math.tvn". This path is built here and owned by the
    // group, while the prefix and names are views into the native table.
    group.module = "std/" + std::string(ns.prefix.substr(0, ns.prefix.size() - 1)) + ".tvn";
    for (const runtimecontract::NativeEntry& entry : ns.entries) group.names.push_back(entry.name);
    groups.push_back(std::move(group));
  }
  return groups;
}

// Null means the module may not declare intrinsics. A found pointer stays good for the rest of the
// run, since it points into the static table, which is const once built.
const IntrinsicGroup* groupOf(std::string_view module) {
  for (const IntrinsicGroup& group : intrinsicGroups())
    if (group.module == module) return &group;
  return nullptr;
}

}  // namespace

std::span<const IntrinsicGroup> intrinsicGroups() {
  // Built at the first call and kept, so the returned span and the pointers from groupOf do not
  // dangle.
  static const std::vector<IntrinsicGroup> groups = makeIntrinsicGroups();
  return groups;
}

std::optional<Diagnostic> compileFunction(Session& session, const Form& form, std::string_view module) {
  return compileFunctionTerms(session, std::span<const Term>(form.terms.data(), form.terms.size()), form, module);
}

std::optional<Diagnostic> compileTest(Session& session, const Form& form, std::string_view module) {
  if (form.terms.size() != 2 || form.terms[1].kind != TermKind::String || form.terms[1].text.empty() ||
      form.children.empty())
    return declarationError(form.span, "test requires one non-empty String name and an indented body");
  const Term& name = form.terms[1];
  // The prefix becomes part of the local name, so a test "adds" is registered as "$test::adds".
  // Two tests with the same text in one module therefore meet the duplicate check in
  // registerFunction. Without a name term there are no type parameters to read.
  FunctionParts parts{form.span, nullptr, "$test::" + name.text, name.span, nullptr, {}, TypeRef{"Bool"},
                      std::span<const Form>(form.children.data(), form.children.size())};
  return registerFunction(session, module, parts);
}

std::optional<Diagnostic> compileAsyncFunction(Session& session, const Form& form, std::string_view module) {
  if (form.terms.size() < 4 || form.terms[1].kind != TermKind::Path || form.terms[1].text != "def")
    return declarationError(form.span, "async must be followed by def name [parameters]");
  // Dropping the first term turns "async def f [x]" into "def f [x]", the layout
  // compileFunctionTerms expects. The size check above asks for four terms so that three remain.
  auto terms = std::span<const Term>(form.terms.data(), form.terms.size()).subspan(1);
  if (auto d = compileFunctionTerms(session, terms, form, module)) return d;
  // The lookup is not tested because registration has just succeeded under this same qualified
  // name. The function is registered like a plain one and marked async only afterwards.
  session.functions.find(qualifiedName(module, terms[1].text))->second.async = true;
  return std::nullopt;
}

std::optional<Diagnostic> compileIntrinsic(Session& session, const Form& form, std::string_view module) {
  // The module path alone decides whether intrinsics are allowed, and it also picks the list of
  // names that the declaration is checked against.
  const IntrinsicGroup* group = groupOf(module);
  if (!group) return declarationError(form.span, "intrinsic declarations are reserved for standard modules");
  // An intrinsic has no body, so children are refused here, whereas def demands them.
  if (form.terms.size() < 3 || !isSimpleNameTerm(form.terms[1]) || form.terms[2].kind != TermKind::Vector ||
      !form.children.empty())
    return declarationError(form.span, "intrinsic requires a name, parameter vector, and optional return type");
  const Term& nameTerm = form.terms[1];
  function f;
  f.localName = nameTerm.text;
  f.name = qualifiedName(module, f.localName);
  f.module = std::string(module);
  f.span = form.span;
  auto typeParams = declarationTypeParameters(nameTerm);
  if (!typeParams) return typeParams.error();
  f.typeParams = std::move(*typeParams);
  // Only names the native table lists for this module are accepted, so a declaration can't refer
  // to a native of another group.
  if (std::find(group->names.begin(), group->names.end(), f.localName) == group->names.end())
    return declarationError(nameTerm.span, "unknown host intrinsic " + f.localName);
  if (session.functions.count(f.name)) return declarationError(nameTerm.span, "duplicate function " + f.name);
  auto params = compileParameters(session, module, form.terms[2], f.typeParams);
  if (!params) return params.error();
  auto returnType = compileReturnType(
      session, std::span<const Term>(form.terms.data(), form.terms.size()).subspan(3), module, f.typeParams);
  if (!returnType) return returnType.error();
  f.params = params->params;
  f.paramTypes = std::move(params->paramTypes);
  f.returnType = std::move(*returnType);
  // This native name is separate from f.name: the group's prefix and the local name joined, so
  // "math." and a local name x give "math.x".
  f.intrinsic = std::string(group->prefix) + f.localName;
  std::string key = f.name;
  session.functions.emplace(std::move(key), std::move(f));
  return std::nullopt;
}

std::optional<Diagnostic> compileConstant(Session& session, const Form& form, std::string_view module) {
  if (form.terms.size() < 2 || !isSimpleNameTerm(form.terms[1]))
    return declarationError(form.span, "const requires a name and value");
  // Exactly one of the two layouts must hold: three terms and no children, as in "const x 5", or
  // two terms and a single child form. Three terms with a child, or two terms alone, match neither
  // and are refused.
  bool inlineValue = form.terms.size() == 3 && form.children.empty();
  bool blockValue = form.terms.size() == 2 && form.children.size() == 1;
  if (!inlineValue && !blockValue) return declarationError(form.span, "const requires exactly one value");
  const Term& nameTerm = form.terms[1];
  std::string name = qualifiedName(module, nameTerm.text);
  if (session.constants.count(name)) return declarationError(nameTerm.span, "duplicate constant " + nameTerm.text);
  // Functions are registered in the pass before this one, so a clash is reported on the constant
  // even if the function stands later in the source.
  if (session.functions.count(name))
    return declarationError(nameTerm.span, "name already used by function " + nameTerm.text);
  if (session.protocolMethods.count(name))
    return declarationError(nameTerm.span, "name already used by protocol method " + nameTerm.text);
  // The value runs user code: the evaluator's own budgets bound it.
  EvalResult result;
  {
    // The inner block ends the life of steady and env before the constants table is changed below;
    // result is declared outside because it is still needed then.
    SteadyModuleTables steady(session);
    Env env = moduleEnv(session, module);
    result = inlineValue ? evalTerm(session, env, form.terms[2])
                         : evalBlock(session, std::span<const Form>(form.children.data(), form.children.size()), env);
  }
  // A failed evaluation returns here, so the constant's name is not entered.
  if (result.diagnostic) return std::move(*result.diagnostic);
  session.constants.emplace(std::move(name), cloneValue(result.value));
  return std::nullopt;
}

}  // namespace tavrine::check
