// `if`: a conditional jump on a Bool, both branches laid out in turn, and one
// result register that both write, described by merging the two values.
#include <optional>

#include "compiler/function_builder.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/structure_messages.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;

std::string branchMismatch(const std::string& a, const std::string& b) {
  return "if branches must return the same type, got " + a + " and " + b;
}

// What the merge of the branches reads of a branch's value: kept apart
// from its register, which the other branch may take once the first is
// finished.
struct branchValue {
  valueKind kind = valueKind::Untyped;
  std::string record, variant, structural;
  std::optional<std::string> type;
  bool boxed = false;
  bool dynamic = false;
};

branchValue describeBranch(const functionBuilder& b, Reg r) {
  return branchValue{b.kindOf(r),
                     b.recordOf(r),
                     b.variantOf(r),
                     b.registerStructuralType(r),
                     b.registerTypeName(r),
                     boxedRepresentation(b, r),
                     b.registerDynamic.has(r)};
}

}  // namespace

// A branch's temporaries are dead once its value is in the result, and the
// result itself is dead on the other branch's path until that branch ends.
// So when registers are reused, the condition's temporaries go back once
// it is tested, each branch starts where the condition started, and the
// result takes that first register: a chain of `elif` arms, each the other
// branch of the one before, needs no more registers than its largest arm.
Expected<Reg> functionBuilder::compileIf(const phase0::Form& form, expressions args, bool tail) {
  if (args.size() != 3) return fail(form.span, std::string(phase0::kIfShapeMessage));
  const phase0::Span conditionSpan = expressionSpan(args[0]);
  const int conditionMark = nextRegister;
  auto condition = compileExpressionTail(args[0].term, args[0].form, false);
  if (!condition) return condition;
  if (!constrainRegisterKind(*condition, valueKind::Bool))
    return fail(conditionSpan, "if condition must be Bool, got " +
                                   diagnosticType(kindOf(*condition), recordOf(*condition), variantOf(*condition)));
  auto tested = unboxDynamic(*condition, valueKind::Bool, conditionSpan);
  if (!tested) return tested;

  Reg R = 0;
  if (!reuseRegisters) {
    auto result = allocateRegister(form.span);
    if (!result) return result;
    R = *result;
  }
  const size_t jumpFalse = code.size();
  emit(Opcode::JUMP_FALSE, *tested, 0, 0, 0, form.span);
  if (reuseRegisters) dropTemporaries(conditionMark);
  const int mark = nextRegister;

  auto thenValue = compileExpressionTail(args[1].term, args[1].form, tail);
  if (!thenValue) return thenValue;
  const Reg t = *thenValue;
  const size_t thenMove = code.size();
  emit(Opcode::MOVE, R, t, 0, 0, form.span);  // into the result chosen below when registers are reused
  const size_t jump = code.size();
  emit(Opcode::JUMP, 0, 0, 0, 0, form.span);
  // Read before the else branch may take the then value's register.
  const bool thenGivenBack = reuseRegisters && t >= mark && nextRegister > mark && registersFreeFrom(mark);
  std::optional<branchValue> thenKept;
  std::string thenSource;
  if (thenGivenBack) {
    thenKept = describeBranch(*this, t);
    thenSource = registerSourceType(t);
  }
  if (reuseRegisters) dropTemporaries(mark);
  code[jumpFalse].Imm = static_cast<int32_t>(code.size());
  auto elseValue = compileExpressionTail(args[2].term, args[2].form, tail);
  if (!elseValue) return elseValue;
  const Reg e = *elseValue;
  // Otherwise the then value is read now: the else branch may have settled
  // what the then branch left open (an untyped name both read).
  const branchValue then = thenKept ? *thenKept : describeBranch(*this, t);
  const branchValue other = describeBranch(*this, e);

  const valueKind kt = then.kind;
  const valueKind ke = other.kind;
  if (kt != valueKind::Untyped && ke != valueKind::Untyped &&
      !registerTypesCompatible(kt, then.record, then.variant, then.type.value_or(std::string()), e))
    return fail(form.span, branchMismatch(thenKept ? thenSource : registerSourceType(t), registerSourceType(e)));

  if (reuseRegisters) {
    // The first register the branches started at, unless a name or a
    // capture came to hold it.
    if (registersFreeFrom(mark)) {
      if (nextRegister <= mark) {
        auto result = allocateRegister(form.span);
        if (!result) return result;
      }
      R = static_cast<Reg>(mark);
      registerPeak = std::max(registerPeak, nextRegister);
      nextRegister = mark + 1;
      clearRegisterMetadataFrom(mark + 1);
    } else {
      auto result = allocateRegister(form.span);
      if (!result) return result;
      R = *result;
    }
    code[thenMove].A = R;
  }

  // A raw value meeting a boxed one is boxed on its way into the result.
  bool boxThen = false;
  bool boxElse = false;
  if (then.boxed != other.boxed) {
    boxThen = !then.boxed;
    boxElse = !boxThen;
  }
  // Once a side is boxed, both sides leave a boxed value in the result.
  const bool dynamicResult = boxThen || boxElse || (then.dynamic && other.dynamic);

  std::string merged;
  if (!then.structural.empty() && !other.structural.empty()) {
    merged = mergeCompilerTypeTemplates(then.structural, other.structural);
    if (merged.empty() && compilerStructuralTypesConflict(then.structural, other.structural))
      return fail(form.span, branchMismatch(sourceTypeName(then.structural), sourceTypeName(other.structural)));
  }

  forgetRegisterMetadata(*this, R);
  setKind(R, kt == ke ? kt : valueKind::Untyped);
  registerDynamic.set(R, dynamicResult);
  if (!then.record.empty() && then.record == other.record) rememberRegisterRecord(R, then.record);
  if (!then.variant.empty() && then.variant == other.variant) rememberRegisterVariant(R, then.variant);
  if (then.type && other.type && compilerTypeAccepts(*then.type, *other.type) &&
      compilerTypeAccepts(*other.type, *then.type))
    rememberRegisterType(R, mergeCompilerRegisterTypes(*then.type, *other.type));
  if (!merged.empty()) {
    rememberRegisterTemplate(R, merged);
    if (auto resolved = resolveTypeTemplate(merged); resolved && *resolved != "Any") setRegisterType(R, *resolved);
  }

  if (boxThen) boxMoveInPlace(*this, thenMove, kt);
  const size_t elseMove = code.size();
  emit(Opcode::MOVE, R, e, 0, 0, form.span);
  if (boxElse) boxMoveInPlace(*this, elseMove, ke);
  code[jump].Imm = static_cast<int32_t>(code.size());
  return R;
}

}  // namespace tavrine::compiler
