/*
 * Works out and checks types at a call beyond the plain kinds. Where both sides are settled, a
 * mismatch is reported at once; where a type still holds placeholders, the comparison is handed to
 * the builder as a deferred constraint with its message prepared. Generic calls build up bindings
 * argument by argument, and the result type is read from those bindings at the end.
 */
#include "compiler/lowering/call_typing.h"

#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

// A `$` or `^` anywhere in the name marks the type as not settled yet, which is what sends a check
// down the deferred path.
bool isTemplate(const std::string& type) { return type.find_first_of("$^") != std::string::npos; }

std::string substitute(const std::string& type, const typeBindings& bindings) { return substituteType(type, bindings); }

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Position and name are filled in now, and the two %s stay open for the expected and actual types.
// Index 0 reads as "argument 1".
std::string deferredArgumentFormat(size_t index, const std::string& callee) {
  return "argument " + std::to_string(index + 1) + " to " + escapeMessageFormat(callee) + " must be %s, got %s";
}

Expected<std::optional<std::string>> inferGenericCall(functionBuilder& b, const phase0::Form& form,
                                                      const std::string& callee, expressions args,
                                                      const functionSymbol& symbol,
                                                      const std::vector<std::string>& argumentTypes) {
  const std::string sourceName = b.sourceCallableName(callee);
  typeBindings bindings;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string P = symbol.parameterType.at(i);
    if (P.empty()) continue;
    const std::string& A = argumentTypes[i];
    const phase0::Span span = expressionSpan(args[i]);
    if (isTemplate(A)) {
      const compilerTypeReference& p = b.program->typeReferenceParts(P);
      // An unsettled argument for a Vector of one type parameter is not matched structurally; the
      // parameter gets a provisional binding instead.
      if (p.ok && p.base == "Vector" && p.arguments.size() == 1 && contains(symbol.typeParams, p.arguments[0])) {
        const std::string& T = p.arguments[0];
        if (!bindings.contains(T)) {
          const compilerTypeReference& a = b.program->typeReferenceParts(A);
          // If the argument is not itself a Vector with one type argument, its element type is
          // only named: an argument typed `$1` binds T to `Element<$1>`. An earlier argument's
          // binding for T is kept.
          bindings[T] = a.ok && a.base == "Vector" && a.arguments.size() == 1 ? a.arguments[0]
                                                                              : "Element<" + A + ">";
        }
        b.deferTypeConstraint(substitute(P, bindings), A, deferredArgumentFormat(i, sourceName), span);
        continue;
      }
    }
    if (b.program->inferCompilerTypeReference(P, A, symbol.typeParams, bindings)) continue;
    const std::string E = substitute(P, bindings);
    if (isTemplate(E) && isTemplate(A)) {
      b.deferTypeConstraint(E, A, deferredArgumentFormat(i, sourceName), span);
      continue;
    }
    return b.fail(span, fillMessage("argument %s to %s must be %s, got %s",
                                    {std::to_string(i + 1), sourceName, sourceTypeName(E), sourceTypeName(A)}));
  }
  // A type parameter that no argument mentions never enters the bindings, so the count falls short
  // and the call is refused.
  if (bindings.size() < symbol.typeParams.size())
    return b.fail(form.span, sourceName + " cannot infer all generic type arguments");
  if (symbol.resultType.empty()) return std::optional<std::string>();
  return std::optional<std::string>(substitute(symbol.resultType, bindings));
}

Expected<void> checkFunctionValueArguments(functionBuilder& b, expressions args, std::span<const Reg> registers,
                                           std::vector<std::string>& argumentTypes,
                                           const callableSignature& signature) {
  const functionSymbol& S = signature.symbol;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string P = callableParameterType(k, S);
    if (P == "Any") continue;
    const Reg r = registers[k];
    // An untyped argument takes the parameter's type. A bare Vector is left out of argumentTypes
    // because it says nothing about the elements.
    if (b.kindOf(r) == valueKind::Untyped) {
      b.setRegisterType(r, P);
      if (P != "Vector") argumentTypes[k] = P;
    }
    const std::string& A = argumentTypes[k];
    if (A == "Any") continue;
    const phase0::Span span = expressionSpan(args[k]);
    if (auto R = resolveTypeTemplate(A)) {
      if (!b.callableParameterAccepts(k, *R, S)) return b.fail(span, b.callableArgumentMessage(k, *R, signature));
    } else {
      b.deferTypeConstraint(P, A, deferredArgumentFormat(k, signature.name), span);
    }
  }
  if (!S.typeConstraints.empty()) return b.applyCallableConstraints(argumentTypes, S);
  return {};
}

functionSymbol genericTaskSymbol(programCompiler& program, const functionSymbol& symbol,
                                 const std::string& inferredResult) {
  functionSymbol task = symbol;
  task.resultType = inferredResult;
  typeKind k = program.typeName(inferredResult);
  task.resultKind = k.kind;
  task.resultRecord = k.record;
  task.resultVariant = k.variant;
  // The result type is already inferred, so the task must no longer look generic to whoever awaits
  // it.
  task.typeParams.clear();
  return task;
}

}  // namespace tavrine::compiler
