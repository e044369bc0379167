// What the signature of a function value says at a call: the result type,
// the parameter types and the verdict of its deferred type constraints.
#include "compiler/program_compiler.h"
#include "compiler/types/type_split.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

// An empty text means nothing is known, and Any means the type is known only at run time; neither
// can fill a place in a result template.
bool unknownArgument(const std::string& type) { return type.empty() || type == "Any"; }

// The instantiated text, also when it is not concrete: the substituted
// template then stands as it is.
std::pair<std::string, bool> instantiated(const std::string& templ, const std::vector<std::string>& arguments) {
  // The flag tells the caller whether the text is a finished type that can be compared, or still
  // holds unresolved parts.
  if (auto concrete = instantiateTypeTemplate(templ, arguments)) return {std::move(*concrete), true};
  return {substituteTypeTemplate(templ, arguments), false};
}

// Number counts as concrete here, which is why callableParameterAccepts needs its own exception
// for Int and Float.
bool concreteKind(valueKind k) { return k != valueKind::Untyped && k != valueKind::Any; }

// The type string a kind stands for. A record or variant keeps its
// qualified name: the text is compared with other type strings before any
// message shows it.
std::string kindTypeText(valueKind kind, const std::string& record, const std::string& variant) {
  if (kind == valueKind::Record && !record.empty()) return record;
  if (kind == valueKind::Variant && !variant.empty()) return variant;
  return diagnosticType(kind, record, variant);
}

}  // namespace

// Uses the most exact source the symbol has: the result template, then a parameter returned as it
// is, then the declared result type, then the bare kind. The text may still hold template parts;
// contextualCallableResultType is the one that resolves them.
std::string contextualCallableResultTemplate(const std::vector<std::string>& argumentTypes, const functionSymbol& sym) {
  if (!sym.resultTemplate.empty()) {
    for (size_t i = 0; i < argumentTypes.size(); ++i) {
      // Only arguments the template refers to matter. An unknown one among them gives an empty
      // result instead of a type with a hole in it.
      if (unknownArgument(argumentTypes[i]) && typeTemplateReferencesParameter(sym.resultTemplate, i)) return {};
    }
    return instantiated(sym.resultTemplate, argumentTypes).first;
  }
  // A function that hands back a parameter has the type of that argument at this call. With
  // arguments `String` and `Int` and resultParameter 1, the result is `Int`, whatever the symbol
  // declares.
  if (sym.resultFromParam && sym.resultParameter >= 0 &&
      static_cast<size_t>(sym.resultParameter) < argumentTypes.size() &&
      !argumentTypes[static_cast<size_t>(sym.resultParameter)].empty())
    return argumentTypes[static_cast<size_t>(sym.resultParameter)];
  if (!sym.resultType.empty()) return sym.resultType;
  return kindTypeText(sym.resultKind, sym.resultRecord, sym.resultVariant);
}

std::string contextualCallableResultType(const std::vector<std::string>& argumentTypes, const functionSymbol& sym) {
  if (auto resolved = resolveTypeTemplate(contextualCallableResultTemplate(argumentTypes, sym))) return *resolved;
  // Reached when the template does not resolve to a concrete type; the declared result, or else
  // the kind, is then the best that can be said.
  if (!sym.resultType.empty()) return sym.resultType;
  return kindTypeText(sym.resultKind, sym.resultRecord, sym.resultVariant);
}

// The declared text wins over the kind. An index past the last parameter gives Any, which also
// keeps the read of `parameter[index]` in range.
std::string callableParameterType(size_t index, const functionSymbol& sym) {
  std::string declared = sym.parameterType.at(index);
  if (!declared.empty()) return declared;
  if (index >= sym.parameterCount()) return "Any";
  return kindTypeText(sym.parameter[index], sym.parameterRecord.at(index), sym.parameterVariant.at(index));
}

// Looks at the first parameter only. Any is tested before Number, so a parameter of kind Number
// with the type text Any counts as Any.
std::optional<valueKind> callableDynamicParameterKind(const functionSymbol& sym) {
  if (sym.parameterCount() == 0) return std::nullopt;
  valueKind k = sym.parameter[0];
  std::string type = sym.parameterType.at(0);
  if (k == valueKind::Any || type == "Any") return valueKind::Any;
  if (k == valueKind::Number || type == "Number") return valueKind::Number;
  return std::nullopt;
}

// Takes a snapshot of the register tables as a signature. The tables change as building goes on,
// so it must be taken while the registers still describe the parameters and the result.
functionSymbol functionBuilder::callableSymbol(std::span<const Reg> parameters, Reg result) const {
  functionSymbol sym;
  std::vector<valueKind> kinds;
  std::vector<std::string> records, variants, types;
  for (size_t i = 0; i < parameters.size(); ++i) {
    Reg p = parameters[i];
    kinds.push_back(kindOf(p));
    records.push_back(recordOf(p));
    variants.push_back(variantOf(p));
    types.push_back(registerTypeName(p).value_or(std::string()));
    // The same register in both roles means the parameter is returned untouched, which lets a call
    // give the result its argument's type. If a register is listed twice, the last position is
    // kept.
    if (p == result) {
      sym.resultFromParam = true;
      sym.resultParameter = static_cast<int>(i);
    }
  }
  sym.parameter = std::move(kinds);
  sym.parameterRecord = std::move(records);
  sym.parameterVariant = std::move(variants);
  sym.parameterType = std::move(types);
  sym.resultKind = kindOf(result);
  sym.resultRecord = recordOf(result);
  sym.resultVariant = variantOf(result);
  sym.resultType = registerTypeName(result).value_or(std::string());
  sym.resultTemplate = templateOf(result);
  // Constraints this body could not decide travel with the signature, and applyCallableConstraints
  // tests them where the argument types are known.
  sym.typeConstraints = typeConstraints;
  // The callable signatures are copied to the heap, so the symbol does not depend on the builder's
  // tables.
  if (const auto* c = registerCallables.find(result)) sym.resultCallable = std::make_shared<const callableSignature>(*c);
  if (const auto* c = registerElementCallables.find(result))
    sym.resultElementCallable = std::make_shared<const callableSignature>(*c);
  return sym;
}

// Applies the type text, the kind, the record name and the variant in turn. Each test is skipped
// when the parameter says nothing on that point, so a loosely described parameter accepts more.
bool functionBuilder::callableParameterAccepts(size_t index, const std::string& type, const functionSymbol& sym) const {
  if (index >= sym.parameterCount()) return false;
  std::string declared = callableParameterType(index, sym);
  if (declared != "Any" && !compilerTypeAccepts(declared, type)) return false;
  typeKind given = program->typeName(type);
  valueKind wanted = sym.parameter[index];
  // The exception works one way: a Number parameter takes an Int or a Float, but an Int parameter
  // refuses a Number. Kinds that are Untyped or Any on either side are not judged here.
  if (concreteKind(given.kind) && concreteKind(wanted) && given.kind != wanted &&
      !(wanted == valueKind::Number && (given.kind == valueKind::Int || given.kind == valueKind::Float)))
    return false;
  std::string record = sym.parameterRecord.at(index);
  if (!record.empty() && record != given.record) return false;
  std::string variant = sym.parameterVariant.at(index);
  if (!variant.empty()) return variantTypeCompatible(given.variant, variant);
  return true;
}

std::string functionBuilder::callableArgumentMessage(size_t index, const std::string& type,
                                                     const callableSignature& sig) const {
  // Parameters are indexed from 0 but counted from 1 in the message, so index 0 reads as argument
  // 1.
  return fillMessage("argument %s to %s must be %s, got %s",
                     {std::to_string(index + 1), sig.name, sourceTypeName(callableParameterType(index, sig.symbol)),
                      sourceTypeName(type)});
}

void functionBuilder::addTypeConstraint(const std::string& expected, const std::string& actual,
                                        const std::string& format, const phase0::Span& span) {
  // The path and span of the place where the constraint arose are stored with it, because it may
  // fail much later, at a call in another place. Equal constraints are kept once.
  typeTemplateConstraint c{expected, actual, format, sourcePath, span};
  for (const auto& known : typeConstraints)
    if (known == c) return;
  typeConstraints.push_back(std::move(c));
}

void functionBuilder::deferTypeConstraint(const std::string& expected, const std::string& actual,
                                          const std::string& format, const phase0::Span& span) {
  addTypeConstraint(expected, actual, format, span);
}

// Each constraint of the called function ends in one of three ways: skipped, decided now, or
// passed on to this builder. The first one that fails ends the call with an error.
Expected<void> functionBuilder::applyCallableConstraints(const std::vector<std::string>& argumentTypes,
                                                         const functionSymbol& sym) {
  for (const auto& c : sym.typeConstraints) {
    bool skipped = false;
    for (size_t i = 0; i < argumentTypes.size() && !skipped; ++i) {
      // An argument of type Any leaves nothing to compare at compile time, so a constraint that
      // refers to it on either side is dropped for this call.
      skipped = argumentTypes[i] == "Any" &&
                (typeTemplateReferencesParameter(c.expected, i) || typeTemplateReferencesParameter(c.actual, i));
    }
    if (skipped) continue;
    auto [expected, expectedConcrete] = instantiated(c.expected, argumentTypes);
    auto [actual, actualConcrete] = instantiated(c.actual, argumentTypes);
    if (expectedConcrete && actualConcrete) {
      if (!compilerTypeAccepts(expected, actual)) {
        // The error points to where the constraint was recorded, not to the call that supplied the
        // argument types.
        return std::unexpected<Failure>(
            sourceError(c.path, c.span, fillMessage(c.message, {sourceTypeName(expected), sourceTypeName(actual)})));
      }
      continue;
    }
    // One side still depends on parameters of the function being built. The constraint is kept
    // here in its partly substituted form, and callableSymbol hands it to that function's own
    // callers.
    typeTemplateConstraint deferred = c;
    deferred.expected = std::move(expected);
    deferred.actual = std::move(actual);
    bool known = false;
    for (const auto& k : typeConstraints) known = known || k == deferred;
    if (!known) typeConstraints.push_back(std::move(deferred));
  }
  return {};
}

}  // namespace tavrine::compiler
