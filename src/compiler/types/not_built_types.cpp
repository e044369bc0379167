// Placeholders for the type services until they are built; each definition
// moves out of this file as its real one lands.
#include "compiler/function_builder.h"
#include "compiler/not_built.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

bool functionBuilder::constrainRegisterKind(Reg, valueKind) { return true; }
Expected<Reg> functionBuilder::boxDynamic(Reg r, valueKind, const phase0::Span&) { return r; }
Expected<Reg> functionBuilder::unboxDynamic(Reg r, valueKind, const phase0::Span&) { return r; }
Expected<Reg> functionBuilder::boxVectorDynamic(Reg, const std::string&, valueKind, const phase0::Span&) {
  return notBuilt("boxVectorDynamic");
}
Expected<Reg> functionBuilder::unboxVectorDynamic(Reg, const std::string&, const phase0::Span&) {
  return notBuilt("unboxVectorDynamic");
}
std::optional<int32_t> functionBuilder::dynamicVectorDescriptor(const std::string&) const { return std::nullopt; }
void functionBuilder::setRegisterType(Reg, const std::string&) {}
std::optional<std::string> functionBuilder::registerTypeName(Reg) const { return std::nullopt; }
std::string functionBuilder::runtimeTypeName(Reg) const { return "Any"; }
std::string functionBuilder::registerSourceType(Reg) const { return "Any"; }
std::string functionBuilder::registerStructuralType(Reg) const { return {}; }
bool functionBuilder::registerValuesCompatible(Reg, Reg) const { return true; }
bool functionBuilder::registerTypesCompatible(valueKind, const std::string&, const std::string&, const std::string&,
                                              Reg) const {
  return true;
}
functionSymbol functionBuilder::callableSymbol(std::span<const Reg>, Reg) const { return {}; }
std::string functionBuilder::sourceCallableName(const std::string& qualified) const { return qualified; }
bool functionBuilder::inferGenericBinding(const std::string&, const std::vector<std::string>&, Reg,
                                          typeBindings&) const {
  return true;
}
bool functionBuilder::callableParameterAccepts(size_t, const std::string&, const functionSymbol&) const { return true; }
void functionBuilder::addTypeConstraint(const std::string&, const std::string&, const std::string&,
                                        const phase0::Span&) {}
void functionBuilder::deferTypeConstraint(const std::string&, const std::string&, const std::string&,
                                          const phase0::Span&) {}
Expected<void> functionBuilder::applyCallableConstraints(const std::vector<std::string>&, const functionSymbol&) {
  return {};
}
Expected<std::string> functionBuilder::standardResultHelperType(const std::string&, expressions, std::span<const Reg>,
                                                                const std::vector<std::string>&) {
  return std::string();
}
Failure functionBuilder::valueTypeProblem(const phase0::Span& span, const std::string& words, const std::string&,
                                          Reg) const {
  return problem(span, words + " has the wrong type");
}
Failure functionBuilder::fieldTypeProblem(const phase0::Form& entry, const std::string& fieldName, const std::string&,
                                          Reg) const {
  return problem(entry.span, fieldName + " has the wrong type");
}
Failure functionBuilder::argumentTypeProblem(const phase0::Term* term, const phase0::Form* form, size_t, const std::string& callee,
                                             Reg, const functionSymbol&) const {
  return problem(term ? term->span : form ? form->span : phase0::Span{}, "wrong argument to " + callee);
}
std::string functionBuilder::callableArgumentMessage(size_t, const std::string&, const callableSignature& sig) const {
  return "wrong argument to " + sig.name;
}
std::string functionBuilder::returnTypeMismatch(const std::string& name, Reg, const functionSymbol&) const {
  return name + " returns the wrong type";
}

typeKind programCompiler::typeName(const std::vector<std::string>&) { return {}; }
typeKind programCompiler::typeNameInScope(const std::vector<std::string>&, const std::vector<std::string>&) { return {}; }
typeKind programCompiler::annotation(const phase0::Term&) { return {}; }
typeKind programCompiler::returnAnnotationInScope(std::span<const phase0::Term>, const std::vector<std::string>&) {
  return {};
}
const compilerTypeReference& programCompiler::typeReferenceParts(const std::string& text) { return typeReferences[text]; }
std::optional<compilerTypeReference> programCompiler::typeReferencePartsSlice(const std::vector<std::string>&) {
  return std::nullopt;
}
bool programCompiler::inferCompilerTypeReference(const std::string&, const std::string&,
                                                 const std::vector<std::string>&, typeBindings&) {
  return true;
}
void programCompiler::bindCompilerTypeParameters(const std::string&, const std::vector<std::string>&, typeBindings&) {}
void programCompiler::observeCallTypes(const std::string&, std::span<const valueKind>, std::span<const std::string>) {}
Expected<bytecode::Module> programCompiler::compile(const FormList&) { return notBuilt("program assembly"); }

std::optional<std::string> vectorElementTypeName(const std::string&) { return std::nullopt; }
std::optional<std::string> dictElementTypeName(const std::string&) { return std::nullopt; }
std::optional<std::string> resultPayloadTypeName(const std::string&, int) { return std::nullopt; }
std::string compilerNominalBase(const std::string& type) { return type; }
std::optional<typeBindings> compilerTypeSubstitutions(const std::vector<std::string>&, const std::string&) {
  return std::nullopt;
}
bool typeReferenceUsesParameters(const std::string&, const std::vector<std::string>&) { return false; }
bool requiresConcreteVectorElements(const std::string&) { return false; }
std::string substituteTypeTemplate(const std::string& templ, const std::vector<std::string>&) { return templ; }
bool typeTemplateReferencesParameter(const std::string&, size_t) { return false; }
std::optional<std::string> instantiateTypeTemplate(const std::string&, const std::vector<std::string>&) {
  return std::nullopt;
}
std::optional<std::string> resolveTypeTemplate(const std::string&) { return std::nullopt; }
std::string shiftTypeTemplateOutward(const std::string& templ) { return templ; }
std::string rebaseCapturedTypeTemplate(const std::string& templ) { return templ; }
std::string specializeOuterTypeTemplateAtDepth(const std::string& templ, const std::vector<std::string>&, int) {
  return templ;
}
callableSignature specializeReturnedCallableAtDepth(const std::vector<std::string>&, int, const callableSignature& sig) {
  return sig;
}
bool compilerTypeAccepts(const std::string&, const std::string&) { return true; }
bool variantTypeCompatible(const std::string&, const std::string&) { return true; }
bool compilerBranchTypesCompatible(const std::string&, const std::string&) { return true; }
bool compilerStructuralTypesConflict(const std::string&, const std::string&) { return false; }
std::string mergeCompilerRegisterTypes(const std::string& a, const std::string& b) { return a == b ? a : std::string(); }
std::string mergeCompilerTypeTemplates(const std::string& a, const std::string& b) { return a == b ? a : std::string(); }
std::optional<std::string> compilerResultPayloadType(const std::string&, const std::string&) { return std::nullopt; }
std::optional<std::string> instantiatedCompilerNominal(const std::string& name, const std::vector<std::string>&,
                                                       const typeBindings&) {
  return name;
}
std::string eraseRuntimeTypeParameters(const std::string& type, const std::vector<std::string>&) { return type; }
std::string contextualCallableResultTemplate(const std::vector<std::string>&, const functionSymbol&) { return {}; }
std::string contextualCallableResultType(const std::vector<std::string>&, const functionSymbol& sym) {
  return sym.resultType;
}
std::string callableParameterType(size_t, const functionSymbol&) { return "Any"; }
std::optional<valueKind> callableDynamicParameterKind(const functionSymbol&) { return std::nullopt; }
std::string sourceTypeName(const std::string& type) { return type; }
std::string diagnosticType(valueKind kind, const std::string&, const std::string&) {
  return std::string(valueKindName(kind));
}
std::string sourceRegisterType(valueKind kind, const std::string&, const std::string&, const std::string& type) {
  return type.empty() ? std::string(valueKindName(kind)) : type;
}
std::string fillMessage(std::string_view format, std::initializer_list<std::string_view>) { return std::string(format); }
std::string escapeMessageFormat(std::string_view text) { return std::string(text); }

}  // namespace tavrine::compiler
