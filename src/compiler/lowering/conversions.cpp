// `int`, `float`, `int.try` and `float.try`. The instruction follows the
// operand's kind; a constant decimal text given to `float` is parsed here
// with the machine's own float grammar and becomes a Float constant.
#include "compiler/function_builder.h"
#include "compiler/lowering/expression_support.h"
#include "compiler/program_compiler.h"
#include "value/numbers.h"

namespace tavrine::compiler {

using bytecode::Opcode;
using phase0::Form;

Expected<Reg> functionBuilder::compileConversion(const Form& form, expressions args, Opcode op, valueKind result) {
  if (args.size() != 1) return fail(form.span, headWord(form) + " expects exactly one argument");
  if (op == Opcode::CONVERT_FLOAT && program->options.foldConstants) {
    if (auto text = constantStringExpression(args[0].term, args[0].form)) {
      if (auto x = value::ParseFloatString(*text)) return emitFloatConstant(form.span, *x);
    }
  }
  auto compiled = compileExpression(args[0]);
  if (!compiled) return compiled;
  Reg r = *compiled;
  const valueKind kind = kindOf(r);
  // The typed conversions read an unboxed operand.
  if (kind == valueKind::Int || kind == valueKind::Float || kind == valueKind::String) {
    auto unboxed = unboxDynamic(r, kind, expressionSpan(args[0]));
    if (!unboxed) return unboxed;
    r = *unboxed;
  }
  if (op == Opcode::CONVERT_INT) {
    if (kind == valueKind::Int) return r;
    if (kind == valueKind::Float) op = Opcode::FLOAT_TO_INT;
    if (kind == valueKind::String) op = Opcode::STRING_TO_INT;
  } else {
    if (kind == valueKind::Int) return emitIntToFloat(r, form.span);
    if (kind == valueKind::Float) return r;
  }
  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, result);
  emit(op, *out, r, 0, 0, form.span);
  return *out;
}

Expected<Reg> functionBuilder::compileTryConversion(const Form& form, expressions args, Opcode op) {
  if (args.size() != 1) return fail(form.span, headWord(form) + " expects exactly one argument");
  auto r = compileExpression(args[0]);
  if (!r) return r;
  auto out = allocateRegister(form.span);
  if (!out) return out;
  setResultVariantType(*this, *out, op == Opcode::TRY_CONVERT_INT ? "Result<Int,String>" : "Result<Float,String>");
  emit(op, *out, *r, 0, 0, form.span);
  return *out;
}

}  // namespace tavrine::compiler
