// `range`, `slice`, `nil?`, `json.parse` and `json.stringify`. A boxed
// collection is sliced by the dynamic instruction; `nil?` of an operand
// whose checked kind settles it is a Bool constant.
#include "compiler/function_builder.h"
#include "compiler/lowering/expression_support.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

using bytecode::Opcode;
using phase0::Form;

// Both operands are compiled before either is checked, and both kinds are checked before either is
// unboxed, so a wrong second argument is reported before any unboxing or result register is asked
// for.
Expected<Reg> functionBuilder::compileRange(const Form& form, expressions args) {
  if (args.size() != 2) return fail(form.span, "range expects exactly two arguments");
  auto operands = compileArguments(*this, args);
  // The operand list has a different Expected type from this method's result, so its error is
  // wrapped again; the Expected<Reg> failures below can be returned as they are.
  if (!operands) return std::unexpected(operands.error());
  Reg r1 = (*operands)[0];
  Reg r2 = (*operands)[1];
  if (!constrainRegisterKind(r1, valueKind::Int))
    return failWith(valueTypeProblem(expressionSpan(args[0]), "argument 1 to range", "Int", r1));
  if (!constrainRegisterKind(r2, valueKind::Int))
    return failWith(valueTypeProblem(expressionSpan(args[1]), "argument 2 to range", "Int", r2));
  auto s1 = unboxDynamic(r1, valueKind::Int, expressionSpan(args[0]));
  if (!s1) return s1;
  auto s2 = unboxDynamic(r2, valueKind::Int, expressionSpan(args[1]));
  if (!s2) return s2;
  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, valueKind::Vector);
  // The kind says only Vector; the type text adds that the elements are Int.
  setRegisterType(*out, "Vector<Int>");
  emit(Opcode::RANGE, *out, *s1, *s2, 0, form.span);
  return *out;
}

// The collection's kind picks the instruction: String takes STRING_SLICE, a flagged value of
// unsettled kind takes DYNAMIC_SLICE, and Vector or unflagged Untyped takes SLICE.
Expected<Reg> functionBuilder::compileSlice(const Form& form, expressions args) {
  if (args.size() != 3) return fail(form.span, "slice expects exactly three arguments");
  auto operands = compileArguments(*this, args);
  if (!operands) return std::unexpected(operands.error());
  Reg x0 = (*operands)[0];
  Reg start = (*operands)[1];
  Reg end = (*operands)[2];
  const valueKind kind = kindOf(x0);
  // The flag alone is not enough: a flagged register whose kind is already String counts as not
  // dynamic, is unboxed below and goes to STRING_SLICE.
  const bool dynamic = registerDynamic.has(x0) && (kind == valueKind::Untyped || kind == valueKind::Any);
  // Untyped passes without the flag, but Any without it is refused along with kinds such as Int.
  if (!dynamic && kind != valueKind::Untyped && kind != valueKind::String && kind != valueKind::Vector)
    return fail(expressionSpan(args[0]), "slice collection must be String or Vector, got " + registerSourceType(x0));
  if (!constrainRegisterKind(start, valueKind::Int))
    return failWith(valueTypeProblem(expressionSpan(args[1]), "argument 2 to slice", "Int", start));
  if (!constrainRegisterKind(end, valueKind::Int))
    return failWith(valueTypeProblem(expressionSpan(args[2]), "argument 3 to slice", "Int", end));
  Reg x = x0;
  // A dynamic operand skips this and stays boxed, as DYNAMIC_SLICE takes it.
  if (kind == valueKind::String || kind == valueKind::Vector) {
    auto unboxed = unboxDynamic(x0, kind, expressionSpan(args[0]));
    if (!unboxed) return unboxed;
    x = *unboxed;
  }
  auto s2 = unboxDynamic(start, valueKind::Int, expressionSpan(args[1]));
  if (!s2) return s2;
  auto s3 = unboxDynamic(end, valueKind::Int, expressionSpan(args[2]));
  if (!s3) return s3;

  auto out = allocateRegister(form.span);
  if (!out) return out;
  // A slice keeps its operand's kind and, where known, its type, so slicing a Vector<Int> gives a
  // Vector<Int>. A dynamic slice is flagged again, so that later uses still treat its kind as
  // open.
  setKind(*out, dynamic ? valueKind::Untyped : kind);
  if (dynamic) registerDynamic.set(*out, true);
  if (!dynamic) {
    if (auto type = registerTypeName(x)) setRegisterType(*out, *type);
  }
  rememberRegisterTemplate(*out, templateOf(x));
  Opcode op = dynamic ? Opcode::DYNAMIC_SLICE : kind == valueKind::String ? Opcode::STRING_SLICE : Opcode::SLICE;
  emit(op, *out, x, *s2, *s3, form.span);
  return *out;
}

// The operand is compiled before any folding, so its effects remain even when the answer is a
// constant: an unflagged Int folds to false and a Nil to true. With foldConstants off, the same
// operands reach the run-time test.
Expected<Reg> functionBuilder::compileValuePredicate(const Form& form, expressions args, Opcode op) {
  if (args.size() != 1) return fail(form.span, headWord(form) + " expects exactly one argument");
  auto r = compileExpression(args[0]);
  if (!r) return r;
  const valueKind kind = kindOf(*r);
  // A value still flagged dynamic has a kind by its source only (a lookup
  // in a typed dictionary may be nil): it is tested at run time.
  if (kind != valueKind::Untyped && kind != valueKind::Any && !registerDynamic.has(*r) && program->options.foldConstants)
    return emitBoolConstant(kind == valueKind::Nil, form.span);
  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, valueKind::Bool);
  emit(registerDynamic.has(*r) ? Opcode::DYNAMIC_IS_NIL : op, *out, *r, 0, 0, form.span);
  return *out;
}

// Serves both directions, told apart by op: only JSON_PARSE demands a String, while other opcodes
// accept an operand of any kind.
Expected<Reg> functionBuilder::compileJSON(const Form& form, expressions args, Opcode op) {
  if (args.size() != 1) return fail(form.span, headWord(form) + " expects exactly one argument");
  auto r = compileExpression(args[0]);
  if (!r) return r;
  if (op == Opcode::JSON_PARSE && !constrainRegisterKind(*r, valueKind::String))
    return failWith(valueTypeProblem(expressionSpan(args[0]), "argument 1 to json.parse", "String", *r));
  auto out = allocateRegister(form.span);
  if (!out) return out;
  // Parsed text can hold a value of any shape, hence Any on the success side; the other direction
  // yields a String. The error side is String in both.
  setResultVariantType(*this, *out, op == Opcode::JSON_PARSE ? "Result<Any,String>" : "Result<String,String>");
  emit(op, *out, *r, 0, 0, form.span);
  return *out;
}

}  // namespace tavrine::compiler
