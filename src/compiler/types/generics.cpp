// Type arguments of generic records, variants and functions, inferred from
// the types of the values given to them.
#include <algorithm>
#include <map>

#include "compiler/program_compiler.h"
#include "compiler/types/type_split.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/type_reference.h"

namespace tavrine::compiler {

namespace {

bool isParameter(const std::string& name, const std::vector<std::string>& typeParameters) {
  return std::find(typeParameters.begin(), typeParameters.end(), name) != typeParameters.end();
}

// A bare type-parameter name: no arguments, base one of the parameters.
bool bareParameter(const compilerTypeReference& ref, const std::vector<std::string>& typeParameters) {
  return ref.ok && ref.arguments.empty() && isParameter(ref.base, typeParameters);
}

}  // namespace

// Joins the bound arguments with a comma and no space: `Pair` with A bound to Int and B to String
// gives `Pair<Int,String>`. One unbound parameter makes the whole result empty, so no partly
// filled name gets out.
std::optional<std::string> instantiatedCompilerNominal(const std::string& name,
                                                       const std::vector<std::string>& typeParameters,
                                                       const typeBindings& bindings) {
  if (typeParameters.empty()) return name;
  std::string out = name + "<";
  for (size_t i = 0; i < typeParameters.size(); ++i) {
    auto it = bindings.find(typeParameters[i]);
    if (it == bindings.end()) return std::nullopt;
    if (i) out += ',';
    out += it->second;
  }
  out += '>';
  return out;
}

// Puts Any in place of each type parameter, so with parameter T the text `Vector<T>` becomes
// `Vector<Any>`. A type that uses none of the parameters is returned unchanged.
std::string eraseRuntimeTypeParameters(const std::string& type, const std::vector<std::string>& typeParameters) {
  if (typeParameters.empty() || !typeReferenceUsesParameters(type, typeParameters)) return type;
  std::map<std::string, std::string, std::less<>> erased;
  for (const auto& p : typeParameters) erased[p] = "Any";
  phase0::TypeNameParts out = phase0::SubstituteTypeReference(phase0::TypeNameParts{type}, erased);
  return out.empty() ? type : out.front();
}

// Walks the declared and the actual type side by side and binds parameters as it meets them.
// Bindings made before a mismatch are not undone, so after a false result the caller must not rely
// on them.
bool programCompiler::inferCompilerTypeReference(const std::string& parameterType, const std::string& argumentType,
                                                 const std::vector<std::string>& typeParameters,
                                                 typeBindings& bindings) {
  compilerTypeReference declared = typeReferenceParts(parameterType);
  compilerTypeReference actual = typeReferenceParts(argumentType);
  if (!declared.ok || !actual.ok) return false;
  // Any fits each declared type but tells nothing about its parameters, so those still unbound
  // become Any.
  if (argumentType == "Any") {
    bindCompilerTypeParameters(parameterType, typeParameters, bindings);
    return true;
  }
  if (bareParameter(declared, typeParameters)) {
    auto it = bindings.find(declared.base);
    if (it == bindings.end()) {
      bindings.emplace(declared.base, argumentType);
      return true;
    }
    const std::string& bound = it->second;
    // A later use must agree with the first binding. Acceptance is asked in both directions, so a
    // type that is merely wider or narrower than the bound one is refused whichever came first; a
    // binding of Any takes everything.
    return bound == "Any" || (compilerTypeAccepts(bound, argumentType) && compilerTypeAccepts(argumentType, bound));
  }
  // Tested before the base names are compared, because Int and Float would otherwise fail against
  // Number.
  if (declared.base == "Number" && (actual.base == "Int" || actual.base == "Float" || actual.base == "Number"))
    return true;
  if (declared.base != actual.base) return false;
  if (declared.arguments.size() == actual.arguments.size()) {
    // Declared `Vector<T>` against `Vector<Int>` comes back in here with `T` and `Int`, which
    // binds T to Int.
    for (size_t i = 0; i < declared.arguments.size(); ++i) {
      if (!inferCompilerTypeReference(declared.arguments[i], actual.arguments[i], typeParameters, bindings))
        return false;
    }
    return true;
  }
  // A container whose actual type names no arguments still fits. For `Vector<T>` against a bare
  // `Vector`, T is bound to Any unless it already has a type.
  if (!declared.arguments.empty() && actual.arguments.empty() &&
      (declared.base == "Vector" || declared.base == "Dict" || declared.base == "Result")) {
    for (const auto& argument : declared.arguments) bindCompilerTypeParameters(argument, typeParameters, bindings);
    return true;
  }
  return false;
}

void programCompiler::bindCompilerTypeParameters(const std::string& type,
                                                 const std::vector<std::string>& typeParameters,
                                                 typeBindings& bindings) {
  compilerTypeReference ref = typeReferenceParts(type);
  if (!ref.ok) return;
  if (bareParameter(ref, typeParameters)) {
    // emplace leaves an existing binding alone, so Any never replaces a type that another argument
    // has already fixed.
    bindings.emplace(ref.base, "Any");
    return;
  }
  for (const auto& argument : ref.arguments) bindCompilerTypeParameters(argument, typeParameters, bindings);
}

// Works from the register's tables, where inferCompilerTypeReference works from type texts, and it
// fails when the type of a value it needs is unknown. As there, bindings made before a failure
// stay.
bool functionBuilder::inferGenericBinding(const std::string& declared, const std::vector<std::string>& typeParameters,
                                          Reg value, typeBindings& bindings) const {
  if (typeParameters.empty()) return true;
  compilerTypeReference ref = program->typeReferenceParts(declared);
  if (!ref.ok) return false;
  std::optional<std::string> actual = registerTypeName(value);
  if (bareParameter(ref, typeParameters)) {
    // An empty `[]` or Dict shows no element type: it fits any reading of
    // the parameter as a Vector or a Dict, and another value may say more.
    if (!actual && (kindOf(value) == valueKind::Vector || kindOf(value) == valueKind::Dict))
      actual = kindOf(value) == valueKind::Vector ? "Vector" : "Dict";
    if (!actual) return false;
    auto it = bindings.find(ref.base);
    if (it == bindings.end()) {
      bindings.emplace(ref.base, *actual);
      return true;
    }
    if (it->second == *actual) return true;
    if (!compilerBranchTypesCompatible(it->second, *actual)) return false;
    // The reading that knows the element type is kept.
    if (it->second.find('<') == std::string::npos && actual->find('<') != std::string::npos) it->second = *actual;
    return true;
  }
  // A declared type without arguments has nothing to infer. True here does not mean that the value
  // fits the type; that is not tested.
  if (ref.arguments.empty()) return true;
  if (!actual) return false;
  compilerTypeReference got = program->typeReferenceParts(*actual);
  if (!got.ok || got.base != ref.base || got.arguments.size() != ref.arguments.size()) return false;
  for (size_t i = 0; i < ref.arguments.size(); ++i) {
    const std::string& want = ref.arguments[i];
    const std::string& have = got.arguments[i];
    // Arguments are matched one level deep: a parameter standing alone is bound, and anything else
    // must be the same text on both sides.
    if (isParameter(want, typeParameters)) {
      auto it = bindings.find(want);
      if (it != bindings.end() && it->second != have) return false;
      // Either adds the binding or finds the equal one already there, since a different one has
      // returned just above.
      bindings.emplace(want, have);
    } else if (want != have) {
      return false;
    }
  }
  return true;
}

}  // namespace tavrine::compiler
