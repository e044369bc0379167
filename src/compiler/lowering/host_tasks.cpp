// Calls of host tasks become task values that the host runs when they are
// awaited; their outcome is always a `Result`.
#include "compiler/function_builder.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

Expected<Reg> functionBuilder::compileHostTask(const phase0::Form& form, const std::string& task, expressions args) {
  auto window = compileArgumentWindow(*this, args, form.span);
  if (!window) return window;
  auto result = allocateRegister(form.span);
  if (!result) return result;
  const int32_t name = addConstant(bytecode::Constant::string(task));
  forgetRegisterMetadata(*this, *result);
  setKind(*result, valueKind::Task);
  functionSymbol outcome;
  outcome.resultKind = valueKind::Variant;
  outcome.resultVariant = "Result";
  outcome.resultType = "Result";
  setRegisterTask(*result, std::move(outcome));
  emit(bytecode::Opcode::MAKE_HOST_TASK, *result, *window, static_cast<int>(args.size()), name, form.span);
  return *result;
}

}  // namespace tavrine::compiler
