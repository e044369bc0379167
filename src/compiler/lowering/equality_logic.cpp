// `=`, `!=`, `not`, `and` and `or`. Equality takes operands of every kind
// and picks the instruction from their static kinds; a remainder tested
// against a literal zero and an Int compared with a literal each become one
// instruction; `and` and `or` jump past their second operand when the first
// decides.
#include "compiler/function_builder.h"
#include "compiler/lowering/expression_support.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

using bytecode::Opcode;
using phase0::Form;
using phase0::TermKind;

namespace {

// The equality of two compiled operands into a fresh Bool register. The
// typed rows read unboxed registers; the boxed rows box to Number or Any.
Expected<Reg> emitEquality(functionBuilder& b, const Form& form, expressions args, Reg l, Reg r) {
  const valueKind lk = b.kindOf(l);
  const valueKind rk = b.kindOf(r);
  Opcode op = Opcode::DYNAMIC_EQUAL;
  int32_t imm = 0;
  valueKind boxing = valueKind::Any;
  bool typed = true;
  if (lk == valueKind::Int && rk == valueKind::Int) {
    op = Opcode::EQUAL_INT;
  } else if (lk == valueKind::Float && rk == valueKind::Float) {
    op = Opcode::EQUAL_FLOAT;
  } else if (auto mixed = specializedMixedComparison(Opcode::EQUAL_NUMBER, lk, rk)) {
    op = mixed->first;
    imm = mixed->second;
  } else if (knownNumericKind(lk) && knownNumericKind(rk)) {
    op = Opcode::EQUAL_NUMBER;
    boxing = valueKind::Number;
    typed = false;
  } else if (lk == valueKind::String && rk == valueKind::String) {
    op = Opcode::EQUAL_STRING;
  } else {
    typed = false;
  }
  const auto leftSpan = expressionSpan(args[0]);
  const auto rightSpan = expressionSpan(args[1]);
  auto left = typed ? b.unboxDynamic(l, lk, leftSpan) : b.boxDynamic(l, boxing, leftSpan);
  if (!left) return left;
  auto right = typed ? b.unboxDynamic(r, rk, rightSpan) : b.boxDynamic(r, boxing, rightSpan);
  if (!right) return right;
  auto out = b.allocateRegister(form.span);
  if (!out) return out;
  b.setKind(*out, valueKind::Bool);
  b.emit(op, *out, *left, *right, imm, form.span);
  return *out;
}

// A Bool operand of `not`, `and` or `or`: constrained and unboxed.
Expected<Reg> compileBoolOperand(functionBuilder& b, const expression& arg, const std::string& words) {
  auto r = b.compileExpression(arg);
  if (!r) return r;
  return checkedOperand(b, *r, valueKind::Bool, arg, words, "Bool");
}

}  // namespace

bool zeroIntegerExpression(const phase0::Term* term, const Form*) {
  if (!term || term->kind != TermKind::Integer) return false;
  auto constant = literalConstant(*term);
  return constant && constant->first.Int == 0;
}

std::optional<std::pair<expression, expression>> binaryFormExpressions(const Form& form) {
  expressionList operands = formExpressions(form);
  if (operands.size() != 2) return std::nullopt;
  return std::pair{operands[0], operands[1]};
}

Expected<std::optional<Reg>> functionBuilder::compileRemainderPredicate(expressions args, bool negated) {
  const expression* candidate = nullptr;
  if (zeroIntegerExpression(args[1].term, args[1].form)) candidate = &args[0];
  else if (zeroIntegerExpression(args[0].term, args[0].form)) candidate = &args[1];
  if (!candidate) return std::optional<Reg>();
  const Form* remainder = candidate->form;
  if (!remainder && candidate->term && candidate->term->kind == TermKind::Group) remainder = candidate->term->expr.get();
  if (!remainder || remainder->Head() != "%") return std::optional<Reg>();
  auto operands = binaryFormExpressions(*remainder);
  if (!operands) return std::optional<Reg>();
  const auto& [dividend, divisor] = *operands;
  if (!divisor.term || divisor.term->kind != TermKind::Integer) return std::optional<Reg>();

  auto d = compileExpression(dividend);
  if (!d) return std::unexpected(d.error());
  auto unboxed = checkedOperand(*this, *d, valueKind::Int, dividend, "argument 1 to %", "Int");
  if (!unboxed) return std::unexpected(unboxed.error());
  auto constant = literalConstant(*divisor.term);
  if (!constant) return fail(divisor.term->span, literalFailureMessage(constant.error()));
  auto out = allocateRegister(remainder->span);
  if (!out) return std::unexpected(out.error());
  int32_t k = addConstant(std::move(constant->first));
  setKind(*out, valueKind::Bool);
  emit(Opcode::INT_REMAINDER_PREDICATE_CONST, *out, *unboxed, negated ? 1 : 0, k, remainder->span);
  return std::optional<Reg>(*out);
}

Expected<Reg> functionBuilder::compileEquality(const Form& form, expressions args) {
  if (args.size() != 2) return fail(form.span, headWord(form) + " expects exactly two arguments");
  auto predicate = compileRemainderPredicate(args, false);
  if (!predicate) return std::unexpected(predicate.error());
  if (*predicate) return **predicate;
  auto left = compileExpression(args[0]);
  if (!left) return left;
  if (kindOf(*left) == valueKind::Int) {
    auto handled = compileIntBinaryConstant(form, *left, args[1], Opcode::EQUAL_INT, valueKind::Bool);
    if (!handled) return std::unexpected(handled.error());
    if (*handled) return **handled;
  }
  auto right = compileExpression(args[1]);
  if (!right) return right;
  return emitEquality(*this, form, args, *left, *right);
}

Expected<Reg> functionBuilder::compileNegatedEquality(const Form& form, expressions args) {
  if (args.size() != 2) return fail(form.span, headWord(form) + " expects exactly two arguments");
  auto predicate = compileRemainderPredicate(args, true);
  if (!predicate) return std::unexpected(predicate.error());
  if (*predicate) return **predicate;
  auto left = compileExpression(args[0]);
  if (!left) return left;
  if (kindOf(*left) == valueKind::Int) {
    auto handled = compileIntBinaryConstantOperation(form, *left, args[1], bytecode::IntBinaryOperation::NotEqual,
                                                     valueKind::Bool);
    if (!handled) return std::unexpected(handled.error());
    if (*handled) return **handled;
  }
  auto right = compileExpression(args[1]);
  if (!right) return right;
  auto equal = emitEquality(*this, form, args, *left, *right);
  if (!equal) return equal;
  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, valueKind::Bool);
  emit(Opcode::NOT_BOOL, *out, *equal, 0, 0, form.span);
  return *out;
}

Expected<Reg> functionBuilder::compileNot(const Form& form, expressions args) {
  if (args.size() != 1) return fail(form.span, "not expects exactly one argument");
  auto x = compileBoolOperand(*this, args[0], "argument 1 to not");
  if (!x) return x;
  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, valueKind::Bool);
  emit(Opcode::NOT_BOOL, *out, *x, 0, 0, form.span);
  return *out;
}

// When registers are reused, the result is dead on the way through the
// second operand (its value there is the first operand's, which the
// second's replaces), so the second operand starts where the first did
// and the result takes that first register, as a branch of `if` does: a
// chain of `or`s nested in their second operands needs the registers of
// its largest operand.
Expected<Reg> functionBuilder::compileLogical(const Form& form, expressions args) {
  std::string head = headWord(form);
  if (args.size() != 2) return fail(form.span, head + " expects exactly two arguments");
  const bool isOr = head == "or";
  const int mark = nextRegister;
  auto first = compileBoolOperand(*this, args[0], "argument 1 to " + head);
  if (!first) return first;
  Reg out = 0;
  if (!reuseRegisters) {
    auto allocated = allocateRegister(form.span);
    if (!allocated) return allocated;
    out = *allocated;
    setKind(out, valueKind::Bool);
  }
  const size_t firstMove = code.size();
  emit(Opcode::MOVE, out, *first, 0, 0, form.span);  // into the result chosen below when registers are reused
  size_t jumpFalse = code.size();
  emit(Opcode::JUMP_FALSE, *first, 0, 0, 0, form.span);
  size_t jump = 0;
  if (isOr) {
    jump = code.size();
    emit(Opcode::JUMP, 0, 0, 0, 0, form.span);
    code[jumpFalse].Imm = static_cast<int32_t>(code.size());
  }
  if (reuseRegisters) dropTemporaries(mark);
  auto second = compileBoolOperand(*this, args[1], "argument 2 to " + head);
  if (!second) return second;
  if (reuseRegisters) {
    if (registersFreeFrom(mark)) {
      if (nextRegister <= mark) {
        auto allocated = allocateRegister(form.span);
        if (!allocated) return allocated;
      }
      out = static_cast<Reg>(mark);
      registerPeak = std::max(registerPeak, nextRegister);
      nextRegister = mark + 1;
      clearRegisterMetadataFrom(mark + 1);
    } else {
      auto allocated = allocateRegister(form.span);
      if (!allocated) return allocated;
      out = *allocated;
    }
    forgetRegisterMetadata(*this, out);
    setKind(out, valueKind::Bool);
    code[firstMove].A = out;
  }
  emit(Opcode::MOVE, out, *second, 0, 0, form.span);
  code[isOr ? jump : jumpFalse].Imm = static_cast<int32_t>(code.size());
  return out;
}

}  // namespace tavrine::compiler
