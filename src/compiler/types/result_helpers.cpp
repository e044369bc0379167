// The result types of the four standard Result helpers of std/results.tvn,
// which follow from the function value they are given.
#include <array>

#include "compiler/program_compiler.h"
#include "compiler/types/type_split.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

// Derives the type of a Result helper call from the Result type in the second argument and the
// signature recorded for the function in the first. Control runs from the name check through the
// Result's split to the signature, and then to one branch per helper. An empty string means that
// no special type is known here, while a failure is a type error reported at the first argument.
constexpr std::string_view kResultsModule = "std/results.tvn::";
constexpr std::array<std::string_view, 4> kHelpers = {"map", "recover", "and-then", "map-error"};

std::string resultTypeText(const std::string& ok, const std::string& error) { return "Result<" + ok + "," + error + ">"; }

}  // namespace

Expected<std::string> functionBuilder::standardResultHelperType(const std::string& callee, expressions arguments,
                                                                std::span<const Reg> argumentRegisters,
                                                                const std::vector<std::string>& argumentTypes) {
  // A callee shorter than the prefix compares unequal, so the substr below starts within the text.
  if (callee.compare(0, kResultsModule.size(), kResultsModule) != 0) return std::string();
  std::string helper = callee.substr(kResultsModule.size());
  bool known = false;
  for (auto h : kHelpers) known = known || helper == h;
  if (!known || argumentTypes.size() < 2 || argumentRegisters.size() != 2) return std::string();

  std::string given = registerStructuralType(argumentRegisters[1]);
  // A structural type is preferred to the argument's plain type; when it cannot be resolved, its
  // unresolved text goes to the split as it stands.
  if (!given.empty()) {
    if (auto resolved = resolveTypeTemplate(given)) given = *resolved;
  } else {
    given = argumentTypes[1];
  }
  // Held by value, so ok and error below refer to this local and not to the memo, which later
  // lookups may extend.
  compilerTypeReference result = program->typeReferenceParts(given);
  if (!result.ok || result.base != "Result" || result.arguments.size() != 2) return std::string();
  const auto* sig = registerCallables.find(argumentRegisters[0]);
  if (!sig) return std::string();

  phase0::Span at = arguments.empty() ? phase0::Span{} : expressionSpan(arguments[0]);
  const std::string& ok = result.arguments[0];
  const std::string& error = result.arguments[1];
  if (sig->symbol.parameterCount() != 1) return fail(at, "results." + helper + " function must accept one argument");
  if (sig->symbol.async) return fail(at, "results." + helper + " function must be synchronous");
  // map-error and recover feed the error payload to the function; map and and-then feed the ok
  // payload.
  const std::string& input = helper == "map-error" || helper == "recover" ? error : ok;
  if (input != "Any" && !callableParameterAccepts(0, input, sig->symbol))
    return fail(at, callableArgumentMessage(0, input, *sig));
  std::string produced = contextualCallableResultType({input}, sig->symbol);

  if (helper == "map") return resultTypeText(produced, error);
  if (helper == "map-error") return resultTypeText(ok, produced);
  if (helper == "recover") {
    // The call keeps the declared ok type, not the produced one: with Result<Number,String> and a
    // function returning Int, the type stays Result<Number,String>.
    if (compilerTypeAccepts(ok, produced)) return resultTypeText(ok, error);
    return fail(at, "results.recover function must return " + sourceTypeName(ok) + ", got " + sourceTypeName(produced));
  }
  compilerTypeReference chained = program->typeReferenceParts(produced);
  if (!chained.ok || chained.base != "Result" || chained.arguments.size() != 2)
    return fail(at, "results.and-then function must return Result, got " + sourceTypeName(produced));
  const std::string& nextError = chained.arguments[1];
  if (!compilerBranchTypesCompatible(error, nextError))
    return fail(at, "results.and-then function error must be " + sourceTypeName(error) + ", got " +
                        sourceTypeName(nextError));
  // Compatible types may still have no merge: Vector and Vector<Int> fit together, but merging
  // them gives an empty string, so the first error type stands.
  std::string merged = mergeCompilerTypeTemplates(error, nextError);
  return resultTypeText(chained.arguments[0], merged.empty() ? error : merged);
}

}  // namespace tavrine::compiler
