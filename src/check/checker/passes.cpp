// The checker's three passes over a registered session: declared types,
// inference of missing types to a fixpoint, and the check of every body.
#include <set>

#include "check/checker/checker.h"
#include "check/checker/body_reuse.h"
#include "check/checker/semantic_checker.h"
#include "check/session/module_values.h"
#include "check/session/resolution.h"
#include "check/eval/session_bytecode.h"
#include "phase0/syntax/binding_patterns.h"
#include "support/diagnostic_codes.h"
#include "phase0/syntax/structure_messages.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using enum staticKind;

std::string localPart(std::string_view name) {
  size_t at = name.find("::");
  return std::string(at == std::string_view::npos ? name : name.substr(at + 2));
}

std::string declaredCountWord(size_t n) { return n == 1 ? "one" : n == 2 ? "two" : "multiple"; }
std::string givenCountWord(size_t n) { return n == 0 ? "zero" : n == 1 ? "one" : n == 2 ? "two" : "multiple"; }

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

std::string arityMessage(const std::string& local, size_t declared, size_t given) {
  if (declared == 0) return local + " does not accept type arguments";
  return local + " expects " + declaredCountWord(declared) + " type argument" + (declared == 1 ? "" : "s") +
         ", got " + givenCountWord(given);
}

std::string validateTypeSpecInScope(const Session& session, std::string_view module, const TypeSpec& spec,
                                    const std::set<std::string, std::less<>>& typeParams) {
  // Arguments first, iteratively in written order: the first problem found
  // in the innermost-first walk of each argument is the message.
  for (const TypeSpec& arg : spec.args) {
    std::string message = validateTypeSpecInScope(session, module, arg, typeParams);
    if (!message.empty()) return message;
  }
  const std::string& name = spec.name;
  const size_t given = spec.args.size();
  if (typeParams.contains(name))
    return given ? "type parameter " + name + " does not accept type arguments" : std::string();
  if (name == "Dict" || name == "Vector")
    return given <= 1 ? std::string() : name + " expects one type argument, got " + (given == 2 ? "two" : "multiple");
  if (name == "Result")
    return given == 0 || given == 2 ? std::string()
                                    : "Result expects two type arguments, got " + std::string(given == 1 ? "one" : "multiple");
  if (oneOf(name, {"Any", "Int", "Bool", "Float", "Number", "String", "Syntax", "Function", "View", "Views", "Terminal"}))
    return given ? name + " does not accept type arguments" : std::string();
  if (!session.app.name.empty() && name == session.app.name + ".Model") return {};
  const std::string local = localPart(name);
  std::string declaringModule;
  if (auto r = session.records.find(name); r != session.records.end()) {
    if (given != r->second.typeParams.size()) return arityMessage(local, r->second.typeParams.size(), given);
    declaringModule = r->second.module;
  } else if (auto v = session.variants.find(name); v != session.variants.end()) {
    if (given != v->second.typeParams.size()) return arityMessage(local, v->second.typeParams.size(), given);
    declaringModule = v->second.module;
  } else {
    if (given) return name + " does not accept type arguments";
    auto p = session.protocols.find(name);
    if (p == session.protocols.end()) return "unknown type " + local;
    declaringModule = p->second.module;
  }
  size_t qualifier = name.find("::");
  if (qualifier != std::string::npos) {
    std::string owner = name.substr(0, qualifier);
    if (owner != module && !isExported(session, owner, local)) {
      std::string shown = owner.ends_with(".tvn") ? owner.substr(0, owner.size() - 4) : owner;
      return "type " + local + " is not exported by " + shown;
    }
  }
  (void)declaringModule;
  return {};
}

std::string validateTypeNameInScope(const Session& session, std::string_view module, const TypeRef& parts,
                                    std::span<const std::string> typeParams) {
  auto spec = parseTypeName(parts);
  if (!spec) return "invalid type annotation " + joinTypeNameParts(parts);
  std::set<std::string, std::less<>> params(typeParams.begin(), typeParams.end());
  return validateTypeSpecInScope(session, module, *spec, params);
}

void reportType(std::vector<Diagnostic>& out, const Session& session, std::string_view module, const TypeRef& type,
                std::span<const std::string> typeParams, const Span& span) {
  std::string message = validateTypeNameInScope(session, module, type, typeParams);
  if (message.empty()) return;
  Diagnostic d = makeDiagnostic(diag::kWrongKind, std::move(message), span);
  d.path = std::string(module);
  out.push_back(std::move(d));
}

// The application's function roles of a declared function.
struct Roles {
  bool view = false;
  bool update = false;
};
Roles rolesOf(const Session& session, const function& fn) {
  return {!session.app.viewName.empty() && fn.name == session.app.viewName,
          !session.app.updateName.empty() && fn.name == session.app.updateName};
}

semanticChecker checkerFor(Session& session, const function& fn, std::shared_ptr<CheckRun> run) {
  semanticChecker c;
  c.session = &session;
  c.async = fn.async;
  c.update = rolesOf(session, fn).update;
  c.run = std::move(run);
  return c;
}

const TypeRef& paramType(const function& fn, size_t i) {
  static const TypeRef none;
  return i < fn.paramTypes.size() ? fn.paramTypes[i] : none;
}

staticValue tuiEventValue() {
  staticValue event(staticDict);
  event.fields = std::make_shared<staticFields>();
  (*event.fields)["kind"] = staticValue(staticString);
  (*event.fields)["key"] = staticValue(staticString);
  (*event.fields)["x"] = staticValue(staticInt);
  (*event.fields)["y"] = staticValue(staticInt);
  (*event.fields)["button"] = staticValue(staticString);
  return event;
}

}  // namespace

std::vector<Diagnostic> validateDeclaredTypes(Session& session, const std::set<std::string, std::less<>>* known) {
  // The tables are ordered by qualified name, so one module's entries come
  // together: the last answer serves the next entry of the same module.
  std::string_view lastModule;
  bool lastKnown = false;
  auto passOver = [&](const std::string& module) {
    if (!known) return false;
    if (module.data() != lastModule.data() || module != lastModule) {
      lastModule = module;
      lastKnown = known->contains(module);
    }
    return lastKnown;
  };
  std::vector<Diagnostic> out;
  for (const auto& [_, record] : session.records) {
    if (passOver(record.module)) continue;
    for (const recordField& field : record.fields)
      reportType(out, session, record.module, field.typeName, record.typeParams, field.span);
  }
  for (const auto& [_, variant] : session.variants) {
    if (passOver(variant.module)) continue;
    for (const auto& [__, vcase] : variant.cases)
      if (!vcase.payloadName.empty())
        reportType(out, session, variant.module, vcase.payloadType, variant.typeParams, vcase.span);
  }
  for (const auto& [_, protocol] : session.protocols) {
    if (passOver(protocol.module)) continue;
    for (const auto& [__, method] : protocol.methods) {
      for (size_t i = 0; i < method.paramTypes.size(); ++i)
        if (!method.paramTypes[i].empty())
          reportType(out, session, protocol.module, method.paramTypes[i], {},
                     i < method.params.size() ? method.params[i].span : method.span);
      if (!method.returnType.empty()) reportType(out, session, protocol.module, method.returnType, {}, method.span);
    }
  }
  for (const auto& [_, fn] : session.functions) {
    if (passOver(fn.module)) continue;
    for (size_t i = 0; i < fn.params.size(); ++i)
      if (!paramType(fn, i).empty()) reportType(out, session, fn.module, paramType(fn, i), fn.typeParams, fn.params[i].span);
    if (!fn.returnType.empty()) reportType(out, session, fn.module, fn.returnType, fn.typeParams, fn.span);
  }
  return out;
}

namespace {

// A function whose every parameter has a type (or could get none) and whose
// declared result says something: walking it fills nothing, and its body's
// value is never read, since callers take its declared result. Most of a
// typed program is such functions, so inference walks only the rest.
bool nothingToInfer(const Session& session, const function& fn) {
  if (fn.returnType.empty() || unknownType(session, fn.returnType)) return false;
  if (!fn.typeParams.empty()) return true;
  for (size_t i = 0; i < fn.params.size(); ++i) {
    const Term& p = fn.params[i];
    if (paramType(fn, i).empty() && (p.kind == TermKind::Path || p.kind == TermKind::Annotation)) return false;
  }
  return true;
}

}  // namespace

bool inferFunctionReturnTypes(Session& session, std::vector<const function*>* settled) {
  bool readBodies = false;
  const size_t passes = session.functions.size();
  // One bound on the work of all the walks below.
  auto budget = std::make_shared<CheckBudget>();
  // The names a module sees do not change between functions either.
  auto spelling = std::make_shared<SpellingIndexes>();
  const TypeValueScope typeValues(session);
  // The functions a pass may walk, in name order: a function with nothing
  // to infer at the first pass has nothing at any later one, as a walk
  // fills in the types of the function walked alone and no type table
  // changes meanwhile.
  std::vector<function*> open;
  for (size_t pass = 0; pass < passes; ++pass) {
    bool filled = false;
    std::vector<function*> first;
    if (pass == 0)
      for (auto& [name, fn] : session.functions) first.push_back(&fn);
    for (function* each : pass == 0 ? first : open) {
      function& fn = *each;
      if (!fn.intrinsic.empty() || fn.body.empty()) continue;
      if (nothingToInfer(session, fn)) {
        // The first pass meets each function before its own walk, the
        // only one that fills its types in.
        if (settled && pass == 0) settled->push_back(&fn);
        fn.paramTypes.resize(fn.params.size());
        continue;
      }
      if (pass == 0) open.push_back(&fn);
      // Types filled between functions change what a re-check finds, so
      // re-checks are remembered within one function's walk only.
      auto run = std::make_shared<CheckRun>();
      run->budget = budget;
      run->spelling = spelling;
      // No module is named so: every re-check of a callee's body is noted.
      run->owner = std::string("\0inference", 10);
      semanticChecker checker = checkerFor(session, fn, run);
      StaticEnv env = StaticEnv::forModule(fn.module);
      std::vector<std::shared_ptr<staticValue>> cells(fn.params.size());
      for (size_t i = 0; i < fn.params.size(); ++i) {
        staticValue v = checker.valueForType(paramType(fn, i));
        const Term& p = fn.params[i];
        if (fn.typeParams.empty() && paramType(fn, i).empty() &&
            (p.kind == TermKind::Path || p.kind == TermKind::Annotation)) {
          v = withFreshCell(std::move(v));
          cells[i] = v.inference;
        }
        bindPattern(env, p, v);
      }
      Roles roles = rolesOf(session, fn);
      if ((roles.view || roles.update) && !fn.params.empty()) bindPattern(env, fn.params[0], checker.appModelValue());
      StaticResult body = checker.block(fn.body, env);
      readBodies = readBodies || run->readOtherBody;
      // Past the bound nothing more is learnt; the check of the bodies
      // reports it.
      if (budget->left() < 0) return readBodies;
      if (body.ok()) fn.inferredResult = std::make_shared<staticValue>(resolvedStatic(body.value));
      fn.paramTypes.resize(fn.params.size());
      for (size_t i = 0; i < fn.params.size(); ++i) {
        if (!cells[i] || !fn.paramTypes[i].empty()) continue;
        if (auto spec = staticTypeSpec(*cells[i])) {
          fn.paramTypes[i] = {spec->String()};
          filled = true;
        }
      }
      if (body.ok() && fn.returnType.empty())
        if (auto spec = staticTypeSpec(body.value)) {
          fn.returnType = {spec->String()};
          fn.returnTypeInferred = true;
          filled = true;
        }
      // A body compiled by an evaluation before now follows the types filled in.
      bytecodeTypesChanged(fn);
    }
    if (!filled) break;
  }
  return readBodies;
}

namespace {

// One body against its types and the application's rules, its diagnostic
// (at most one) appended to `out`; true when the walk of the body failed.
bool checkFunctionBody(Session& session, const function& fn, const std::shared_ptr<CheckRun>& run,
                       std::vector<Diagnostic>& out) {
  semanticChecker checker = checkerFor(session, fn, run);
  checker.result = checker.valueForType(fn.returnType);
  Roles roles = rolesOf(session, fn);
  StaticEnv env = StaticEnv::forModule(fn.module);
  std::vector<staticValue> params;
  for (size_t i = 0; i < fn.params.size(); ++i) {
    params.push_back(checker.valueForType(paramType(fn, i)));
    bindPattern(env, fn.params[i], params.back());
  }
  staticValue model;
  if (roles.view || roles.update) model = checker.appModelValue();
  if ((roles.view || roles.update) && !fn.params.empty()) bindPattern(env, fn.params[0], model);
  if (roles.view) {
    if (fn.params.size() > 1) {
      out.push_back(makeDiagnostic(diag::kArity, "view function expects zero parameters or [model]", fn.span));
      return false;
    }
    if (fn.params.size() == 1 && !staticCompatible(model, params[0])) {
      out.push_back(makeDiagnostic(diag::kWrongKind, "view model parameter must accept " + staticSourceTypeName(model),
                                   fn.params[0].span));
      return false;
    }
  }
  if (roles.update && !fn.params.empty() && !staticCompatible(model, params[0])) {
    out.push_back(makeDiagnostic(diag::kWrongKind, "update model parameter must accept " + staticSourceTypeName(model),
                                 fn.params[0].span));
    return false;
  }
  if (roles.update && session.app.surface == "tui") {
    if (fn.params.size() == 2) {
      bindPattern(env, fn.params[1], tuiEventValue());
    } else if (fn.params.size() >= 3) {
      bindPattern(env, fn.params[1], staticValue(staticString));
      bindPattern(env, fn.params[2], tuiEventValue());
    }
  }
  if (!fn.body.empty() && isFlatLet(&fn.body.back())) {
    out.push_back(makeDiagnostic(diag::kMissingResult, phase0::missingResultMessage(fn.body.back()),
                                 fn.body.back().span));
    return false;
  }
  StaticResult body = checker.block(fn.body, env);
  if (!body.ok()) {
    out.push_back(std::move(*body.diagnostic));
    return true;
  }
  const Span last = fn.body.empty() ? fn.span : fn.body.back().span;
  if (!fn.returnType.empty()) {
    staticValue declared = checker.valueForType(fn.returnType);
    if (!staticCompatible(body.value, declared)) {
      Diagnostic d = makeDiagnostic(diag::kWrongKind,
                                    fn.localName + " must return " + staticSourceTypeName(declared) +
                                        ", but its body returns " + staticSourceTypeName(body.value),
                                    last);
      d.secondary.push_back(fn.span);
      out.push_back(std::move(d));
    }
  }
  if (roles.view) {
    staticValue expected(session.app.surface == "tui" ? staticTerminal : staticView);
    if (!staticCompatible(body.value, expected))
      out.push_back(makeDiagnostic(
          diag::kWrongKind, "view must return " + staticName(expected) + ", but its body returns " + staticName(body.value),
          last));
  }
  if (roles.update) {
    staticValue v = resolvedStatic(body.value);
    if (!v.unknown() && !v.is(staticDict) && !v.is(staticRecord) && !v.is(staticCommand)) {
      out.push_back(makeDiagnostic(diag::kWrongKind, "update must return the app model or a command", last));
    } else if ((v.is(staticDict) || v.is(staticRecord)) && !staticCompatible(v, model)) {
      out.push_back(makeDiagnostic(diag::kWrongKind,
                                   "update must return " + staticSourceTypeName(model) + ", but its body returns " +
                                       staticSourceTypeName(v),
                                   last));
    }
  }
  return false;
}

// What an earlier check left for one module's bodies: its outcomes when
// the module's are given whole, else null. The functions come in name
// order, so a module's follow one another and it is looked up once for
// them all.
class EarlierModules {
 public:
  explicit EarlierModules(const BodyReuse* reuse) : reuse_(reuse) {}
  // Null when the module is not taken over whole.
  const ModuleBodies* of(const std::string& module) {
    if (!reuse_) return nullptr;
    if (module_ && *module_ == module) return bodies_;
    module_ = &module;
    auto found = reuse_->earlier.find(module);
    taken_ = found != reuse_->earlier.end();
    bodies_ = taken_ ? found->second.get() : nullptr;
    return bodies_;
  }
  // Whether the module is taken over whole (its entry may hold no
  // outcomes).
  bool takenWhole(const std::string& module) {
    of(module);
    return taken_;
  }

 private:
  const BodyReuse* reuse_;
  const std::string* module_ = nullptr;
  const ModuleBodies* bodies_ = nullptr;
  bool taken_ = false;
};

// The outcome an earlier check found for this body, when its module's is
// given.
const BodyOutcome* earlierOutcome(const BodyReuse* reuse, EarlierModules& earlier, const function& fn) {
  static const BodyOutcome kNothingFound;
  if (!reuse) return nullptr;
  const ModuleBodies* module = earlier.of(fn.module);
  if (!module) {
    auto one = reuse->earlierFunctions.find(fn.name);
    return one == reuse->earlierFunctions.end() ? nullptr : &one->second;
  }
  auto found = module->functions.find(fn.name);
  return found == module->functions.end() ? &kNothingFound : &found->second;
}

}  // namespace

// How many function bodies are walked between two looks at the caller's
// cancellation: a look is an atomic read, a body some thousands of steps.
constexpr size_t kBodiesPerCancelLook = 16;

std::vector<Diagnostic> validateFunctionBodies(Session& session, BodyReuse* reuse) {
  std::vector<Diagnostic> out;
  // Nothing in the session changes during this pass, so a re-check made
  // for one function serves every later one.
  auto run = std::make_shared<CheckRun>();
  const TypeValueScope typeValues(session);
  EarlierModules earlier(reuse);
  size_t visited = 0;
  for (const auto& [name, fn] : session.functions) {
    // A check its caller no longer wants ends here, between bodies.
    if (++visited % kBodiesPerCancelLook == 0 && session.cancelled()) break;
    if (!fn.intrinsic.empty()) continue;
    const size_t before = out.size();
    const int64_t stepsBefore = run->budget->steps;
    bool failed = false;
    run->owner = fn.module;
    run->readOtherBody = false;
    run->readAnyBody = false;
    if (const BodyOutcome* found = earlierOutcome(reuse, earlier, fn)) {
      out.insert(out.end(), found->diagnostics.begin(), found->diagnostics.end());
      run->budget->spend(found->steps);
      run->readOtherBody = found->readOtherBody;
      run->readAnyBody = found->readAnyBody;
    } else {
      failed = checkFunctionBody(session, fn, run, out);
      for (size_t i = before; i < out.size(); ++i)
        if (out[i].path.empty()) out[i].path = fn.module;
      if (reuse) reuse->walked.push_back(name);
    }
    // A module taken over whole is not kept again.
    if (reuse && !earlier.takenWhole(fn.module)) {
      BodyOutcome& kept = reuse->now[fn.module].functions[name];
      kept.diagnostics.assign(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
      kept.steps = run->budget->steps - stepsBefore;
      kept.readOtherBody = run->readOtherBody;
      kept.readAnyBody = run->readAnyBody;
    }
    // The bound is met once: the bodies left are not checked.
    if (failed && run->budget->left() < 0) break;
  }
  if (reuse) reuse->steps = run->budget->steps;
  return out;
}

staticValue semanticChecker::appModelValue() const {
  Session& s = *session;
  if (s.staticAppModel) return *s.staticAppModel;
  if (!s.app.model.empty() || s.app.initName.empty()) {
    staticValue model(staticDict);
    model.fields = std::make_shared<staticFields>();
    for (const auto& [field, v] : s.app.model) (*model.fields)[field] = staticFromRuntime(s, v);
    s.staticAppModel = std::make_shared<staticValue>(model);
    return model;
  }
  auto init = s.functions.find(s.app.initName);
  if (init == s.functions.end()) return {};
  staticValue v = valueForType(init->second.returnType);
  if (v.is(staticDict) || v.is(staticRecord)) {
    s.staticAppModel = std::make_shared<staticValue>(v);
    return v;
  }
  return {};
}

StaticResult semanticChecker::block(std::span<const Form> forms, const StaticEnv& env) const {
  if (forms.empty()) return {};
  StaticEnv scope = env;
  staticValue running;
  for (const Form& f : forms) {
    if (isFlatLet(&f)) {
      StaticResult bound = flatLetValue(f, scope);
      if (!bound.ok()) return StaticResult::fail(std::move(*bound.diagnostic));
      if (auto d = validateLetAnnotation(f, bound.value)) return StaticResult::fail(std::move(*d));
      bindPattern(scope, f.terms[1], bound.value);
      running = std::move(bound.value);
      continue;
    }
    StaticResult r = form(&f, scope);
    if (!r.ok()) return StaticResult::fail(std::move(*r.diagnostic));
    running = std::move(r.value);
  }
  return {std::move(running), std::nullopt};
}

StaticResult semanticChecker::flatLetValue(const Form& f, const StaticEnv& env) const {
  if (f.terms.size() == 3) return term(f.terms[2], env);
  if (f.terms.size() == 2 && f.children.size() == 1) return form(&f.children[0], env);
  return {};
}

}  // namespace tavrine::check
