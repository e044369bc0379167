// `if`: a conditional jump on a Bool, both branches laid out in turn, and one
// result register that both write, described by merging the two values.
#include "compiler/function_builder.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;

std::string branchMismatch(const std::string& a, const std::string& b) {
  return "if branches must return the same type, got " + a + " and " + b;
}

}  // namespace

Expected<Reg> functionBuilder::compileIf(const phase0::Form& form, expressions args, bool tail) {
  if (args.size() != 3) return fail(form.span, "if expects exactly three arguments");
  const phase0::Span conditionSpan = expressionSpan(args[0]);
  auto condition = compileExpressionTail(args[0].term, args[0].form, false);
  if (!condition) return condition;
  if (!constrainRegisterKind(*condition, valueKind::Bool))
    return fail(conditionSpan, "if condition must be Bool, got " +
                                   diagnosticType(kindOf(*condition), recordOf(*condition), variantOf(*condition)));
  auto tested = unboxDynamic(*condition, valueKind::Bool, conditionSpan);
  if (!tested) return tested;
  auto result = allocateRegister(form.span);
  if (!result) return result;
  const Reg R = *result;

  const size_t jumpFalse = code.size();
  emit(Opcode::JUMP_FALSE, *tested, 0, 0, 0, form.span);
  auto thenValue = compileExpressionTail(args[1].term, args[1].form, tail);
  if (!thenValue) return thenValue;
  const size_t thenMove = code.size();
  emit(Opcode::MOVE, R, *thenValue, 0, 0, form.span);
  const size_t jump = code.size();
  emit(Opcode::JUMP, 0, 0, 0, 0, form.span);
  code[jumpFalse].Imm = static_cast<int32_t>(code.size());
  auto elseValue = compileExpressionTail(args[2].term, args[2].form, tail);
  if (!elseValue) return elseValue;
  const Reg t = *thenValue;
  const Reg e = *elseValue;

  const valueKind kt = kindOf(t);
  const valueKind ke = kindOf(e);
  if (kt != valueKind::Untyped && ke != valueKind::Untyped && !registerValuesCompatible(t, e))
    return fail(form.span, branchMismatch(registerSourceType(t), registerSourceType(e)));

  // A raw value meeting a boxed one is boxed on its way into the result.
  bool boxThen = false;
  bool boxElse = false;
  if (boxedRepresentation(*this, t) != boxedRepresentation(*this, e)) {
    boxThen = !boxedRepresentation(*this, t);
    boxElse = !boxThen;
  }
  // Once a side is boxed, both sides leave a boxed value in the result.
  const bool dynamicResult = boxThen || boxElse || (registerDynamic.has(t) && registerDynamic.has(e));

  forgetRegisterMetadata(*this, R);
  setKind(R, kt == ke ? kt : valueKind::Untyped);
  registerDynamic.set(R, dynamicResult);
  if (const std::string rt = recordOf(t); !rt.empty() && rt == recordOf(e)) rememberRegisterRecord(R, rt);
  if (const std::string vt = variantOf(t); !vt.empty() && vt == variantOf(e)) rememberRegisterVariant(R, vt);
  auto typeT = registerTypeName(t);
  auto typeE = registerTypeName(e);
  if (typeT && typeE && compilerTypeAccepts(*typeT, *typeE) && compilerTypeAccepts(*typeE, *typeT))
    rememberRegisterType(R, mergeCompilerRegisterTypes(*typeT, *typeE));
  const std::string structuralT = registerStructuralType(t);
  const std::string structuralE = registerStructuralType(e);
  if (!structuralT.empty() && !structuralE.empty()) {
    const std::string merged = mergeCompilerTypeTemplates(structuralT, structuralE);
    if (!merged.empty()) {
      rememberRegisterTemplate(R, merged);
      if (auto resolved = resolveTypeTemplate(merged); resolved && *resolved != "Any") setRegisterType(R, *resolved);
    } else if (compilerStructuralTypesConflict(structuralT, structuralE)) {
      return fail(form.span, branchMismatch(sourceTypeName(structuralT), sourceTypeName(structuralE)));
    }
  }

  if (boxThen) boxMoveInPlace(*this, thenMove, kt);
  const size_t elseMove = code.size();
  emit(Opcode::MOVE, R, e, 0, 0, form.span);
  if (boxElse) boxMoveInPlace(*this, elseMove, ke);
  code[jump].Imm = static_cast<int32_t>(code.size());
  return R;
}

}  // namespace tavrine::compiler
