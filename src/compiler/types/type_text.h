// Type strings and type templates: the compiler's internal notation
// Name<A,B> (module-qualified, no blanks) and the templates that stand for
// types not yet known ("$N", carets for enclosing functions, "Element<T>"),
// with the spelling users read in messages (Name[A, B], no qualifiers).
// Pure functions of their arguments.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/schemas.h"
#include "compiler/value_kind.h"

namespace tavrine::compiler {

// --- Structure ---------------------------------------------------------------
std::optional<std::string> vectorElementTypeName(const std::string& type);
// Whether the type is a Vector of Vectors more than `levels` deep.
bool vectorsNestDeeperThan(const std::string& type, int levels);
std::optional<std::string> dictElementTypeName(const std::string& type);
std::optional<std::string> resultPayloadTypeName(const std::string& type, int index);
std::string compilerNominalBase(const std::string& type);
std::optional<typeBindings> compilerTypeSubstitutions(const std::vector<std::string>& typeParameters,
                                                      const std::string& type);
bool typeReferenceUsesParameters(const std::string& type, const std::vector<std::string>& typeParameters);
bool requiresConcreteVectorElements(const std::string& type);

// --- Templates ---------------------------------------------------------------
std::string substituteTypeTemplate(const std::string& templ, const std::vector<std::string>& argumentTypes);
bool typeTemplateReferencesParameter(const std::string& templ, size_t position);
std::optional<std::string> instantiateTypeTemplate(const std::string& templ,
                                                   const std::vector<std::string>& argumentTypes);
std::optional<std::string> resolveTypeTemplate(const std::string& templ);
std::string shiftTypeTemplateOutward(const std::string& templ);
std::string rebaseCapturedTypeTemplate(const std::string& templ);
std::string specializeOuterTypeTemplateAtDepth(const std::string& templ, const std::vector<std::string>& argumentTypes,
                                               int depth);
callableSignature specializeReturnedCallableAtDepth(const std::vector<std::string>& argumentTypes, int depth,
                                                    const callableSignature& sig);

// --- Compatibility -----------------------------------------------------------
bool compilerTypeAccepts(const std::string& expected, const std::string& actual);
bool variantTypeCompatible(const std::string& actual, const std::string& expected);
bool compilerBranchTypesCompatible(const std::string& a, const std::string& b);
bool compilerStructuralTypesConflict(const std::string& a, const std::string& b);
std::string mergeCompilerRegisterTypes(const std::string& a, const std::string& b);
std::string mergeCompilerTypeTemplates(const std::string& a, const std::string& b);
std::optional<std::string> compilerResultPayloadType(const std::string& structuralType, const std::string& caseName);

// --- Generics ----------------------------------------------------------------
std::optional<std::string> instantiatedCompilerNominal(const std::string& name,
                                                       const std::vector<std::string>& typeParameters,
                                                       const typeBindings& bindings);
std::string eraseRuntimeTypeParameters(const std::string& type, const std::vector<std::string>& typeParameters);

// --- Callable signatures ------------------------------------------------------
std::string contextualCallableResultTemplate(const std::vector<std::string>& argumentTypes, const functionSymbol& sym);
std::string contextualCallableResultType(const std::vector<std::string>& argumentTypes, const functionSymbol& sym);
std::string callableParameterType(size_t index, const functionSymbol& sym);
std::optional<valueKind> callableDynamicParameterKind(const functionSymbol& sym);

// --- What users read ----------------------------------------------------------
std::string sourceTypeName(const std::string& type);
std::string diagnosticType(valueKind kind, const std::string& record, const std::string& variant);
std::string sourceRegisterType(valueKind kind, const std::string& record, const std::string& variant,
                               const std::string& type);

// Fills each "%s" of a message format in turn with the given texts, and
// "%%" with "%"; nothing else is interpreted. Outside text (a callee's
// name, say) that goes into a format before it is filled is first passed
// through `escapeMessageFormat`, so a name holding "%" cannot disturb the
// fill.
std::string fillMessage(std::string_view format, std::initializer_list<std::string_view> values);
std::string escapeMessageFormat(std::string_view text);

}  // namespace tavrine::compiler
