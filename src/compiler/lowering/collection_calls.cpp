// `map`, `filter` and `reduce`. With a known signature of the function
// operand the lowering checks its shape and parameters, brings the vector's
// elements (and reduce's accumulator) into the representation the function
// expects, types the result, and defers to the callers of the enclosing
// function the checks that only its concrete argument types can settle.
#include "compiler/function_builder.h"
#include "compiler/lowering/expression_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

using bytecode::Opcode;
using phase0::Form;

namespace {

// Any or Number when parameter i takes boxed values.
std::optional<valueKind> dynamicParameterKind(const functionSymbol& sym, size_t i) {
  // An index past the last parameter yields nullopt, which also keeps the `at` calls below in
  // range.
  if (i >= sym.parameterCount()) return std::nullopt;
  const valueKind kind = sym.parameter.at(i);
  const std::string type = sym.parameterType.at(i);
  // Either the recorded kind or the type text is enough to mark the parameter as boxed. Any is
  // tested before Number, so a parameter matching both counts as Any.
  if (kind == valueKind::Any || type == "Any") return valueKind::Any;
  if (kind == valueKind::Number || type == "Number") return valueKind::Number;
  return std::nullopt;
}

// Gives the type text that an element type is compared with before boxing. Any kind other than
// Number maps to "Any", so the argument should be a result of dynamicParameterKind.
std::string dynamicKindName(valueKind k) { return k == valueKind::Number ? "Number" : "Any"; }

// The parameter's type, resolved when its template resolves.
std::string resolvedParameterType(size_t i, const functionSymbol& sym) {
  // A template that does not resolve here is returned as it stands, so callers may receive
  // template text instead of a concrete type.
  std::string type = callableParameterType(i, sym);
  if (auto resolved = resolveTypeTemplate(type)) return *resolved;
  return type;
}

// The kind an unboxing for parameter i needs; nullopt for a parameter that
// takes a dynamic value.
std::optional<valueKind> concreteParameterKind(programCompiler& program, size_t i, const functionSymbol& sym) {
  const valueKind kind = program.typeName(resolvedParameterType(i, sym)).kind;
  if (isDynamicKind(kind)) return std::nullopt;
  return kind;
}

// Operands of a collection call: the function and the vector constrained to
// their kinds, the vector unboxed.
struct collectionOperands {
  Reg function;
  // The register that unboxDynamic returned. Code after the check must use it in place of the
  // register the argument was compiled into.
  Reg vector;
};

// The function is constrained first, so when both operands have the wrong kind the error names the
// function. Kind errors point at the whole form, while an unboxing error points at the vector
// argument.
Expected<collectionOperands> functionAndVector(functionBuilder& b, const Form& form, Reg f, Reg v0,
                                               const expression& vectorArg, const std::string& functionMessage,
                                               const std::string& vectorMessage) {
  if (!b.constrainRegisterKind(f, valueKind::Function)) return b.fail(form.span, functionMessage);
  if (!b.constrainRegisterKind(v0, valueKind::Vector)) return b.fail(form.span, vectorMessage);
  auto v = b.unboxDynamic(v0, valueKind::Vector, expressionSpan(vectorArg));
  if (!v) return std::unexpected(v.error());
  return collectionOperands{f, *v};
}

}  // namespace

// FILTER is singled out below; any other opcode is typed like map, with the function's result as
// the element type. If the function's signature is unknown, the signature checks and element
// conversions are skipped and the instruction is still emitted.
Expected<Reg> functionBuilder::compileCollectionTransform(const Form& form, expressions args, Opcode op) {
  const std::string head = headWord(form);
  if (args.size() != 2) return fail(form.span, head + " expects exactly two arguments");
  auto compiled = compileArguments(*this, args);
  if (!compiled) return std::unexpected(compiled.error());
  auto operands = functionAndVector(*this, form, (*compiled)[0], (*compiled)[1], args[1],
                                    head + " first bytecode operand must be a function",
                                    head + " second bytecode operand must be a Vector");
  if (!operands) return std::unexpected(operands.error());
  const Reg f = operands->function;
  Reg v = operands->vector;

  // Held as a copy, so the symbol stays valid whatever the steps below do to registerCallables.
  std::optional<callableSignature> sig;
  if (const callableSignature* known = registerCallables.find(f)) sig = *known;
  std::optional<std::string> element;
  if (auto type = registerTypeName(v)) element = vectorElementTypeName(*type);

  std::string resultType = "Any";
  std::string resultTemplate;
  if (sig) {
    const functionSymbol& sym = sig->symbol;
    if (sym.parameterCount() != 1) return fail(form.span, head + " function must accept one argument");
    if (sym.async) return fail(form.span, head + " function must be synchronous");
    const std::string& vectorTemplate = templateOf(v);
    // The best description of one element: its concrete type, else "Element<T>" when the vector
    // has a template T, else "Any". It is taken before any conversion of the vector, so the checks
    // and result types below see the elements as the source has them.
    const std::string argument = element                    ? *element
                                 : !vectorTemplate.empty() ? "Element<" + vectorTemplate + ">"
                                                           : "Any";
    // A known element type is checked at once, and so is a template that resolves here. A template
    // that does not resolve is deferred, and "Any" on either side of the second branch needs no
    // check.
    if (element) {
      if (!callableParameterAccepts(0, *element, sym)) return fail(form.span, callableArgumentMessage(0, *element, *sig));
    } else if (argument != "Any" && callableParameterType(0, sym) != "Any") {
      if (auto resolved = resolveTypeTemplate(argument)) {
        if (!callableParameterAccepts(0, *resolved, sym))
          return fail(form.span, callableArgumentMessage(0, *resolved, *sig));
      } else {
        // The message is a format whose two %s stand for the expected and the actual type, so the
        // function's name is escaped to keep a percent sign in it from being read as a
        // placeholder.
        deferTypeConstraint(callableParameterType(0, sym), argument,
                            "argument 1 to " + escapeMessageFormat(sig->name) + " must be %s, got %s", form.span);
      }
    }
    if (auto applied = applyCallableConstraints({argument}, sym); !applied) return std::unexpected(applied.error());

    resultTemplate = rebaseCapturedTypeTemplate(contextualCallableResultTemplate({argument}, sym));
    // An unresolved template leaves resultType at "Any" while resultTemplate stays non-empty. The
    // filter check and the output's typing rely on that pair to tell an undecided type from one
    // with no template at all.
    if (!resultTemplate.empty()) resultType = resolveTypeTemplate(resultTemplate).value_or("Any");
    else resultType = contextualCallableResultType({argument}, sym);

    if (op == Opcode::FILTER) {
      // A result type other than "Any" must be accepted as Bool now. "Any" with a template T
      // defers the constraint of T against Bool, and "Any" without a template passes with no
      // compile-time check.
      if (resultType != "Any" && !compilerTypeAccepts("Bool", resultType))
        return fail(form.span, "filter function must return Bool, got " + sourceTypeName(resultType));
      if (resultType == "Any" && !resultTemplate.empty())
        deferTypeConstraint("Bool", resultTemplate, "filter function must return %s, got %s", form.span);
    }
    if (registerMixed.has(v)) {
      if (concreteParameterKind(*program, 0, sym)) {
        const std::string parameter = resolvedParameterType(0, sym);
        auto unboxed = unboxVectorDynamic(v, parameter, form.span);
        if (!unboxed) return unboxed;
        v = *unboxed;
        // v now names the unboxed vector, so element must follow it; the boxing test below would
        // otherwise compare the old element type.
        element = parameter;
      }
    }
    if (element) {
      // Boxing is skipped when the elements already have the wanted form. For an Any parameter,
      // "Any" elements stay as they are, but "Number" elements are boxed because the two names
      // differ.
      if (auto boxing = dynamicParameterKind(sym, 0); boxing && *element != dynamicKindName(*boxing)) {
        auto boxed = boxVectorDynamic(v, *element, *boxing, form.span);
        if (!boxed) return boxed;
        v = *boxed;
      }
    }
  }

  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, valueKind::Vector);
  // filter passes elements through, so its output takes the type and template of v as it is after
  // any conversion above. map is typed by the function: a result of "Bool" gives "Vector<Bool>",
  // while "Any" sets no type but still records a template if there is one.
  if (op == Opcode::FILTER) {
    if (auto type = registerTypeName(v)) setRegisterType(*out, *type);
    rememberRegisterTemplate(*out, templateOf(v));
  } else if (sig) {
    if (resultType != "Any") setRegisterType(*out, "Vector<" + resultType + ">");
    if (!resultTemplate.empty()) rememberRegisterTemplate(*out, "Vector<" + resultTemplate + ">");
  }
  emit(op, *out, f, v, 0, form.span);
  return *out;
}

Expected<Reg> functionBuilder::compileReduce(const Form& form, expressions args) {
  if (args.size() != 3) return fail(form.span, "reduce expects exactly three arguments");
  auto compiled = compileArguments(*this, args);
  if (!compiled) return std::unexpected(compiled.error());
  const Reg initial = (*compiled)[1];
  auto operands = functionAndVector(*this, form, (*compiled)[0], (*compiled)[2], args[2],
                                    "reduce first bytecode operand must be a function",
                                    "reduce third bytecode operand must be a Vector");
  if (!operands) return std::unexpected(operands.error());
  const Reg f = operands->function;
  Reg v = operands->vector;
  // acc may be replaced by an unboxed or boxed register below, while the type checks keep using
  // the type of initial.
  Reg acc = initial;
  const auto initialSpan = expressionSpan(args[1]);

  if (const callableSignature* known = registerCallables.find(f)) {
    const callableSignature sig = *known;
    const functionSymbol& sym = sig.symbol;
    if (sym.parameterCount() != 2) return fail(form.span, "reduce function must accept accumulator and element arguments");
    if (sym.async) return fail(form.span, "reduce function must be synchronous");

    // This string may hold a concrete type or a template, which is why it goes through
    // resolveTypeTemplate before being compared.
    std::string accumulatorType = registerTypeName(initial).value_or(templateOf(initial));
    if (accumulatorType.empty()) accumulatorType = "Any";
    std::optional<std::string> element;
    if (auto type = registerTypeName(v)) element = vectorElementTypeName(*type);
    const std::string elementType = element                  ? *element
                                    : !templateOf(v).empty() ? "Element<" + templateOf(v) + ">"
                                                             : "Any";
    const std::string argumentTypes[2] = {accumulatorType, elementType};
    // Index 0 is the accumulator and index 1 the element; messages count from one, so i = 1
    // reports "argument 2".
    for (size_t i = 0; i < 2; ++i) {
      const std::string& argument = argumentTypes[i];
      if (argument == "Any" || callableParameterType(i, sym) == "Any") continue;
      if (auto resolved = resolveTypeTemplate(argument)) {
        if (!callableParameterAccepts(i, *resolved, sym))
          return fail(form.span, callableArgumentMessage(i, *resolved, sig));
      } else {
        deferTypeConstraint(callableParameterType(i, sym), argument,
                            "argument " + std::to_string(i + 1) + " to " + escapeMessageFormat(sig.name) +
                                " must be %s, got %s",
                            form.span);
      }
    }
    if (auto applied = applyCallableConstraints({accumulatorType, elementType}, sym); !applied)
      return std::unexpected(applied.error());

    // Unlike the vector, which is unboxed just when registerMixed has it, the initial value goes
    // through unboxDynamic whenever the accumulator parameter is concrete.
    if (auto kind = concreteParameterKind(*program, 0, sym)) {
      auto unboxed = unboxDynamic(initial, *kind, initialSpan);
      if (!unboxed) return unboxed;
      acc = *unboxed;
    }
    if (registerMixed.has(v) && concreteParameterKind(*program, 1, sym)) {
      const std::string parameter = resolvedParameterType(1, sym);
      auto unboxed = unboxVectorDynamic(v, parameter, form.span);
      if (!unboxed) return unboxed;
      v = *unboxed;
      element = parameter;
    }

    const std::string resultTemplate = contextualCallableResultTemplate({accumulatorType, elementType}, sym);
    auto resolvedAccumulator = resolveTypeTemplate(accumulatorType);
    auto resolvedResult = resolveTypeTemplate(resultTemplate);
    // What the function returns becomes the accumulator of the next step, so the accumulator's
    // type must accept the result's type, not the other way round.
    if (resultTemplate != "Any" && resolvedAccumulator && resolvedResult &&
        !compilerTypeAccepts(*resolvedAccumulator, *resolvedResult))
      return fail(form.span, "reduce function must return " + sourceTypeName(*resolvedAccumulator) + ", got " +
                                 sourceTypeName(*resolvedResult));
    // One unresolved side is enough to defer: with an accumulator template T that does not resolve
    // and a result of "Number", the constraint of "Number" against T is recorded. "Any" on either
    // side, or an empty result template, records nothing.
    if ((!resolvedAccumulator || !resolvedResult) && accumulatorType != "Any" && !resultTemplate.empty() &&
        resultTemplate != "Any")
      deferTypeConstraint(accumulatorType, resultTemplate, "reduce function must return %s, got %s", form.span);

    if (auto boxing = dynamicParameterKind(sym, 0)) {
      auto boxed = boxDynamic(acc, *boxing, initialSpan);
      if (!boxed) return boxed;
      acc = *boxed;
    }
    // The vector is boxed if its element type is known and differs from the wanted form, whereas
    // the accumulator above is handed to boxDynamic for any dynamic parameter.
    if (auto boxing = dynamicParameterKind(sym, 1); boxing && element && *element != dynamicKindName(*boxing)) {
      auto boxed = boxVectorDynamic(v, *element, *boxing, form.span);
      if (!boxed) return boxed;
      v = *boxed;
    }
  }

  auto out = allocateRegister(form.span);
  if (!out) return out;
  // The result is described by acc after its conversions, not by the function's result type, so it
  // has the same kind, record, variant, type and template as the accumulator passed to REDUCE.
  setKind(*out, kindOf(acc));
  rememberRegisterRecord(*out, recordOf(acc));
  rememberRegisterVariant(*out, variantOf(acc));
  if (auto type = registerTypeName(acc)) setRegisterType(*out, *type);
  rememberRegisterTemplate(*out, templateOf(acc));
  emit(Opcode::REDUCE, *out, f, acc, v, form.span);
  return *out;
}

}  // namespace tavrine::compiler
