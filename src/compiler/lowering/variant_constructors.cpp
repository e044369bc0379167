// A variant case applied to its payload (or standing alone): the payload
// checked and boxed, one MAKE_VARIANT naming the runtime type and the case.
#include "compiler/function_builder.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;

// "a::b::Ok" gives "Ok"; a name without "::" comes back whole.
std::string afterLastQualifier(const std::string& name) {
  size_t at = name.rfind("::");
  return at == std::string::npos ? name : name.substr(at + 2);
}

}  // namespace

// The arity check comes first, then the payload is typed, checked and boxed, and its type
// arguments are worked out before the constant is built, because the constant carries the
// instantiated type name.
Expected<Reg> functionBuilder::compileVariantConstructor(const phase0::Form& form, expressions args,
                                                         const variantConstructor& ctor) {
  const variantCaseSchema& c = *ctor.caseDef;
  if (c.hasPayload && args.size() != 1) return fail(form.span, sourceCallableName(c.name) + " expects one value");
  if (!c.hasPayload && !args.empty()) return fail(form.span, sourceCallableName(c.name) + " expects no values");
  static const std::vector<std::string> kNoParameters;
  auto schemaIt = program->variants.find(ctor.variant);
  // The static empty vector stands in for an unlisted variant, so the reference has lasting
  // storage to bind to.
  const std::vector<std::string>& variantParameters =
      schemaIt == program->variants.end() ? kNoParameters : schemaIt->second.typeParams;

  Reg payload = 0;
  std::string typeName = ctor.variant;
  std::string payloadText;
  if (c.hasPayload) {
    const phase0::Span span = expressionSpan(args[0]);
    // Not a tail position: the payload still has to be boxed and wrapped after it is computed.
    auto value = compileExpressionTail(args[0].term, args[0].form, false);
    if (!value) return value;
    typeBindings bindings;
    const bool bound = inferGenericBinding(c.payloadType, variantParameters, *value, bindings);
    const std::string expected = substituteType(c.payloadType, bindings);
    const typeKind wanted = program->typeName(expected);
    const valueKind k = kindOf(*value);
    // An untyped or Any payload passes here. Otherwise the kinds must agree, with Int and Float
    // also taken for Number, and record or variant names are compared only when the expected type
    // has one.
    bool fits = untypedOrAny(k) ||
                ((untypedOrAny(wanted.kind) || wanted.kind == k ||
                  (wanted.kind == valueKind::Number && (k == valueKind::Int || k == valueKind::Float))) &&
                 (wanted.record.empty() || recordOf(*value) == wanted.record) &&
                 (wanted.variant.empty() || variantOf(*value) == wanted.variant));
    // Kinds cannot tell Vector<Int> from Vector<String>, so a concrete expected type is compared
    // again by its full text. This step can only refuse, never admit.
    if (fits && bound && program->concreteTypeReference(expected))
      if (auto actual = registerTypeName(*value); actual && !compilerTypeAccepts(expected, *actual)) fits = false;
    if (!bound || !fits)
      return failWith(valueTypeProblem(span, "argument 1 to " + afterLastQualifier(c.name), expected, *value));
    // Read from the value as compiled, before boxing gives a register that may describe it
    // differently.
    payloadText = templateOf(*value);
    if (payloadText.empty()) payloadText = registerTypeName(*value).value_or(std::string());
    auto boxed = boxDynamic(*value, valueKind::Any, span);
    if (!boxed) return boxed;
    payload = *boxed;
    auto instantiated = instantiatedCompilerNominal(ctor.variant, variantParameters, bindings);
    if (!instantiated) return fail(form.span, c.name + " cannot infer all generic type arguments");
    typeName = *instantiated;
  }

  // Type name and case name share one string constant, split by a NUL, so a single operand names
  // both. Only the constant has the function's type parameters erased; the register metadata keeps
  // typeName as it is.
  std::string caseConstant = eraseRuntimeTypeParameters(typeName, typeParams);
  caseConstant += '\0';
  caseConstant += c.name;
  const int32_t constant = addConstant(bytecode::Constant::string(std::move(caseConstant)));
  auto result = allocateRegister(form.span);
  if (!result) return result;
  const Reg R = *result;
  forgetRegisterMetadata(*this, R);
  setKind(R, valueKind::Variant);
  rememberRegisterVariant(R, typeName);
  rememberRegisterType(R, typeName);
  // With no payload nothing binds the parameters, so each becomes Any: two parameters give
  // "<Any,Any>".
  if (!c.hasPayload && !variantParameters.empty()) {
    std::string templ = ctor.variant + "<";
    for (size_t i = 0; i < variantParameters.size(); ++i) templ += i ? ",Any" : "Any";
    rememberRegisterTemplate(R, templ + ">");
  } else if (c.hasPayload && ctor.variant == "Result" && !payloadText.empty()) {
    // A payload of Int gives Result<Int,Any> for Ok and Result<Any,Int> otherwise; the side not
    // seen stays Any.
    rememberRegisterTemplate(R, c.name == "Ok" ? "Result<" + payloadText + ",Any>" : "Result<Any," + payloadText + ">");
  }
  emit(Opcode::MAKE_VARIANT, R, payload, c.hasPayload ? 1 : 0, constant, form.span);
  return R;
}

}  // namespace tavrine::compiler
