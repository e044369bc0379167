// Every call the walk makes: by name (builtins, constructors, protocol
// methods, declared functions), of function values, and the higher-order
// builtins `map`, `filter` and `reduce`.
#include <string>

#include "check/appmodel/app_model.h"
#include "check/eval/builtins.h"
#include "check/eval/eval_internal.h"
#include "check/eval/plain_call.h"
#include "check/eval/session_bytecode.h"
#include "check/eval/value_text.h"
#include "check/eval/walk_plan.h"
#include "support/diagnostic_codes.h"
#include "support/stack_reserve.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace eval {
namespace {

// Stands in for the declared type of a parameter that has no entry in paramTypes. It is empty,
// which the argument loops read as "unchecked", and it lives at namespace scope so that a
// reference bound to it stays valid.
const TypeRef kNoType;

std::string arityMessage(std::string_view name, size_t expected, size_t given) {
  return std::string(name) + " expects " + std::to_string(expected) + " arguments, got " + std::to_string(given);
}

// Nothing runs here. The task gets clones of the arguments, while the callable is moved in as it
// is. Tasks of declared functions carry a name and an empty callable; tasks of closures carry an
// empty name and the closure itself.
value::Value makeTask(std::string kind, std::string name, std::vector<value::Value> args, value::Value callable) {
  auto t = value::make<TaskValue>();
  t->kind = std::move(kind);
  t->name = std::move(name);
  for (value::Value& a : args) t->args.push_back(cloneValue(a));
  t->callable = std::move(callable);
  return value::Value::object(std::move(t));
}

// The expected type of a generic parameter or payload in messages: the
// bindings found so far substituted, in source spelling.
std::string expectedWithBindings(const TypeRef& declared, const TypeSubstitution& bindings) {
  // A declared type that does not parse is shown in its source spelling with no bindings applied,
  // so a message can still be built.
  auto spec = parseTypeName(declared);
  if (!spec) return sourceTypeReferenceName(declared);
  return sourceSpelling(substituteTypeSpec(spec->name, spec->args, bindings));
}

// The arity check comes first because the payload code reads args[0]. With a payload, the value
// must fit the declared payload type, and for a generic type the same step finds the type
// arguments that become part of the variant's type name.
EvalResult constructorCall(Session& session, const std::string& name, const variantCase& c,
                           std::vector<value::Value>& args, const Span& span) {
  const Span& at = spanOrElse(span, session.app.modelSpan);
  const bool hasPayload = !c.payloadName.empty();
  if (args.size() != (hasPayload ? 1u : 0u))
    return failed(diag::kArity, arityMessage(name, hasPayload ? 1 : 0, args.size()), at);
  auto t = session.constructorTypes.find(name);
  std::string typeName = t == session.constructorTypes.end() ? std::string() : t->second;
  // typeParams is a reference, so the empty fallback has to be static to outlive the statement
  // that picks it.
  static const std::vector<std::string> kNone;
  auto variant = session.variants.find(typeName);
  const std::vector<std::string>& typeParams = variant == session.variants.end() ? kNone : variant->second.typeParams;
  // A case without payload offers nothing to infer from, so a value of a generic type leaves here
  // under the bare type name, without type arguments.
  if (!hasPayload) return succeeded(makeVariant(std::move(typeName), c.name, std::nullopt));
  TypeSubstitution bindings;
  // This call also checks payloads of types that are not generic: typeParams is then empty and a
  // failure simply means that the payload has the wrong type.
  if (!inferTypeBindings(session, args[0], c.payloadType, typeParams, bindings))
    return failed(diag::kWrongKind,
                  "argument 1 to " + c.name + " must be " + expectedWithBindings(c.payloadType, bindings) + ", got " +
                      runtimeSourceTypeName(args[0]),
                  at);
  // A payload need not mention each type parameter, so inference can succeed and still leave some
  // open; a missing instance is reported as that case.
  if (!typeParams.empty()) {
    auto instance = instantiateNominalType(typeName, typeParams, bindings);
    if (!instance) return failed(diag::kWrongKind, name + " cannot infer all generic type arguments", at);
    typeName = std::move(*instance);
  }
  return succeeded(makeVariant(std::move(typeName), c.name, cloneValue(args[0])));
}

// The type of the first argument alone picks the implementation; the others are not looked at
// here. The chosen name goes back through dispatchCall with awaited false, so an async
// implementation gives a task and the argument types are checked by the function that is finally
// called.
EvalResult protocolCall(Session& session, const protocolMethod& method, std::vector<value::Value>& args,
                        const Span& span) {
  const Span& at = spanOrElse(span, method.span);
  if (args.size() != method.params.size())
    return failed(diag::kArity, arityMessage(method.name, method.params.size(), args.size()), at);
  std::optional<std::string> dispatch = dispatchTypeName(args[0]);
  if (!dispatch) return failed(diag::kWrongKind, method.name + " cannot dispatch on this value", at);
  const std::string* implementation = nullptr;
  // The lookup has two levels: the method's call name first, then the dispatch type name. Missing
  // either one leaves the pointer null and ends in the same "no implementation" message.
  if (auto byMethod = session.implementations.find(method.callName); byMethod != session.implementations.end())
    if (auto it = byMethod->second.find(*dispatch); it != byMethod->second.end()) implementation = &it->second;
  if (!implementation) {
    auto protocol = session.protocols.find(method.protocolName);
    const std::string local = protocol == session.protocols.end() ? method.protocolName : protocol->second.localName;
    return failed(diag::kWrongKind, "no " + local + " implementation for " + *dispatch, at);
  }
  return dispatchCall(session, *implementation, std::move(args), span, false);
}

// Only a return type made of exactly one element counts, so a longer type that merely contains
// View is not taken as rendering views.
bool returnsViews(const function& fn) {
  if (fn.returnType.size() != 1) return false;
  return fn.returnType[0] == "View" || fn.returnType[0] == "Views";
}

// The app's view function renders by its name only on the "gui" surface; on another surface it
// must declare a view return type like other functions.
bool rendersViews(const Session& session, const std::string& name, const function& fn) {
  return (name == session.app.viewName && session.app.surface == "gui") || returnsViews(fn);
}

// A `?` exit a declared function caught becomes its value only when the
// function may return a Result.
bool mayReturnError(const function& fn) {
  // A function without a declared return type promises nothing, so an error value is acceptable
  // from it.
  if (fn.returnType.empty()) return true;
  const std::string base = baseTypeName(fn.returnType);
  return base == "Result" || base == "Any";
}

EvalResult runBody(Session& session, const std::string& name, const function& fn, const Env& env) {
  if (bytecodeFunctionEligible(session, name, fn)) return runBytecode(session, *fn.bytecode, env);
  if (rendersViews(session, name, fn)) return renderBlock(session, fn.body, env);
  return walkBlock(session, fn.body, env);
}

}  // namespace

// Decides whether a call can skip the general path. The plain flag is set only at the end, after
// each exclusion has been passed, so a shape returned early sends callDeclaredFunction down its
// longer route.
DeclaredCallShape declaredCallShape(const Session& session, const std::string& name, const function& fn) {
  DeclaredCallShape shape;
  if (!fn.intrinsic.empty() || !fn.typeParams.empty() || fn.async) return shape;
  // callPlainFunction starts its plan with both the async and the update flag false, so the update
  // function has to take the general path, where the flag is passed on.
  if (!session.app.updateName.empty() && name == session.app.updateName) return shape;
  if (bytecodeFunctionEligible(session, name, fn)) {
    shape.compiled = true;
  } else {
    if (rendersViews(session, name, fn)) return shape;
    // The shape keeps a raw pointer and owns nothing. Whoever runs the plan must hold a shared_ptr
    // to it for the whole call, as callDeclaredFunction does.
    shape.plan = walkPlanOf(session, fn).get();
    if (!shape.plan) return shape;
  }
  shape.plain = true;
  shape.mayReturnError = mayReturnError(fn);
  return shape;
}

// Expects a shape whose plain flag is set and as many arguments as the function has parameters;
// neither is tested again. The caller also keeps the plan and the module environment alive until
// this returns.
EvalResult callPlainFunction(Session& session, const function& fn, const DeclaredCallShape& shape,
                             const std::shared_ptr<const Env>& moduleEnv, std::span<value::Value> args,
                             const Span& span) {
  // Made before the arguments are looked at and kept until the return, so it spans the body's
  // whole run. A refusal ends the call with its own diagnostic.
  NestedEvaluation nested(session, spanOrElse(span, fn.span));
  if (nested.refused()) [[unlikely]]
    return failed(*nested.refused());
  if (shape.compiled) {
    // A compiled body's parameters are plain names: nothing to refuse.
    for (size_t i = 0; i < args.size(); ++i)
      if (auto d = plainArgumentRefusal(session, fn, i, args[i], span)) [[unlikely]]
        return failed(std::move(*d));
    EvalResult result =
        WithStackReserve([&] { return runBytecodeFromArguments(session, *fn.bytecode, moduleEnv, args); });
    return endPlainCall(session, fn, shape, std::move(result), span);
  }
  PlannedCall planned(session, *shape.plan, moduleEnv, false, false);
  for (size_t i = 0; i < args.size(); ++i) {
    // Each argument is type-checked and then bound before the next is looked at, so the leftmost
    // problem is the one reported: if argument 0 fails to bind, the type of argument 1 is never
    // examined.
    if (auto d = plainArgumentRefusal(session, fn, i, args[i], span)) [[unlikely]]
      return failed(std::move(*d));
    if (auto d = planned.bindParameter(i, args[i])) [[unlikely]]
      return failed(std::move(*d));
  }
  EvalResult result = WithStackReserve([&] { return planned.run(); });
  return endPlainCall(session, fn, shape, std::move(result), span);
}

// The general path works in fixed order: arity, type inference, choice of how to run, argument
// checks and binding, the run, then `?` exits and the result type. Calls with a plain shape leave
// early through callPlainFunction.
EvalResult callDeclaredFunction(Session& session, const std::string& name, const function& fn,
                                std::span<value::Value> args, const Span& span, bool awaited) {
  if (args.size() != fn.params.size())
    return failed(diag::kArity, arityMessage(name, fn.params.size(), args.size()), fn.span);
  // Most calls: no generics, no intrinsic, no task, no view, the body
  // compiled or planned.
  if (const DeclaredCallShape shape = declaredCallShape(session, name, fn); shape.plain) {
    // Held for the call, as a nested evaluation may remake the record's.
    const std::shared_ptr<const WalkPlan> plan = shape.plan ? fn.walkPlan : nullptr;
    std::shared_ptr<const Env> outside;
    return callPlainFunction(session, fn, shape, evaluationModuleEnv(session, fn.module, outside), args, span);
  }
  NestedEvaluation nested(session, spanOrElse(span, fn.span));
  if (nested.refused()) return failed(*nested.refused());

  TypeSubstitution bindings;
  // All arguments are used for inference before any is checked against its instantiated type
  // below, so that check sees the complete bindings. Parameters without a declared type contribute
  // nothing.
  if (!fn.typeParams.empty()) {
    for (size_t i = 0; i < args.size(); ++i) {
      const TypeRef& declared = i < fn.paramTypes.size() ? fn.paramTypes[i] : kNoType;
      if (declared.empty()) continue;
      if (!inferTypeBindings(session, args[i], declared, fn.typeParams, bindings))
        return failed(diag::kWrongKind,
                      "argument " + std::to_string(i + 1) + " to " + fn.localName + " must be " +
                          expectedWithBindings(declared, bindings) + ", got " + runtimeSourceTypeName(args[i]),
                      spanOrElse(span, fn.params[i].span));
    }
    // Only arguments feed the bindings. A type parameter that appears solely in the return type
    // therefore stays unbound: with two type parameters and one bound, 1 < 2 and the call fails.
    if (bindings.size() < fn.typeParams.size())
      return failed(diag::kWrongKind, fn.localName + " cannot infer all generic type arguments", spanOrElse(span, fn.span));
  }

  const bool update = !session.app.updateName.empty() && name == session.app.updateName;
  // How the body runs: compiled; walked on its plan with its locals in a
  // flat frame; or, for everything else (an intrinsic, a task, a body with
  // views, a body the plan does not take), in an environment.
  const bool compiled = fn.intrinsic.empty() && bytecodeFunctionEligible(session, name, fn);
  std::shared_ptr<const WalkPlan> plan;
  // An async call that is not awaited gets no plan, because its body does not run now; it goes the
  // environment way, which checks the arguments and then makes a task.
  if (!compiled && fn.intrinsic.empty() && !(fn.async && !awaited) && !rendersViews(session, name, fn))
    plan = walkPlanOf(session, fn);
  // Handed to evaluationModuleEnv, whose result is kept by reference, so it is declared out here
  // to outlive the run.
  std::shared_ptr<const Env> outside;
  const std::shared_ptr<const Env>* shared = nullptr;
  std::optional<PlannedCall> planned;
  std::optional<Env> env;
  if (compiled) {
    shared = &evaluationModuleEnv(session, fn.module, outside);
  } else if (plan) {
    planned.emplace(session, *plan, evaluationModuleEnv(session, fn.module, outside), fn.async && awaited, update);
  } else {
    env.emplace(moduleEnv(session, fn.module));
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const TypeRef& declared = i < fn.paramTypes.size() ? fn.paramTypes[i] : kNoType;
    if (!declared.empty()) {
      TypeRef instantiated;
      // Without bindings the declared type is used directly. Otherwise the instantiated copy is:
      // with T bound to Int, a parameter declared T is checked against Int.
      if (!bindings.empty()) instantiated = instantiatedTypeName(declared, bindings);
      const TypeRef& expected = bindings.empty() ? declared : instantiated;
      if (!valueMatchesType(session, args[i], expected))
        return failed(diag::kWrongKind, runtimeArgumentTypeMessage(fn.name, i, expected, args[i]),
                      spanOrElse(span, fn.params[i].span));
    }
    // A compiled body's parameters are plain names: nothing to refuse.
    if (compiled) continue;
    // A plan binds into its own frame, everything else into the environment; exactly one of the
    // two exists at this point.
    if (auto d = planned ? planned->bindParameter(i, args[i]) : bindPattern(args[i], *env, fn.params[i]))
      return failed(std::move(*d));
  }

  TypeRef instantiatedResult;
  if (!bindings.empty()) instantiatedResult = instantiatedTypeName(fn.returnType, bindings);
  const TypeRef& expectedResult = bindings.empty() ? fn.returnType : instantiatedResult;
  EvalResult result;
  if (compiled) {
    result = WithStackReserve([&] { return runBytecodeFromArguments(session, *fn.bytecode, *shared, args); });
  } else if (planned) {
    result = WithStackReserve([&] { return planned->run(); });
  } else {
    if (!fn.intrinsic.empty()) {
      // An intrinsic has no body to walk, so it returns from this block with its result type
      // checked, but without the `?` handling and descriptor erasure that follow for bodies.
      BuiltinOutcome native = builtin(session, fn.intrinsic, args, span, &*env);
      if (!native.handled) return failed(diag::kUnknownName, "host intrinsic is unavailable: " + fn.localName, fn.span);
      if (native.diagnostic) return failed(std::move(*native.diagnostic));
      if (!expectedResult.empty() && !valueMatchesType(session, native.value, expectedResult))
        return failed(diag::kWrongKind, runtimeReturnTypeMessage(fn.name, expectedResult, native.value), fn.span);
      return succeeded(std::move(native.value));
    }
    // Reached only after the arguments passed their checks, so a wrong argument fails where the
    // task is made and not when it is awaited.
    if (fn.async && !awaited)
      return succeeded(makeTask("function", name, std::vector<value::Value>(args.begin(), args.end()), value::Value()));

    // The walked body gets these two flags through hidden environment entries; a planned body
    // received the same two through the PlannedCall constructor.
    env->set(kHiddenAsync, value::Value::boolean(fn.async && awaited));
    env->set(kHiddenUpdate, value::Value::boolean(update));
    result = WithStackReserve([&] { return runBody(session, name, fn, *env); });
  }
  // This must come before the ok() test, so that a `?` exit is settled at this function's
  // boundary. The caught error skips the return type check and the erasure below.
  if (std::optional<value::Value> error = takePropagation(session, result)) {
    if (mayReturnError(fn)) return succeeded(std::move(*error));
    const Span& first = fn.body.empty() ? fn.span : fn.body.front().span;
    return failed(diag::kWrongKind, "? requires the current function to return Result", spanOrElse(span, first));
  }
  if (!result.ok()) return result;
  if (!expectedResult.empty() && !valueMatchesType(session, result.value, expectedResult)) {
    // The body's last statement is blamed for a wrong result, or the function itself when the body
    // is empty.
    const Span& last = fn.body.empty() ? fn.span : fn.body.back().span;
    return failed(diag::kWrongKind, runtimeReturnTypeMessage(fn.name, expectedResult, result.value), last);
  }
  // Erasing follows the check above, which compares the result with the instantiated type.
  if (!fn.typeParams.empty())
    result.value = eraseGenericResultDescriptors(session, result.value, fn.returnType, fn.typeParams);
  return result;
}

namespace {

// Unlike a declared function, a closure has no result type check here, and a `?` exit is passed on
// unsettled for callFunction to turn into a value.
EvalResult closureCall(Session& session, const FunctionValue& f, std::vector<value::Value>& args, const Span& span,
                       bool awaited) {
  if (args.size() != f.params.size())
    return failed(diag::kArity, "fn expects " + std::to_string(f.params.size()) + " arguments, got " +
                               std::to_string(args.size()),
                  f.body.empty() ? span : f.body.front().span);
  // Only the arity has been checked when the task is made; types and patterns are left for the
  // call that runs the body. The task refers to this closure, not to a copy.
  if (f.async && !awaited) {
    value::Value self = value::Value::object(value::Ref<FunctionValue>(const_cast<FunctionValue*>(&f)));
    return succeeded(makeTask("closure", {}, std::move(args), std::move(self)));
  }
  NestedEvaluation nested(session, span);
  if (nested.refused()) return failed(*nested.refused());
  // Parameters are bound in an Env made for this call, starting from the captured one if there is
  // one.
  Env env = f.env ? *f.env : Env();
  env.set(kHiddenAsync, value::Value::boolean(f.async && awaited));
  for (size_t i = 0; i < args.size(); ++i) {
    // Choosing between an element and a temporary yields a temporary copy, whose life the
    // reference extends to the end of the iteration.
    const TypeRef& declared = i < f.paramTypes.size() ? f.paramTypes[i] : TypeRef();
    if (!declared.empty() && !valueMatchesType(session, args[i], declared))
      return failed(diag::kWrongKind,
                    "fn argument " + std::to_string(i + 1) + " must be " + sourceSpelling(declared) + ", got " +
                        runtimeSourceTypeName(args[i]),
                    spanOrElse(span, f.params[i].span));
    if (auto d = bindPattern(args[i], env, f.params[i])) return failed(std::move(*d));
  }
  return WithStackReserve([&] { return walkBlock(session, f.body, env); });
}

// A value that is no function counts as synchronous, which leaves its refusal to callValue. A
// named function is judged by its declaration, and a name without one, such as a builtin's, is
// synchronous too.
bool functionIsAsync(const Session& session, const value::Value& v) {
  const auto* f = dynamic_cast<const FunctionValue*>(v.object());
  if (!f) return false;
  if (f->name.empty()) return f->async;
  auto it = session.functions.find(f->name);
  return it != session.functions.end() && it->second.async;
}

}  // namespace

// Builtins are tried first, under the name exactly as called, so they win over a declaration of
// the same bare name. Then come constructors, protocol methods and declared functions, in that
// order, all by qualified name.
EvalResult dispatchCall(Session& session, std::string_view calledName, std::vector<value::Value> args,
                        const Span& span, bool awaited) {
  BuiltinOutcome b = builtin(session, calledName, args, span, nullptr);
  if (b.handled) {
    EvalResult r{std::move(b.value), std::move(b.diagnostic)};
    // A `?` exit from a builtin becomes an ordinary value here; there is no declared return type
    // to test it against.
    if (std::optional<value::Value> error = takePropagation(session, r)) return succeeded(std::move(*error));
    return r;
  }
  // Declarations are keyed by qualified names, so a bare name that is no
  // builtin is the entry module's.
  std::string name;
  // With entry module "main", "f" becomes "main::f", where the 2 in the reserve covers the "::". A
  // name that already contains "::" is used unchanged.
  if (calledName.find("::") == std::string_view::npos) {
    name.reserve(session.entryModule.size() + 2 + calledName.size());
    name.append(session.entryModule).append("::").append(calledName);
  } else {
    name.assign(calledName);
  }
  if (auto c = session.constructors.find(name); c != session.constructors.end())
    return constructorCall(session, name, c->second, args, span);
  if (auto m = session.protocolMethods.find(name); m != session.protocolMethods.end())
    return protocolCall(session, m->second, args, span);
  if (auto f = session.functions.find(name); f != session.functions.end())
    return callDeclaredFunction(session, name, f->second, args, span, awaited);
  return failed(diag::kUnknownName, "unknown function " + name, spanOrElse(span, session.app.modelSpan));
}

// An empty name marks a closure; any other callee is looked up again by name, with its own
// builtinAt position, when it has one, replacing the caller's span.
EvalResult callFunction(Session& session, const FunctionValue& callee, std::vector<value::Value> args,
                        const Span& span, bool awaited) {
  EvalResult r = callee.name.empty() ? closureCall(session, callee, args, span, awaited)
                                     : dispatchCall(session, callee.name, std::move(args),
                                                    callee.builtinAt ? *callee.builtinAt : span, awaited);
  // This settles the `?` exits that closureCall leaves open, always as a value, since closures
  // have no test like mayReturnError.
  if (std::optional<value::Value> error = takePropagation(session, r)) return succeeded(std::move(*error));
  return r;
}

}  // namespace eval

using namespace eval;

EvalResult callInternal(Session& session, std::string_view name, std::vector<value::Value> args, const Span& span,
                        bool runAsyncNow) {
  TopLevelEvaluation top(session);
  EvalResult r = dispatchCall(session, name, std::move(args), span, runAsyncNow);
  return r;
}

// Never awaits: an async callee returns a task. Use callFunctionValue where the caller has to
// decide that.
EvalResult callValue(Session& session, const value::Value& callee, std::vector<value::Value> args,
                     const Span& span) {
  TopLevelEvaluation top(session);
  const auto* f = dynamic_cast<const FunctionValue*>(callee.object());
  if (!f) return failed(diag::kWrongKind, "expected a function", span);
  return callFunction(session, *f, std::move(args), span, false);
}

EvalResult callFunctionValue(Session& session, const FunctionValue& callee, std::vector<value::Value> args,
                             const Span& span, bool awaited) {
  TopLevelEvaluation top(session);
  return callFunction(session, callee, std::move(args), span, awaited);
}

// Any name other than "reduce" and "filter" runs as map. Async functions are refused up front,
// since callValue would hand back a task for each item. An empty Vector means no calls at all:
// reduce returns its initial value and the others an empty Vector.
EvalResult collectionCall(Session& session, std::string_view name, std::span<const value::Value> args,
                          const Span& span) {
  auto refuse = [&](std::string message) { return failed(diag::kWrongKind, std::move(message), span); };
  if (name == "reduce") {
    if (args.size() != 3) return refuse("reduce expects a function, initial value, and Vector");
    if (functionIsAsync(session, args[0])) return refuse("reduce function must be synchronous");
    const value::List* list = value::asList(args[2]);
    if (!list) return refuse("reduce expects a Vector");
    value::Value accumulator = cloneValue(args[1]);
    for (const value::Value& item : list->items) {
      // The accumulator goes first and the item second, from left to right. Adding over [1, 2]
      // from 10 calls (10, 1), then (11, 2), and returns 13. The first failing call ends the loop.
      EvalResult r = callValue(session, args[0], {accumulator, item}, span);
      if (!r.ok()) return r;
      accumulator = std::move(r.value);
    }
    return succeeded(std::move(accumulator));
  }
  const std::string n(name);
  if (args.size() != 2) return refuse(n + " expects a function and Vector");
  if (functionIsAsync(session, args[0])) return refuse(n + " function must be synchronous");
  const value::List* list = value::asList(args[1]);
  if (!list) return refuse(n + " expects a Vector");
  const bool isFilter = name == "filter";
  std::vector<value::Value> out;
  out.reserve(list->items.size());
  for (const value::Value& item : list->items) {
    EvalResult r = callValue(session, args[0], {item}, span);
    if (!r.ok()) return r;
    if (!isFilter) {
      out.push_back(std::move(r.value));
      continue;
    }
    // There is no notion of truthy values: a result other than a Bool stops the filter, even if
    // earlier items were already kept.
    if (!r.value.isBool()) return refuse("filter function must return Bool");
    // What is kept is a clone of the item, so the result does not hold the source list's own
    // element.
    if (r.value.asBool()) out.push_back(cloneValue(item));
  }
  return succeeded(value::makeList(std::move(out)));
}

}  // namespace tavrine::check
