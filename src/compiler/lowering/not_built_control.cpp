// Placeholders for the function and control lowering until it is built;
// each definition moves out of this file as its real one lands.
#include "compiler/function_builder.h"
#include "compiler/not_built.h"
#include "compiler/optimise_hook.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

bytecode::Function functionBuilder::function(const std::string& name, uint16_t parameterCount, uint32_t, Reg) {
  bytecode::Function f;
  f.Name = name;
  f.Parameters = parameterCount;
  f.Registers = static_cast<uint16_t>(nextRegister);
  f.SourcePath = sourcePath;
  f.Code = code;
  f.Locations = locations;
  return f;
}

Expected<Reg> functionBuilder::compileBlock(std::span<const phase0::Form>, bool) { return notBuilt("compileBlock"); }
Expected<Reg> functionBuilder::compileBlock(std::span<const phase0::Form* const>, bool) {
  return notBuilt("compileBlock");
}
Expected<void> functionBuilder::compileLet(const phase0::Form&) { return notBuilt("compileLet"); }
Failure functionBuilder::letTypeProblem(const phase0::Form& form, Reg) { return problem(form.span, "let type problem"); }
Expected<Reg> functionBuilder::compileLetExpression(const phase0::Form&, bool) { return notBuilt("compileLetExpression"); }
Expected<void> functionBuilder::bindParameter(Reg, const phase0::Term&) { return notBuilt("bindParameter"); }
Expected<void> functionBuilder::bindVectorPattern(Reg, const phase0::Term&) { return notBuilt("bindVectorPattern"); }
Expected<std::optional<Reg>> functionBuilder::resolveLexical(const std::string& name, const phase0::Span&) {
  auto it = bindings.find(name);
  if (it == bindings.end()) return std::optional<Reg>();
  return std::optional<Reg>(it->second);
}
Expected<void> functionBuilder::preloadBranchCaptures(std::span<const phase0::Form>) { return {}; }
Expected<Reg> functionBuilder::compileAnonymousFunction(const phase0::Form&, bool) {
  return notBuilt("compileAnonymousFunction");
}
Expected<Reg> functionBuilder::compileCall(const phase0::Form&, expressions, bool, const phase0::Term&) {
  return notBuilt("compileCall");
}
Expected<Reg> functionBuilder::compileProtocolCall(const phase0::Form&, expressions, bool, const protocolMethodSchema&) {
  return notBuilt("compileProtocolCall");
}
std::string functionBuilder::protocolDispatchType(Reg) const { return {}; }
Expected<Reg> functionBuilder::compileHostTask(const phase0::Form&, const std::string&, expressions) {
  return notBuilt("compileHostTask");
}
Expected<void> functionBuilder::checkLiteralRoutes(const std::string&, expressions) { return {}; }
Expected<Reg> functionBuilder::compileIf(const phase0::Form&, expressions, bool) { return notBuilt("compileIf"); }
Expected<Reg> functionBuilder::compilePipe(const phase0::Form&, bool) { return notBuilt("compilePipe"); }
Expected<Reg> functionBuilder::compileZeroArgumentCall(const phase0::Form&, expressions, bool) {
  return notBuilt("compileZeroArgumentCall");
}
typeKind functionBuilder::zeroArgumentResult(const expression&) const { return {}; }
Expected<Reg> functionBuilder::compileUnarySpecialOperand(const phase0::Form&, const std::string&) {
  return notBuilt("compileUnarySpecialOperand");
}
Expected<Reg> functionBuilder::compileAwait(const phase0::Form&) { return notBuilt("compileAwait"); }
Expected<Reg> functionBuilder::compilePropagate(const phase0::Form&) { return notBuilt("compilePropagate"); }
Expected<Reg> functionBuilder::compileRecordWith(const phase0::Form&) { return notBuilt("compileRecordWith"); }
Expected<Reg> functionBuilder::makeDictionary(std::span<const Reg>, int, const phase0::Span&) {
  return notBuilt("makeDictionary");
}
Expected<Reg> functionBuilder::compileConstructorFunctionValue(const phase0::Term&, const variantConstructor&) {
  return notBuilt("compileConstructorFunctionValue");
}
Expected<Reg> functionBuilder::compileRecordConstructor(const phase0::Form&) {
  return notBuilt("compileRecordConstructor");
}
Expected<Reg> functionBuilder::compileKeywordValue(const phase0::Form&, const std::string&) {
  return notBuilt("compileKeywordValue");
}
Expected<Reg> functionBuilder::compileVariantConstructor(const phase0::Form&, expressions, const variantConstructor&) {
  return notBuilt("compileVariantConstructor");
}
Expected<Reg> functionBuilder::compileMatch(const phase0::Form&, bool) { return notBuilt("compileMatch"); }
std::string functionBuilder::inferMatchVariant(std::span<const phase0::Form>) const { return {}; }

bool programCompiler::concreteTypeReference(const std::string&) { return false; }

std::string parameterTypeTemplate(size_t, const phase0::Term&) { return {}; }
std::string parameterTypeTemplateInScope(size_t, const std::vector<std::string>&, const phase0::Term&) { return {}; }
std::optional<phase0::Form> compilerAsyncFnForm(const phase0::Form&) { return std::nullopt; }

}  // namespace tavrine::compiler
