// Calls: the call line, `call`, `pipe`, and `invoke`, where every call of a
// static value ends, with the re-check of a callee's body at a call site
// whose arguments know more than the callee's declaration.
#include <algorithm>
#include <cinttypes>
#include <iterator>
#include <unordered_map>

#include "phase0/builtin_names.h"
#include "check/checker/semantic_checker.h"
#include "check/checker/shared_pair_memo.h"
#include "runtimecontract/natives.h"
#include "support/diagnostic_codes.h"
#include "support/stack_reserve.h"

namespace tavrine::phase0 {
namespace {

using enum staticKind;

constexpr int kMaxDetailDepth = 10000;

staticValue taskOf(staticValue v) { return withInner(staticTask, std::move(v)); }

Span argumentSpan(std::span<const Span> spans, size_t i, const Span& call) { return i < spans.size() ? spans[i] : call; }

Diagnostic withDefinition(Diagnostic d, const staticCallable& c) {
  if (c.definition.present()) d.secondary.push_back(c.definition);
  return d;
}

std::string afterLastQualifier(std::string_view name) {
  size_t at = name.rfind("::");
  return std::string(at == std::string_view::npos ? name : name.substr(at + 2));
}

// The name under which an argument's type implements protocols, or empty.
std::string protocolTypeName(const staticValue& arg) {
  staticValue v = resolvedStatic(arg);
  switch (v.kind) {
    case staticBool: return "Bool";
    case staticInt: return "Int";
    case staticFloat: return "Float";
    case staticString: return "String";
    case staticSyntax: return "Syntax";
    case staticVector: return "Vector";
    case staticDict: return "Dict";
    case staticRecord:
    case staticVariant: return v.name;
    case staticResult: return "Result";
    case staticTerminal: return "Terminal";
    default: return {};
  }
}

// Answers about shared elements (see compatibleAt).
using DetailMemo = SharedPairMemo<bool>;

bool moreDetailAt(const staticValue& actualIn, const staticValue& declaredIn, int depth, DetailMemo& memo) {
  if (depth > kMaxDetailDepth) return false;
  return WithStackReserve([&] {
    const staticValue& actual = resolvedView(actualIn);
    const staticValue& declared = resolvedView(declaredIn);
    if (actual.unknown() || declared.name == "Number") return false;
    if (declared.unknown()) return true;
    if (actual.kind != declared.kind) return false;
    if (!actual.name.empty() && declared.name.empty()) return true;
    if (actual.inner) {
      if (!declared.inner) return true;
      const SharedPairKey key{actual.inner.get(), declared.inner.get(), depth + 1};
      auto hit = memo.find(key);
      const bool more = hit != memo.end() ? hit->second : moreDetailAt(*actual.inner, *declared.inner, depth + 1, memo);
      if (hit == memo.end()) memo.emplace(key, more);
      if (more) return true;
    }
    for (size_t i = 0; i < actual.args.size(); ++i) {
      if (i >= declared.args.size()) return true;
      if (moreDetailAt(actual.args[i], declared.args[i], depth + 1, memo)) return true;
    }
    return false;
  });
}

bool moreDetailAt(const staticValue& actual, const staticValue& declared, int depth) {
  DetailMemo memo;
  return moreDetailAt(actual, declared, depth, memo);
}

// A memo key's text for static values: everything a re-check of a body can
// observe of them. Callables and inference cells are named by address, and
// kept alive by the run. An element or entry table met again at the same
// depth is written as a reference to where it was first written, so a
// written collection type (which holds its element twice) adds to the key
// in proportion to its size, not to 2^depth.
struct KeyWriter {
  std::string& out;
  std::vector<std::shared_ptr<const void>>& keep;
  SharedPairMemo<size_t> seen;
  int64_t limit;  // bytes; past them the key is not finished and `over` is set
  bool over = false;

  void value(const staticValue& in, int depth) {
    if (over || static_cast<int64_t>(out.size()) > limit) {
      over = true;
      return;
    }
    if (depth > kMaxDetailDepth) {
      out += '!';
      return;
    }
    WithStackReserve([&] {
      here(in, depth);
      return true;
    });
  }

  // True when `part` was written before at `depth`, having written the
  // reference; otherwise notes where it is written now.
  bool writtenBefore(const void* part, int depth) {
    auto [at, fresh] = seen.try_emplace(SharedPairKey{part, nullptr, depth}, seen.size());
    if (fresh) return false;
    char reference[32];
    std::snprintf(reference, sizeof reference, "^%zu", at->second);
    out += reference;
    return true;
  }

  void here(const staticValue& in, int depth) {
    if (in.inference) {
      char cell[32];
      std::snprintf(cell, sizeof cell, "#%" PRIxPTR, reinterpret_cast<uintptr_t>(in.inference.get()));
      out += cell;
      keep.push_back(in.inference);
    }
    const staticValue& v = resolvedView(in);
    out += static_cast<char>('A' + static_cast<int>(v.kind));
    out += v.name;
    out += '\x1e';
    if (v.callable) {
      char address[32];
      std::snprintf(address, sizeof address, "@%" PRIxPTR, reinterpret_cast<uintptr_t>(v.callable.get()));
      out += address;
      keep.push_back(v.callable);
    }
    if (v.inner) {
      out += '<';
      if (!writtenBefore(v.inner.get(), depth + 1)) value(*v.inner, depth + 1);
      out += '>';
    }
    if (!v.args.empty()) {
      out += '(';
      for (const staticValue& a : v.args) {
        value(a, depth + 1);
        out += ',';
      }
      out += ')';
    }
    if (v.fields) {
      out += '{';
      if (!writtenBefore(v.fields.get(), depth + 1))
        for (const auto& [name, f] : *v.fields) {
          out += name;
          out += '=';
          value(f, depth + 1);
          out += ';';
        }
      out += '}';
    }
  }
};

Diagnostic checkStepsExceeded(const std::string& callee, const Span& call) {
  return makeDiagnostic(diag::kApplicationOrLimit, "checking exceeded " + std::to_string(kMaxCheckSteps) + " steps at a call of " + callee,
                        call);
}

Diagnostic recheckDepthExceeded(const std::string& callee, const Span& call) {
  return makeDiagnostic(diag::kApplicationOrLimit,
                        "checking exceeded " + std::to_string(kMaxRecheckDepth) + " nested calls at a call of " + callee, call);
}

Diagnostic typeNestingExceeded(const std::string& callee, const Span& call) {
  return makeDiagnostic(
      diag::kApplicationOrLimit, "checking exceeded " + std::to_string(kMaxTypeNesting) + " nested type levels at a call of " + callee,
      call);
}

uint64_t mixed(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Whether a remembered re-check holds under the chain in progress now: every
// member of the chain it reached it cut short, and every callee it cut short
// is in progress now too.
bool holdsUnder(const RecheckEntry& entry, const CheckRun& run, const ChainPrint& chain) {
  if (entry.chain) return *entry.chain == chain;
  for (int k : entry.cut)
    if (!run.isInProgress(k)) return false;
  // The chain's members are the callees in progress: none of those it
  // reached may be one it did not cut short.
  for (int k : entry.reached)
    if (run.isInProgress(k) && !std::binary_search(entry.cut.begin(), entry.cut.end(), k)) return false;
  return true;
}

// What the walk around a re-check learns of it: the callee, and what the
// re-check itself reached and cut short.
void noteReached(RecheckTrace* trace, int id, const RecheckEntry& entry) {
  if (!trace) return;
  if (entry.chain) trace->overflowed = true;
  if (trace->overflowed) return;
  trace->reached.push_back(id);
  trace->reached.insert(trace->reached.end(), entry.reached.begin(), entry.reached.end());
  trace->cut.insert(trace->cut.end(), entry.cut.begin(), entry.cut.end());
  if (trace->reached.size() > kMaxReachedKept || trace->cut.size() > kMaxReachedKept) {
    trace->overflowed = true;
    trace->reached = {};
    trace->cut = {};
  }
}

void sortUnique(std::vector<int>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Marks one callee in progress for as long as its re-check lasts.
class InProgress {
 public:
  InProgress(CheckRun& run, int id) : run_(run), id_(id) { ++run_.inProgress[static_cast<size_t>(id_)]; }
  ~InProgress() { --run_.inProgress[static_cast<size_t>(id_)]; }
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;

 private:
  CheckRun& run_;
  int id_;
};

}  // namespace

ChainPrint ChainPrint::with(int id) const {
  const uint64_t n = static_cast<uint64_t>(static_cast<uint32_t>(id));
  return {low + mixed(n), high + mixed(n ^ 0x5851f42d4c957f2dULL), size + 1};
}

bool staticHasMoreDetail(const staticValue& actual, const staticValue& declared) {
  return moreDetailAt(actual, declared, 0);
}

bool callableNeedsContext(const staticCallable& callee, const std::vector<staticValue>& args) {
  const size_t n = std::min(args.size(), callee.params.size());
  for (size_t i = 0; i < n; ++i)
    if (staticHasMoreDetail(args[i], callee.params[i])) return true;
  return false;
}

StaticResult semanticChecker::normalCall(const StaticFormView& f, const StaticEnv& env) const {
  return normalCall(f, env, path(env, f.terms[0]));
}

StaticResult semanticChecker::normalCall(const StaticFormView& f, const StaticEnv& env, PathLookup found) const {
  const Term& head = f.terms[0];
  if (found.diagnostic) return StaticResult::fail(std::move(*found.diagnostic));
  if (!found.found) return StaticResult::fail(unknownName("unknown name " + head.text, head.text, env, head.span));
  staticValue callee = std::move(found.value);
  if (head.kind == TermKind::Path && head.parts().size() > 1 && callee.is(staticFunction) && callee.callable) {
    auto renamed = std::make_shared<staticCallable>(*callee.callable);
    renamed->name = head.text;
    callee.callable = std::move(renamed);
  }
  std::vector<staticValue> args;
  std::vector<Span> spans;
  for (const Term& t : f.terms.subspan(1)) {
    StaticResult r = term(t, env);
    if (!r.ok()) return r;
    args.push_back(std::move(r.value));
    spans.push_back(t.span);
  }
  for (const Form& child : f.children) {
    StaticResult r = form(&child, env);
    if (!r.ok()) return r;
    args.push_back(std::move(r.value));
    spans.push_back(child.span);
  }
  if (auto d = validateLiteralServerCall(f, callee.callable.get(), env)) return StaticResult::fail(std::move(*d));
  return invoke(args, f.span, callee, spans);
}

StaticResult semanticChecker::zeroCall(const StaticFormView& f, const StaticEnv& env) const {
  if (f.terms.size() != 2 || !f.children.empty())
    return StaticResult::fail(
        makeDiagnostic(diag::kArity, "call expects exactly one function and supplies it no arguments", f.span));
  StaticResult callee = term(f.terms[1], env);
  if (!callee.ok()) return callee;
  std::vector<staticValue> none;
  return invoke(none, f.span, callee.value, {});
}

StaticResult semanticChecker::pipe(const StaticFormView& f, const StaticEnv& env) const {
  StaticResult current;
  std::span<const Form> steps;
  if (f.terms.size() == 2) {
    current = term(f.terms[1], env);
    steps = f.children;
  } else if (f.terms.size() == 1 && f.children.size() >= 2) {
    current = form(&f.children[0], env);
    steps = f.children.subspan(1);
  } else {
    return {};
  }
  if (!current.ok()) return current;
  for (const Form& step : steps) {
    if (step.terms.empty()) continue;
    const Term& head = step.terms[0];
    PathLookup found = path(env, head);
    if (found.diagnostic) return StaticResult::fail(std::move(*found.diagnostic));
    if (!found.found) {
      std::string text = head.kind == TermKind::Path ? head.text : std::string();
      return StaticResult::fail(unknownName("unknown pipeline step " + text, text, env, head.span));
    }
    std::vector<staticValue> args{std::move(current.value)};
    for (size_t i = 1; i < step.terms.size(); ++i) {
      StaticResult r = term(step.terms[i], env);
      if (!r.ok()) return r;
      args.push_back(std::move(r.value));
    }
    for (const Form& child : step.children) {
      StaticResult r = form(&child, env);
      if (!r.ok()) return r;
      args.push_back(std::move(r.value));
    }
    current = invoke(args, step.span, found.value, {});
    if (!current.ok()) return current;
  }
  return current;
}

StaticResult semanticChecker::invoke(std::vector<staticValue>& args, const Span& call, const staticValue& callee,
                                     std::span<const Span> argSpans) const {
  StaticResult out = invokeUnbounded(args, call, callee, argSpans);
  if (out.ok() && staticNestsDeeperThan(out.value, kMaxTypeNesting)) {
    // Met like the bound on steps, once: the whole budget is spent, so the
    // pass ends here instead of meeting it again further down the chain.
    if (run) run->budget->spend(run->budget->left() + 1);
    const staticValue c = resolvedStatic(callee);
    return StaticResult::fail(typeNestingExceeded(c.callable ? c.callable->name : staticName(c), call));
  }
  return out;
}

StaticResult semanticChecker::invokeUnbounded(std::vector<staticValue>& args, const Span& call,
                                              const staticValue& calleeIn, std::span<const Span> argSpans) const {
  if (calleeIn.unknown()) return {};
  staticValue callee = resolvedStatic(calleeIn);
  if (!callee.is(staticFunction))
    return StaticResult::fail(makeDiagnostic(diag::kWrongKind, "cannot call " + staticName(callee), call));
  if (!callee.callable) return {};
  staticCallable& c = *callee.callable;
  if (!c.variadic && static_cast<int64_t>(args.size()) != c.arity)
    return StaticResult::fail(withDefinition(
        makeDiagnostic(diag::kArity, c.name + " expects " + std::to_string(c.arity) + " arguments, got " + std::to_string(args.size()),
                       call),
        c));

  if (!c.typeParams.empty()) {
    TypeSubstitution bindings;
    for (size_t i = 0; i < args.size() && i < c.paramTypes.size(); ++i) {
      const TypeRef& declared = c.paramTypes[i];
      if (declared.empty()) continue;
      if (inferStaticTypeBindings(declared, c.typeParams, bindings, args[i])) continue;
      std::string expected = "its declared type";
      if (auto spec = parseTypeName(declared)) {
        TypeSpec substituted = substituteTypeSpec(spec->name, spec->args, bindings);
        expected = sourceTypeSpecName(substituted.name, substituted.args);
      }
      return StaticResult::fail(withDefinition(
          makeDiagnostic(diag::kWrongKind,
                         "argument " + std::to_string(i + 1) + " to " + c.name + " must be " + expected + ", got " +
                             staticSourceTypeName(args[i]),
                         argumentSpan(argSpans, i, call)),
          c));
    }
    if (!c.resultType.empty() && bindings.size() == c.typeParams.size()) {
      TypeRef instance = instantiatedTypeName(c.resultType, bindings);
      if (!instance.empty()) {
        staticValue v = valueForType(instance);
        return {c.async ? taskOf(std::move(v)) : std::move(v), std::nullopt};
      }
    }
    return StaticResult::fail(makeDiagnostic(diag::kWrongKind, c.name + " cannot infer all generic type arguments", call));
  }

  const size_t n = std::min(args.size(), c.params.size());
  for (size_t j = 0; j < n; ++j) {
    args[j] = constrainStaticInference(args[j], c.params[j]);
    // Only a parameter with an inference cell can read differently; the
    // signatures of declared functions and builtins are shared and never
    // written.
    if (c.params[j].inference) c.params[j] = resolvedStatic(c.params[j]);
    if (j < c.constraints.size() && !c.constraints[j].empty()) {
      std::string typeName = protocolTypeName(args[j]);
      if (!typeName.empty()) {
        auto impls = session->implementations.find(c.constraints[j]);
        if (impls == session->implementations.end() || !impls->second.contains(typeName)) {
          auto protocol = session->protocols.find(c.constraints[j]);
          std::string local = protocol != session->protocols.end() ? protocol->second.localName : c.constraints[j];
          return StaticResult::fail(
              makeDiagnostic(diag::kWrongKind, "no " + local + " implementation for " + afterLastQualifier(typeName), call));
        }
      }
    }
    if (!staticCompatible(args[j], c.params[j]))
      return StaticResult::fail(withDefinition(
          makeDiagnostic(diag::kWrongKind,
                         "argument " + std::to_string(j + 1) + " to " + c.name + " must be " +
                             staticSourceTypeName(c.params[j]) + ", got " + staticSourceTypeName(args[j]),
                         argumentSpan(argSpans, j, call)),
          c));
  }

  if (!c.protocolMethod.empty() && !args.empty())
    if (auto method = session->protocolMethods.find(c.protocolMethod); method != session->protocolMethods.end()) {
      std::string typeName = protocolTypeName(args[0]);
      if (!typeName.empty()) {
        const std::string& protocolName = method->second.protocolName;
        auto impls = session->implementations.find(protocolName);
        if (impls == session->implementations.end() || !impls->second.contains(typeName)) {
          auto protocol = session->protocols.find(protocolName);
          std::string local = protocol != session->protocols.end() ? protocol->second.localName : protocolName;
          return StaticResult::fail(
              makeDiagnostic(diag::kWrongKind, "no " + local + " implementation for " + afterLastQualifier(typeName), call));
        }
      }
    }

  // The builtin rules are told apart by id: the name is looked up once.
  const std::optional<BuiltinId> builtin = findBuiltin(c.name);
  if (!c.hasBody && builtin)
    if (auto handled = collectionInvocation(*builtin, args, argSpans, call)) return std::move(*handled);

  if ((builtin == BuiltinId::Ok || builtin == BuiltinId::Error) && args.size() == 1 &&
      !resolvedStatic(result).is(staticResult)) {
    if (builtin == BuiltinId::Ok) return {resultStatic(args[0], staticValue()), std::nullopt};
    return {resultStatic(staticValue(), args[0]), std::nullopt};
  }

  const staticValue calleeResult = resolvedStatic(c.result);
  if (c.hasBody && (c.evaluateBody || (specializing && calleeResult.unknown()) || calleeResult.is(staticFunction) ||
                    callableNeedsContext(c, args))) {
    std::string module;
    if (c.env)
      if (const staticValue* m = c.env->find(kHiddenModule)) module = m->name;
    if (run) run->readAnyBody = true;
    if (run && module != run->owner) run->readOtherBody = true;
    std::string key = module + ":" + c.name + ":" + std::to_string(c.definition.start.offset);
    // Without a run nothing is remembered, but the chain still needs numbers.
    const std::shared_ptr<CheckRun> numbering = run ? run : std::make_shared<CheckRun>();
    const int id = numbering->keyId(key);
    if (numbering->isInProgress(id)) {
      if (trace && !trace->overflowed) {
        trace->reached.push_back(id);
        trace->cut.push_back(id);
      }
      return {c.async ? taskOf(calleeResult) : calleeResult, std::nullopt};
    }

    // The same body walked with the same arguments gives the same value and
    // diagnostic wherever the callees in progress it reaches are the same:
    // a callee called twice per level over a long chain, or reached from
    // each function of the chain, is walked once per distinct call, not
    // once per path. An inference cell is part of the key by identity and
    // by what it holds, so a walk that fills a cell is never taken for one
    // before.
    std::string memoKey;
    std::vector<std::shared_ptr<const void>> keep;
    const bool remember = run != nullptr;
    if (remember) {
      memoKey = key;
      memoKey += '\x1f';
      memoKey += update ? 'u' : '-';
      char body[64];
      std::snprintf(body, sizeof body, "%" PRIxPTR ":%zu", reinterpret_cast<uintptr_t>(c.body.data()), c.body.size());
      memoKey += body;
      memoKey += '\x1f';
      KeyWriter writer{memoKey, keep, {}, run->budget->left() * kCheckKeyBytesPerStep};
      for (const staticValue& a : args) {
        writer.value(a, 0);
        memoKey += '\x1c';
      }
      if (c.evaluateBody && c.env)
        c.env->forEach([&](const std::string& name, const staticValue& bound) {
          memoKey += name;
          memoKey += '=';
          writer.value(bound, 0);
          memoKey += '\x1c';
        });
      if (writer.over) {
        run->budget->spend(run->budget->left() + 1);
        return StaticResult::fail(checkStepsExceeded(c.name, call));
      }
      if (auto hit = run->recheckMemo.find(memoKey); hit != run->recheckMemo.end())
        for (const RecheckEntry& entry : hit->second) {
          if (!holdsUnder(entry, *run, active)) continue;
          // The walk it stands for may have gone into other modules.
          run->readOtherBody = true;
          noteReached(trace, id, entry);
          return entry.result;
        }
    }

    if (active.size >= kMaxRecheckDepth) {
      // Met once, like the bound on steps.
      if (run) run->budget->spend(run->budget->left() + 1);
      return StaticResult::fail(recheckDepthExceeded(c.name, call));
    }
    // A walk is a step, and so are the bytes of its key (which is kept).
    if (run && !run->budget->spend(1 + static_cast<int64_t>(memoKey.size()) / kCheckKeyBytesPerStep))
      return StaticResult::fail(checkStepsExceeded(c.name, call));

    StaticEnv scope = c.env ? *c.env : StaticEnv();
    for (size_t i = 0; i < c.patterns.size() && i < args.size(); ++i) bindPattern(scope, c.patterns[i], args[i]);
    RecheckTrace walked;
    StaticResult body;
    {
      const InProgress inProgress(*numbering, id);
      semanticChecker nested = *this;
      nested.async = c.async;
      nested.specializing = true;
      nested.trace = &walked;
      nested.active = active.with(id);
      nested.result = staticValue();
      nested.viewChild = false;
      if (!run) nested.run = numbering;
      body = nested.block(c.body, scope);
    }
    StaticResult out;
    if (!body.ok()) {
      if (body.diagnostic->path.empty()) body.diagnostic->path = module;
      out = StaticResult::fail(std::move(*body.diagnostic));
    } else {
      // The walk checks the body with these arguments, but a written `Any`
      // (or protocol) result stays the callers' contract: what one walk
      // found is not what every call gives.
      staticValue value = !c.resultType.empty() && calleeResult.unknown() ? staticValue() : std::move(body.value);
      out = {c.async ? taskOf(std::move(value)) : std::move(value), std::nullopt};
    }
    if (remember) {
      RecheckEntry entry;
      entry.result = out;
      if (walked.overflowed) {
        entry.chain = active;
      } else {
        entry.reached = std::move(walked.reached);
        sortUnique(entry.reached);
        // Only the cuts of callees in progress around this call say
        // anything of the chain; the others are the walk's own recursion.
        sortUnique(walked.cut);
        for (int k : walked.cut)
          if (run->isInProgress(k)) entry.cut.push_back(k);
      }
      noteReached(trace, id, entry);
      run->recheckMemo[std::move(memoKey)].push_back(std::move(entry));
      for (auto& kept : keep) run->keptAlive.push_back(std::move(kept));
    } else if (trace) {
      // Nothing of the walk is kept, so nothing may be taken for it.
      trace->overflowed = true;
    }
    return out;
  }

  if (builtin == BuiltinId::Add || builtin == BuiltinId::Subtract || builtin == BuiltinId::Multiply ||
      builtin == BuiltinId::Divide) {
    bool anyUnknown = false, allInt = true, allNumeric = true, anyNumber = false, otherFloat = false;
    for (const staticValue& a : args) {
      staticValue v = resolvedStatic(a);
      // A mixed value is boxed: what it adds up to is known when it runs.
      if (v.unknown() || v.is(staticMixed)) anyUnknown = true;
      if (!v.is(staticInt)) allInt = false;
      if (!v.is(staticInt) && !v.is(staticFloat)) allNumeric = false;
      if (v.isNumber()) anyNumber = true;
      if (v.is(staticFloat) && !v.name.empty() && !v.isNumber()) otherFloat = true;
    }
    if (anyUnknown) return {};
    if (!args.empty()) {
      if (allInt) return {staticValue(staticInt), std::nullopt};
      if (allNumeric) return {anyNumber && !otherFloat ? numberStatic() : staticValue(staticFloat), std::nullopt};
    }
  }
  // The natives that keep Ints (math.abs, min, max, clamp): an intrinsic's
  // callable is named by its native.
  if (runtimecontract::KeepsInts(c.name, args.size())) {
    bool allInt = true, allNumeric = true;
    for (const staticValue& a : args) {
      staticValue v = resolvedStatic(a);
      if (!v.is(staticInt)) allInt = false;
      if (!v.is(staticInt) && !v.is(staticFloat)) allNumeric = false;
    }
    if (allInt) return {staticValue(staticInt), std::nullopt};
    if (allNumeric) return {staticValue(staticFloat), std::nullopt};
  }
  return {c.async ? taskOf(c.result) : c.result, std::nullopt};
}

}  // namespace tavrine::phase0
