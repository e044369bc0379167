// A variant case with a payload used as a value is the function of one
// parameter that applies the case to it.
#include "compiler/assembly/syntax_helpers.h"
#include "compiler/function_builder.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::compiler {

namespace {

constexpr const char* kParameter = "constructor-value";

}  // namespace

Expected<Reg> functionBuilder::compileConstructorFunctionValue(const phase0::Term& term, const variantConstructor& ctor) {
  phase0::Term parameter = pathTerm(kParameter, term.span);
  // The variant's own type parameters mean nothing inside the new function:
  // they are declared Any there, so that any payload binds them.
  std::string payloadType = ctor.caseDef->payloadType;
  if (auto it = program->variants.find(ctor.variant); it != program->variants.end())
    payloadType = eraseRuntimeTypeParameters(payloadType, it->second.typeParams);
  if (ctor.caseDef->hasPayload && !payloadType.empty()) {
    parameter.kind = phase0::TermKind::Annotation;
    parameter.details().typeName = {payloadType};
  }
  phase0::Term parameters;
  parameters.kind = phase0::TermKind::Vector;
  parameters.span = term.span;
  parameters.items.push_back(std::move(parameter));

  phase0::Form body;
  body.span = term.span;
  body.terms.push_back(phase0::cloneTerm(term));
  body.terms.push_back(pathTerm(kParameter, term.span));

  phase0::Form fn;
  fn.span = term.span;
  fn.terms.push_back(pathTerm("fn", term.span));
  fn.terms.push_back(std::move(parameters));
  fn.children.push_back(std::move(body));
  return compileAnonymousFunction(fn, false);
}

}  // namespace tavrine::compiler
