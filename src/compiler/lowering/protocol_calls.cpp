// Protocol method calls: a first argument of a known type goes straight to
// its implementation; any other is dispatched at run time through a
// descriptor of every implementation.
#include "compiler/function_builder.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;

}  // namespace

Expected<Reg> functionBuilder::compileProtocolCall(const phase0::Form& form, expressions args, bool tail,
                                                   const protocolMethodSchema& method) {
  const size_t n = args.size();
  if (n != static_cast<size_t>(method.parameterCount))
    return fail(form.span, arityMessage(sourceCallableName(method.name), method.parameterCount, n));
  std::vector<Reg> registers;
  auto window = compileArgumentWindow(*this, args, form.span, &registers);
  if (!window) return window;
  auto result = allocateRegister(form.span);
  if (!result) return result;
  forgetRegisterMetadata(*this, *result);
  setKind(*result, method.resultKind);
  rememberRegisterRecord(*result, method.resultRecord);
  rememberRegisterVariant(*result, method.resultVariant);

  std::string T = registers.empty() ? std::string() : protocolDispatchType(registers[0]);
  // An implementation for a generic type serves each of its instantiations,
  // as the run-time dispatch finds it by the base name.
  auto it = method.implementations.find(T);
  if (!T.empty() && it == method.implementations.end()) {
    T = compilerNominalBase(T);
    it = method.implementations.find(T);
  }
  if (!T.empty() && it != method.implementations.end() && !it->second.empty()) {
    auto symbol = program->symbols.find(it->second);
    if (symbol == program->symbols.end())
      return fail(form.span, "missing compiled implementation for " + sourceCallableName(method.name) + " and " +
                                  sourceTypeName(T));
    const auto index = static_cast<int32_t>(symbol->second.index);
    if (tail) emit(Opcode::TAIL_CALL_DIRECT, *window, static_cast<int>(n), 0, index, form.span);
    else emit(Opcode::CALL_DIRECT, *result, *window, static_cast<int>(n), index, form.span);
    return *result;
  }

  // The implementations map is ordered by type name bytes, the order the
  // descriptor lists them in.
  std::string descriptor = method.name;
  for (const auto& [type, function] : method.implementations) {
    auto symbol = program->symbols.find(function);
    if (symbol == program->symbols.end())
      return fail(form.span, "missing compiled implementation for " + sourceCallableName(method.name) + " and " +
                                  sourceTypeName(type));
    descriptor += '\0';
    descriptor += type;
    descriptor += '\0';
    descriptor += std::to_string(symbol->second.index);
  }
  const int32_t constant = addConstant(bytecode::Constant::string(std::move(descriptor)));
  emit(Opcode::PROTOCOL_CALL, *result, *window, static_cast<int>(n), constant, form.span);
  return *result;
}

// The name the run-time dispatch compares: a record or variant by its
// qualified type name, as the implementations are keyed. A name that
// mentions this function's own type parameters reads differently at run
// time, so only its base name, which every instantiation shares, is told.
std::string functionBuilder::protocolDispatchType(Reg r) const {
  switch (kindOf(r)) {
    case valueKind::Nil: return "Nil";
    case valueKind::Bool: return "Bool";
    case valueKind::Int: return "Int";
    case valueKind::Float: return "Float";
    case valueKind::String: return "String";
    case valueKind::Vector: return "Vector";
    case valueKind::Dict: return "Dict";
    case valueKind::View: return "View";
    case valueKind::Terminal: return "Terminal";
    case valueKind::Record:
    case valueKind::Variant: {
      std::string name = kindOf(r) == valueKind::Record ? recordOf(r) : variantOf(r);
      if (typeReferenceUsesParameters(name, typeParams)) return compilerNominalBase(name);
      return name;
    }
    default: return {};
  }
}

}  // namespace tavrine::compiler
