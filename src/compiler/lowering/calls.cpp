// Calls: a host task, a function value held in a binding, a declared
// function, a module constant or a protocol method, with arity and
// argument checks, conversions into the callee's representation, one
// argument window and one call instruction.
#include <boost/container/small_vector.hpp>

#include "compiler/function_builder.h"
#include "compiler/lowering/call_typing.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/lowering/name_tables.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"
#include "runtimecontract/natives.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;
using phase0::Form;
using phase0::Span;
using phase0::Term;

// Without generic the names must be equal. With it only the bases are compared, so Box[Int] fits a
// declared Box[T] but not a declared Crate[T].
bool nominalFits(const std::string& actual, const std::string& declared, bool generic) {
  if (actual == declared) return true;
  return generic && compilerNominalBase(actual) == compilerNominalBase(declared);
}

template <class T>
using argList = boost::container::small_vector<T, 8>;

constexpr size_t kMaxDirectArguments = 255;

// Untyped and Any say nothing about the value, so checks guarded by this let them through instead
// of reporting a mismatch.
bool knownKind(valueKind k) { return k != valueKind::Untyped && k != valueKind::Any; }

// Value also covers module constants, because their function is loaded into a register before the
// call.
enum class calleeKind { Declared, Value };

// Copies a call argument into a fresh window register: kind, names, type and
// template go along; signatures and flags do not.
Expected<Reg> copyArgument(functionBuilder& b, Reg source, const Span& span) {
  auto w = b.allocateRegister(span);
  if (!w) return w;
  // The allocated register may have held another value, so its old facts are cleared before the
  // source's are copied in.
  forgetRegisterMetadata(b, *w);
  b.setKind(*w, b.kindOf(source));
  b.rememberRegisterRecord(*w, b.recordOf(source));
  b.rememberRegisterVariant(*w, b.variantOf(source));
  b.rememberRegisterType(*w, b.typeOf(source));
  b.rememberRegisterTemplate(*w, b.templateOf(source));
  b.emit(Opcode::MOVE, *w, source, 0, 0, span);
  return w;
}

}  // namespace

// Finds the callee, compiles and checks the arguments, converts them, lays them out in adjacent
// registers and emits one call. The result's metadata is written before the instruction is chosen,
// because an async call discards it and records a task instead.
Expected<Reg> functionBuilder::compileCall(const Form& form, expressions args, bool tail, const Term& head) {
  const size_t n = args.size();
  if (auto routes = checkLiteralRoutes(head.text, args); !routes) return std::unexpected(routes.error());

  // Host tasks are matched by name before any binding is looked up, so such a name means the host
  // task even where a binding has the same name.
  if (auto count = hostTaskArity(head.text)) {
    if (static_cast<size_t>(*count) != n) return fail(form.span, arityMessage(head.text, *count, n));
    return compileHostTask(form, head.text, args);
  }

  auto bound = resolveLexical(head.BindingRootName(), head.span);
  if (!bound) return std::unexpected(bound.error());
  const functionSymbol* declared = nullptr;
  // Module symbols are consulted only when the head carries no binding of its own.
  if (head.binding() == 0)
    if (auto it = program->symbols.find(head.text); it != program->symbols.end()) declared = &it->second;

  // Protocol methods come last: a local binding or a declared symbol of the same name wins.
  if (!*bound && !declared) {
    if (auto it = program->protocolMethods.find(head.text); it != program->protocolMethods.end())
      return compileProtocolCall(form, args, tail, it->second);
    return fail(head.span, "unknown name " + head.text);
  }

  // Who is called, and how.
  calleeKind shape = calleeKind::Value;
  Reg callee = 0;
  std::optional<callableSignature> signature;
  valueKind resultKind = valueKind::Untyped;
  bool direct = false;
  // At least one of the two is set here, since the block above has returned otherwise, so declared
  // may be dereferenced when there is no binding.
  if (*bound || declared->constant) {
    if (*bound) {
      callee = **bound;
      if (const auto* sig = registerCallables.find(callee)) signature = *sig;
    } else {
      // Loading a constant leaves signature empty, so the arity check below is skipped and the
      // result stays Untyped.
      auto loaded = compileConstantReference(head, false, *declared);
      if (!loaded) return loaded;
      callee = *loaded;
    }
    if (kindOf(callee) != valueKind::Untyped && kindOf(callee) != valueKind::Function)
      return fail(head.span, head.text + " is not a function");
    if (signature) {
      if (signature->symbol.parameterCount() != n)
        return fail(form.span, arityMessage(sourceCallableName(head.text), signature->symbol.parameterCount(), n));
      resultKind = signature->symbol.resultKind;
    }
  } else {
    shape = calleeKind::Declared;
    if (declared->parameterCount() != n)
      return fail(form.span, arityMessage(sourceCallableName(head.text), declared->parameterCount(), n));
    resultKind = declared->resultKind;
    // The direct instructions use their last field for the function's index and carry the argument
    // count in a smaller operand, hence the limit: 255 arguments go direct, 256 go through
    // LOAD_FUNCTION and a register. Async functions also take that way, because MAKE_TASK needs
    // the callee in a register.
    if (!declared->async && n <= kMaxDirectArguments) {
      direct = true;
    } else {
      auto loaded = allocateRegister(head.span);
      if (!loaded) return loaded;
      setKind(*loaded, valueKind::Function);
      emit(Opcode::LOAD_FUNCTION, *loaded, 0, 0, static_cast<int32_t>(declared->index), head.span);
      callee = *loaded;
    }
  }
  const functionSymbol* calleeSymbol = shape == calleeKind::Declared ? declared
                                       : signature                   ? &signature->symbol
                                                                     : nullptr;

  // Arguments, each checked against a declared function's parameter as
  // soon as it is compiled.
  argList<Reg> registers;
  argList<valueKind> kinds;
  for (size_t j = 0; j < n; ++j) {
    // Read before the argument is compiled, because compiling it moves nextRegister.
    // settleTemporary may answer with a different register, so only its result is used from here
    // on.
    const int mark = nextRegister;
    auto r = compileExpressionTail(args[j].term, args[j].form, false);
    if (!r) return r;
    r = settleTemporary(mark, *r, expressionSpan(args[j]));
    registers.push_back(*r);
    kinds.push_back(kindOf(*r));
    // Function values are checked after the loop, by checkFunctionValueArguments, which works on
    // the whole list of registers.
    if (shape != calleeKind::Declared) continue;
    const valueKind P = declared->parameter[j];
    const std::string PR = declared->parameterRecord.at(j);
    const std::string PV = declared->parameterVariant.at(j);
    const std::string PT = declared->parameterType.at(j);
    const bool generic = !PT.empty() && typeReferenceUsesParameters(PT, declared->typeParams);
    valueKind K = kindOf(*r);
    // An untyped argument adopts the parameter's kind: passed to an Int parameter it becomes Int,
    // and the checks below then see Int. The kinds list was filled before this step and keeps
    // Untyped.
    if (K == valueKind::Untyped && concreteInferredKind(P)) {
      setKind(*r, P);
      rememberRegisterRecord(*r, PR);
      rememberRegisterVariant(*r, PV);
      // A generic type text names the callee's own type parameters, which mean nothing in the
      // caller, so it is not stored on the register.
      if (!generic) rememberRegisterType(*r, PT);
      K = P;
    }
    bool fits = true;
    // A generic parameter's own kind (the Dict of `Dict[T]`) is checked here,
    // in argument order, like any other; its type arguments are inferred below.
    if (knownKind(K) && knownKind(P) && !compatible(K, P)) fits = false;
    // A parameter of a generic record or variant (`Box[T]`) takes every
    // instance of it here; the generic inference below checks the arguments.
    if (fits && knownKind(K) && !PR.empty() && !nominalFits(recordOf(*r), PR, generic)) fits = false;
    if (fits && knownKind(K) && !PV.empty() && !nominalFits(variantOf(*r), PV, generic) &&
        !variantTypeCompatible(variantOf(*r), PV))
      fits = false;
    // Full type texts are compared only for concrete, non-generic parameters and only when the
    // register has a type name; an argument without one passes here.
    if (fits && !generic && !PT.empty() && program->concreteTypeReference(PT))
      if (auto actual = registerTypeName(*r); actual && !compilerTypeAccepts(PT, *actual)) fits = false;
    if (!fits) return failWith(argumentTypeProblem(args[j].term, args[j].form, j, head.text, *r, *declared));
  }

  std::vector<std::string> types;
  types.reserve(n);
  // In order of preference: a type name free of this function's own type parameters, the
  // register's template, that same name after all, and Any when nothing is known. Exactly one
  // entry is pushed per argument, so positions in types match args.
  for (Reg r : registers) {
    auto name = registerTypeName(r);
    if (name && !typeReferenceUsesParameters(*name, typeParams)) types.push_back(*name);
    else if (!templateOf(r).empty()) types.push_back(templateOf(r));
    else if (name) types.push_back(*name);
    else types.push_back("Any");
  }

  // Calls a function makes to itself are not observed.
  if (program->collectCallTypes && shape == calleeKind::Declared && head.text != selfName)
    program->observeCallTypes(head.text, std::span<const valueKind>(kinds.data(), kinds.size()), types);

  // Signature typing.
  std::optional<std::string> inferred;
  if (shape == calleeKind::Declared && !declared->typeParams.empty()) {
    auto result = inferGenericCall(*this, form, head.text, args, *declared, types);
    if (!result) return std::unexpected(result.error());
    inferred = *result;
  }
  auto helperType = standardResultHelperType(head.text, args, std::span<const Reg>(registers.data(), n), types);
  if (!helperType) return std::unexpected(helperType.error());
  if (shape == calleeKind::Declared && !declared->typeConstraints.empty())
    if (auto applied = applyCallableConstraints(types, *declared); !applied) return std::unexpected(applied.error());
  // This may refine types and the argument registers, so it has to run before the conversions and
  // before the result's templates are derived from types.
  if (signature) {
    auto checked = checkFunctionValueArguments(*this, args, std::span<const Reg>(registers.data(), n), types, *signature);
    if (!checked) return std::unexpected(checked.error());
  }

  bool intrinsicInt = false;
  // For such a native the result is Int when all arguments are Int; a single Float leaves the
  // declared result kind in place.
  if (shape == calleeKind::Declared && runtimecontract::KeepsInts(declared->intrinsic, n)) {
    intrinsicInt = std::all_of(registers.begin(), registers.end(), [&](Reg r) { return kindOf(r) == valueKind::Int; });
    if (intrinsicInt) resultKind = valueKind::Int;
  }

  // A native of numbers given numbers alone cannot fail its parameters'
  // checks, so it needs no frame of its own (below).
  const bool numbersOnly = std::all_of(registers.begin(), registers.end(), [&](Reg r) {
    return kindOf(r) == valueKind::Int || kindOf(r) == valueKind::Float;
  });

  // Each argument in the representation its parameter expects.
  for (size_t j = 0; j < n; ++j) {
    // A concrete parameter gets the plain value and a dynamic one gets a boxed value. With no
    // known signature the kind is Untyped, which is boxed as Any.
    const valueKind wanted = calleeSymbol ? calleeSymbol->parameter.at(j) : valueKind::Untyped;
    const Span span = expressionSpan(args[j]);
    Expected<Reg> converted = registers[j];
    if (concreteInferredKind(wanted))
      converted = unboxDynamic(registers[j], wanted, span);
    else if (isDynamicKind(wanted))
      converted = boxDynamic(registers[j], wanted == valueKind::Untyped ? valueKind::Any : wanted, span);
    if (!converted) return converted;
    registers[j] = *converted;
  }

  Reg window = 0;
  // The instruction names only the window's first register and the count, so the arguments must be
  // adjacent. A direct call with arguments in registers 4, 5 and 6 uses them in place; 4 and 6 are
  // copied, as are the arguments of every call that is not direct.
  bool consecutive = direct;
  for (size_t j = 1; consecutive && j < n; ++j) consecutive = registers[j] == registers[0] + j;
  if (n > 0 && consecutive) {
    window = registers[0];
  } else {
    // Nothing else may allocate a register inside this loop, or the copies would no longer be
    // adjacent.
    for (size_t j = 0; j < n; ++j) {
      auto w = copyArgument(*this, registers[j], form.span);
      if (!w) return w;
      if (j == 0) window = *w;
    }
  }

  const bool isAsync = calleeSymbol && calleeSymbol->async;
  auto result = allocateRegister(form.span);
  if (!result) return result;
  const Reg res = *result;
  forgetRegisterMetadata(*this, res);
  setKind(res, resultKind);
  // An Any or Number result arrives boxed and is marked so. An async call is left out because its
  // register holds a task.
  if ((resultKind == valueKind::Any || resultKind == valueKind::Number) && !isAsync) registerDynamic.set(res, true);
  if (signature) {
    const functionSymbol& S = signature->symbol;
    rememberRegisterRecord(res, S.resultRecord);
    rememberRegisterVariant(res, S.resultVariant);
    rememberRegisterType(res, S.resultType);
    rememberRegisterTemplate(res, contextualCallableResultTemplate(types, S));
    if (S.resultCallable) setRegisterCallable(res, specializeReturnedCallableAtDepth(types, 1, *S.resultCallable));
  }
  if (shape == calleeKind::Declared) {
    rememberRegisterRecord(res, declared->resultRecord);
    rememberRegisterVariant(res, declared->resultVariant);
    // When the result was narrowed to Int above, a declared Number type text would contradict it,
    // so it is not stored.
    if (resultKind == declared->resultKind) rememberRegisterType(res, declared->resultType);
  }
  if (!helperType->empty()) {
    setRegisterType(res, *helperType);
    rememberRegisterTemplate(res, *helperType);
  }
  if (shape == calleeKind::Declared) {
    // For an Any or Number result the inferred type waits until after the call, where the value
    // may first be unboxed.
    if (inferred && declared->resultKind != valueKind::Any && declared->resultKind != valueKind::Number)
      setRegisterType(res, *inferred);
    if (declared->resultCallable)
      setRegisterCallable(res, specializeReturnedCallableAtDepth(types, 1, *declared->resultCallable));
    if (!declared->async && !declared->resultTemplate.empty())
      rememberRegisterTemplate(res, contextualCallableResultTemplate(types, *declared));
  }

  if (isAsync) {
    // Drops what was just recorded about the result: the register holds the task, and the eventual
    // value's type lives in the symbol attached to it.
    forgetRegisterMetadata(*this, res);
    setKind(res, valueKind::Task);
    if (shape == calleeKind::Declared)
      setRegisterTask(res, inferred ? genericTaskSymbol(*program, *declared, *inferred) : *declared);
    else
      setRegisterTask(res, signature->symbol);
    emit(Opcode::MAKE_TASK, res, callee, window, static_cast<int32_t>(n), form.span);
    return res;
  }

  // A testing assertion reports its failure at its caller's call, so it
  // needs a caller frame: it is never the callee of a tail call.
  if (calleeSymbol && calleeSymbol->intrinsic.starts_with("testing.")) tail = false;
  if (direct && !tail && numbersOnly && shape == calleeKind::Declared && declared->intrinsic.starts_with("math.")) {
    // A native of numbers is the whole of its declared function: called
    // where the call stands, with the same arguments, result and failure
    // (which the machine reports at the call of a standard module's
    // function anyway).
    const int32_t name = addConstant(bytecode::Constant::string(declared->intrinsic));
    emit(Opcode::INTRINSIC, res, window, static_cast<int>(n), name, form.span);
  } else if (direct) {
    if (tail) emit(Opcode::TAIL_CALL_DIRECT, window, static_cast<int>(n), 0, static_cast<int32_t>(declared->index), form.span);
    else emit(Opcode::CALL_DIRECT, res, window, static_cast<int>(n), static_cast<int32_t>(declared->index), form.span);
  } else if (tail && calleeSymbol) {
    emit(Opcode::TAIL_CALL, callee, window, 0, static_cast<int32_t>(n), form.span);
  } else {
    emit(Opcode::CALL, res, callee, window, static_cast<int32_t>(n), form.span);
  }

  if (inferred) {
    typeKind k = program->typeName(*inferred);
    // The callee hands back a boxed value although the caller now knows its type. With a declared
    // Any and an inferred Int, the result is unboxed to Int, and the register returned is the
    // unboxed one, not res.
    if ((declared->resultKind == valueKind::Any || declared->resultKind == valueKind::Number) &&
        concreteInferredKind(k.kind)) {
      auto unboxed = unboxDynamic(res, k.kind, form.span);
      if (!unboxed) return unboxed;
      setRegisterType(*unboxed, *inferred);
      return *unboxed;
    }
    setRegisterType(res, *inferred);
  }
  return res;
}

}  // namespace tavrine::compiler
