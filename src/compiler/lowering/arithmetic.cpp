// Arithmetic and ordering: the instruction follows the operands' static
// kinds (Int, Float, a mixed pair, or the boxed Number instruction decided
// at run time), and an Int operand beside an integer literal takes the
// one-instruction constant form. Raw Int and Float instructions only read
// registers unboxed first: an Int-kinded register may still hold a boxed
// value (an element of a mixed vector, say).
#include "compiler/function_builder.h"
#include "compiler/lowering/expression_support.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

using bytecode::IntBinaryOperation;
using bytecode::MixedComparisonOperation;
using bytecode::Opcode;
using phase0::Form;
using phase0::Span;
using phase0::TermKind;

namespace {

// Every opcode listed is a boxed Number instruction that has a Float twin. An empty answer makes
// the caller keep the opcode it already has, so an instruction without a Float form needs no
// entry. The same seven opcodes are the ones genericNumberOpcode accepts; an opcode added here
// must be added there too, or its unspecialized form would reach emit with unboxed operands.
std::optional<Opcode> specializedFloatOpcode(Opcode op) {
  switch (op) {
    case Opcode::ADD_NUMBER: return Opcode::ADD_FLOAT;
    case Opcode::SUBTRACT_NUMBER: return Opcode::SUBTRACT_FLOAT;
    case Opcode::MULTIPLY_NUMBER: return Opcode::MULTIPLY_FLOAT;
    case Opcode::DIVIDE_NUMBER: return Opcode::DIVIDE_FLOAT;
    case Opcode::EQUAL_NUMBER: return Opcode::EQUAL_FLOAT;
    case Opcode::LESS_NUMBER: return Opcode::LESS_FLOAT;
    case Opcode::LESS_EQUAL_NUMBER: return Opcode::LESS_EQUAL_FLOAT;
    default: return std::nullopt;
  }
}

// Arithmetic is kept apart from the comparisons because only arithmetic turns the Int of a mixed
// pair into a Float. Comparisons of a mixed pair go to specializedMixedComparison instead.
bool floatArithmeticOpcode(Opcode op) {
  return op == Opcode::ADD_NUMBER || op == Opcode::SUBTRACT_NUMBER || op == Opcode::MULTIPLY_NUMBER ||
         op == Opcode::DIVIDE_NUMBER;
}

// INT_BINARY_CONST is one opcode for many operations: the value returned here travels in its third
// operand and the constant's index in the last one. An opcode outside the list gives an empty
// answer, and the caller falls back to the two-register form.
std::optional<IntBinaryOperation> intConstantOperation(Opcode op) {
  switch (op) {
    case Opcode::ADD_INT: return IntBinaryOperation::Add;
    case Opcode::SUBTRACT_INT: return IntBinaryOperation::Subtract;
    case Opcode::MULTIPLY_INT: return IntBinaryOperation::Multiply;
    case Opcode::DIVIDE_INT: return IntBinaryOperation::Divide;
    case Opcode::REMAINDER_INT: return IntBinaryOperation::Remainder;
    case Opcode::EQUAL_INT: return IntBinaryOperation::Equal;
    case Opcode::LESS_INT: return IntBinaryOperation::Less;
    case Opcode::LESS_EQUAL_INT: return IntBinaryOperation::LessEqual;
    default: return std::nullopt;
  }
}

// An expression that is a nested form has a null term, so the pointer is tested before the kind.
bool isIntegerTerm(const expression& e) { return e.term && e.term->kind == TermKind::Integer; }

// The span of the operator form's first operand, where the unboxing of the
// left register of a constant path is placed.
Span firstOperandSpan(const Form& form) {
  // A form with no operands falls back to its own span, so a diagnostic always has a place to
  // point to.
  expressionList operands = formExpressions(form);
  return operands.empty() ? form.span : expressionSpan(operands[0]);
}

}  // namespace

// Asked last, after specialization: an opcode that is still generic at that point needs both
// operands boxed.
bool genericNumberOpcode(Opcode op) {
  return floatArithmeticOpcode(op) || op == Opcode::EQUAL_NUMBER || op == Opcode::LESS_NUMBER ||
         op == Opcode::LESS_EQUAL_NUMBER;
}

// Handles only the comparisons of one Int with one Float. Both stay in their own representation,
// with no INT_TO_FLOAT, and the opcode says which side is the Int. For `1 < 2.5` the kinds are Int
// and Float, so the answer is COMPARE_INT_FLOAT with Less as its immediate. Equal kinds and boxed
// Numbers give an empty answer.
std::optional<std::pair<Opcode, int32_t>> specializedMixedComparison(Opcode op, valueKind left, valueKind right) {
  MixedComparisonOperation operation;
  switch (op) {
    case Opcode::EQUAL_NUMBER: operation = MixedComparisonOperation::Equal; break;
    case Opcode::LESS_NUMBER: operation = MixedComparisonOperation::Less; break;
    case Opcode::LESS_EQUAL_NUMBER: operation = MixedComparisonOperation::LessEqual; break;
    // Arithmetic and already specialized opcodes leave here, so `operation` has been set on every
    // path that reads it.
    default: return std::nullopt;
  }
  auto imm = static_cast<int32_t>(operation);
  if (left == valueKind::Int && right == valueKind::Float) return std::pair{Opcode::COMPARE_INT_FLOAT, imm};
  if (left == valueKind::Float && right == valueKind::Int) return std::pair{Opcode::COMPARE_FLOAT_INT, imm};
  return std::nullopt;
}

// Tries the constant forms first, then lowers both operands, checks and unboxes them, picks the
// instruction from the two static kinds and boxes again only if the generic one remains.
// `exchange` swaps the registers in the emitted instruction, not the order of evaluation: with it,
// LESS computes `right < left`, which is how a greater-than can be expressed, while argument 1
// still runs first.
Expected<Reg> functionBuilder::compileNumericBinary(const Form& form, expressions args, Opcode intOp, Opcode numberOp,
                                                    valueKind result, bool exchange) {
  std::string head = headWord(form);
  if (args.size() != 2)
    return fail(form.span, head + " expects 2 arguments, got " + std::to_string(args.size()));
  // A literal on the left may move to the constant side only where swapping operands keeps the
  // result, so subtraction, division and the comparisons are left out. `(+ 1 x)` becomes x Add 1,
  // just as `(+ x 1)` does.
  if (!exchange && (intOp == Opcode::ADD_INT || intOp == Opcode::MULTIPLY_INT)) {
    auto handled = compileCommutativeNumericConstantLeft(form, args, intOp, numberOp, result);
    if (!handled) return std::unexpected(handled.error());
    // An empty optional means that nothing was lowered, so carrying on below does not evaluate an
    // argument twice.
    if (*handled) return **handled;
  }
  auto left = compileExpression(args[0]);
  if (!left) return left;
  Reg l = *left;
  // The constant form has its register on the left and its literal on the right, so it cannot
  // serve exchanged operands. The left operand is already lowered here and is handed over as a
  // register; args[1] is still untouched if the answer is empty.
  if (!exchange && kindOf(l) == valueKind::Int) {
    auto handled = compileIntBinaryConstant(form, l, args[1], intOp, result);
    if (!handled) return std::unexpected(handled.error());
    if (*handled) return **handled;
  }
  auto right = compileExpression(args[1]);
  if (!right) return right;
  Reg r = *right;

  // The kinds are read once and kept. `l` and `r` are replaced below by unboxed, converted or
  // boxed registers, but the choice of instruction and the result kind must follow the operands as
  // written.
  const valueKind lk = kindOf(l);
  const valueKind rk = kindOf(r);
  if (!numericKind(lk)) return failWith(valueTypeProblem(expressionSpan(args[0]), "argument 1 to " + head, "Number", l));
  if (!numericKind(rk)) return failWith(valueTypeProblem(expressionSpan(args[1]), "argument 2 to " + head, "Number", r));
  // Unboxing waits until both operands are lowered and both kinds are accepted. A Number operand
  // is skipped, since its real kind is known only at run time.
  if (lk == valueKind::Int || lk == valueKind::Float) {
    auto u = unboxDynamic(l, lk, expressionSpan(args[0]));
    if (!u) return u;
    l = *u;
  }
  if (rk == valueKind::Int || rk == valueKind::Float) {
    auto u = unboxDynamic(r, rk, expressionSpan(args[1]));
    if (!u) return u;
    r = *u;
  }

  // Starts from the boxed instruction, which stays in place when one side is neither Int nor
  // Float, for example an Int beside a Number.
  Opcode op = numberOp;
  if (lk == valueKind::Int && rk == valueKind::Int) {
    op = intOp;
  } else if (auto floatOp = specializedFloatOpcode(numberOp)) {
    if (lk == valueKind::Float && rk == valueKind::Float) {
      op = *floatOp;
    } else if (floatArithmeticOpcode(numberOp) &&
               ((lk == valueKind::Int && rk == valueKind::Float) || (lk == valueKind::Float && rk == valueKind::Int))) {
      // Only the Int side is converted, and into a fresh register, because the source may be the
      // register a name is bound to. In `(+ n 0.5)` with an Int n, `l` becomes the converted copy,
      // n keeps its Int, and ADD_FLOAT is used.
      bool leftInt = lk == valueKind::Int;
      auto converted = emitIntToFloat(leftInt ? l : r, expressionSpan(args[leftInt ? 0 : 1]));
      if (!converted) return converted;
      (leftInt ? l : r) = *converted;
      op = *floatOp;
    }
  }

  auto out = allocateRegister(form.span);
  if (!out) return out;
  // Arithmetic callers pass Number and get the kind worked out from the operands; other results,
  // such as Bool for a comparison, are taken as given.
  setKind(*out, result == valueKind::Number ? numericResultKind(lk, rk) : result);

  // From here on `b` and `c` are the instruction's operands in emitted order, and bArg and cArg
  // follow them so that a boxing step is placed at the right source expression.
  Reg b = exchange ? r : l;
  Reg c = exchange ? l : r;
  const expression& bArg = exchange ? args[1] : args[0];
  const expression& cArg = exchange ? args[0] : args[1];
  int32_t imm = 0;
  // The kinds are swapped together with the registers. For an exchanged comparison of Int and
  // Float the emitted left side is the Float, so COMPARE_FLOAT_INT is chosen. Taking this path
  // also makes the opcode non-generic, which skips the boxing below.
  if (auto mixed = specializedMixedComparison(op, exchange ? rk : lk, exchange ? lk : rk)) {
    op = mixed->first;
    imm = mixed->second;
  }
  // A generic instruction reads boxed operands, so an Int or Float that was unboxed above is boxed
  // again here.
  if (genericNumberOpcode(op)) {
    auto boxedB = boxDynamic(b, valueKind::Number, expressionSpan(bArg));
    if (!boxedB) return boxedB;
    b = *boxedB;
    auto boxedC = boxDynamic(c, valueKind::Number, expressionSpan(cArg));
    if (!boxedC) return boxedC;
    c = *boxedC;
  }
  emit(op, *out, b, c, imm, form.span);
  return *out;
}

// Handles a literal first operand for addition and multiplication only: whatever is not ADD_INT is
// treated as a multiplication, so callers must filter the opcode first. An empty answer means
// args[0] is no integer literal and nothing has been emitted.
Expected<std::optional<Reg>> functionBuilder::compileCommutativeNumericConstantLeft(const Form& form, expressions args,
                                                                                   Opcode intOp, Opcode, valueKind) {
  if (!isIntegerTerm(args[0])) return std::optional<Reg>();
  const phase0::Term& literal = *args[0].term;
  // The literal is converted before the other operand is lowered, so a literal that cannot be
  // represented is reported ahead of any error in args[1].
  auto constant = literalConstant(literal);
  if (!constant) return fail(literal.span, literalFailureMessage(constant.error()));
  auto right = compileExpression(args[1]);
  if (!right) return std::unexpected(right.error());
  Reg r = *right;
  const valueKind rk = kindOf(r);
  if (!numericKind(rk))
    return failWith(valueTypeProblem(expressionSpan(args[1]), "argument 2 to " + headWord(form), "Number", r));
  const bool add = intOp == Opcode::ADD_INT;

  if (rk == valueKind::Int || rk == valueKind::Float) {
    auto u = unboxDynamic(r, rk, expressionSpan(args[1]));
    if (!u) return std::unexpected(u.error());
    r = *u;
  }
  int32_t k = addConstant(std::move(constant->first));
  // With an Int on the other side, the literal becomes the instruction's constant and needs no
  // register of its own.
  if (rk == valueKind::Int) {
    auto out = allocateRegister(form.span);
    if (!out) return std::unexpected(out.error());
    setKind(*out, valueKind::Int);
    auto operation = add ? IntBinaryOperation::Add : IntBinaryOperation::Multiply;
    emit(Opcode::INT_BINARY_CONST, *out, r, static_cast<int>(operation), k, form.span);
    return std::optional<Reg>(*out);
  }

  // Otherwise the literal needs a register. It is loaded after the other operand has been
  // evaluated, which changes nothing a program can see, because loading a constant has no effects.
  auto loaded = allocateRegister(literal.span);
  if (!loaded) return std::unexpected(loaded.error());
  Reg kReg = *loaded;
  setKind(kReg, valueKind::Int);
  emit(Opcode::LOAD_CONST, kReg, 0, 0, k, literal.span);
  Opcode op = add ? Opcode::ADD_NUMBER : Opcode::MULTIPLY_NUMBER;
  valueKind resultKind = rk == valueKind::Number ? valueKind::Number : valueKind::Untyped;
  // Beside a Float the literal is converted too: `(* 2 x)` with a Float x loads 2, applies
  // INT_TO_FLOAT and emits MULTIPLY_FLOAT.
  if (rk == valueKind::Float) {
    auto converted = emitIntToFloat(kReg, literal.span);
    if (!converted) return std::unexpected(converted.error());
    kReg = *converted;
    op = add ? Opcode::ADD_FLOAT : Opcode::MULTIPLY_FLOAT;
    resultKind = valueKind::Float;
  }
  auto out = allocateRegister(form.span);
  if (!out) return std::unexpected(out.error());
  setKind(*out, resultKind);
  // The literal's register goes first, which keeps the written operand order.
  emit(op, *out, kReg, r, 0, form.span);
  return std::optional<Reg>(*out);
}

// Expects `left` to be of kind Int, which both callers in this file test beforehand.
Expected<std::optional<Reg>> functionBuilder::compileIntBinaryConstant(const Form& form, Reg left,
                                                                      const expression& right, Opcode intOp,
                                                                      valueKind result) {
  auto operation = intConstantOperation(intOp);
  if (!operation) return std::optional<Reg>();
  return compileIntBinaryConstantOperation(form, left, right, *operation, result);
}

Expected<std::optional<Reg>> functionBuilder::compileIntBinaryConstantOperation(const Form& form, Reg left,
                                                                               const expression& right,
                                                                               IntBinaryOperation operation,
                                                                               valueKind result) {
  // Leaves before anything is emitted, so the caller can still lower `right` in the ordinary way.
  if (!isIntegerTerm(right)) return std::optional<Reg>();
  auto constant = literalConstant(*right.term);
  if (!constant) return fail(right.term->span, literalFailureMessage(constant.error()));
  // Int here is only the static kind; INT_BINARY_CONST needs the raw value, so the register is
  // unboxed first.
  auto unboxed = unboxDynamic(left, valueKind::Int, firstOperandSpan(form));
  if (!unboxed) return std::unexpected(unboxed.error());
  auto out = allocateRegister(form.span);
  if (!out) return std::unexpected(out.error());
  int32_t k = addConstant(std::move(constant->first));
  // Only Bool is taken from the caller. A requested Number becomes Int, since an Int combined with
  // an integer literal gives an Int.
  setKind(*out, result == valueKind::Bool ? valueKind::Bool : valueKind::Int);
  emit(Opcode::INT_BINARY_CONST, *out, *unboxed, static_cast<int>(operation), k, form.span);
  return std::optional<Reg>(*out);
}

Expected<Reg> functionBuilder::compileIntegerBinary(const Form& form, expressions args, Opcode intOp,
                                                    valueKind result) {
  // Passing false hands the operands to the instruction in the order they are written.
  return compileIntegerBinaryOrdered(form, args, intOp, result, false);
}

Expected<Reg> functionBuilder::compileIntegerBinaryOrdered(const Form& form, expressions args, Opcode intOp,
                                                           valueKind result, bool ordered) {
  std::string head = headWord(form);
  if (args.size() != 2) return fail(form.span, head + " expects exactly two arguments");
  auto left = compileExpression(args[0]);
  if (!left) return left;
  if (kindOf(*left) == valueKind::Int) {
    auto handled = compileIntBinaryConstant(form, *left, args[1], intOp, result);
    if (!handled) return std::unexpected(handled.error());
    if (*handled) return **handled;
  }
  auto right = compileExpression(args[1]);
  if (!right) return right;
  // Both operands are lowered before either is constrained, so an error inside the second argument
  // is reported before a wrong kind in the first.
  if (!constrainRegisterKind(*left, valueKind::Int))
    return failWith(valueTypeProblem(expressionSpan(args[0]), "argument 1 to " + head, "Int", *left));
  if (!constrainRegisterKind(*right, valueKind::Int))
    return failWith(valueTypeProblem(expressionSpan(args[1]), "argument 2 to " + head, "Int", *right));
  auto l = unboxDynamic(*left, valueKind::Int, expressionSpan(args[0]));
  if (!l) return l;
  auto r = unboxDynamic(*right, valueKind::Int, expressionSpan(args[1]));
  if (!r) return r;
  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, valueKind::Int);
  emit(intOp, *out, ordered ? *r : *l, ordered ? *l : *r, 0, form.span);
  return *out;
}

// The result goes to a new register and `source` is left unchanged, so a name bound to it still
// reads an Int. The caller must pass an unboxed Int.
Expected<Reg> functionBuilder::emitIntToFloat(Reg source, const Span& span) {
  auto r = allocateRegister(span);
  if (!r) return r;
  setKind(*r, valueKind::Float);
  emit(Opcode::INT_TO_FLOAT, *r, source, 0, 0, span);
  return *r;
}

Expected<Reg> functionBuilder::emitFloatConstant(const Span& span, double value) {
  auto r = allocateRegister(span);
  if (!r) return r;
  // The value lives in the constant pool; the instruction carries only its index.
  int32_t k = addConstant(bytecode::Constant::floating(value));
  setKind(*r, valueKind::Float);
  emit(Opcode::LOAD_CONST, *r, 0, 0, k, span);
  return *r;
}

Expected<Reg> functionBuilder::emitBoolConstant(bool value, const Span& span) {
  auto r = allocateRegister(span);
  if (!r) return r;
  int32_t k = addConstant(bytecode::Constant::boolean(value));
  setKind(*r, valueKind::Bool);
  emit(Opcode::LOAD_CONST, *r, 0, 0, k, span);
  return *r;
}

}  // namespace tavrine::compiler
