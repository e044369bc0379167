// Placeholders for the expression and collection lowering until it is
// built; each definition moves out of this file as its real one lands.
#include "compiler/function_builder.h"
#include "compiler/not_built.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

using phase0::Form;
using phase0::Span;
using phase0::Term;
using bytecode::Opcode;

// The form wins when both pointers are set, and the term is dereferenced only when the form is
// null, so a caller must pass at least one of them. The tail flag goes on unchanged to whichever
// lowering is picked.
Expected<Reg> functionBuilder::compileExpressionTail(const Term* term, const Form* form, bool tail) {
  if (form) return compileFormTail(*form, tail);
  return compileTermTail(*term, tail);
}
// Besides compileExpressionTail, compilePipe comes here for an initial value on the head line, and
// compileKeywordValue for an entry with two terms such as `:name value`. Both pass false for tail,
// because more work follows the value.
Expected<Reg> functionBuilder::compileTermTail(const Term&, bool) { return notBuilt("compileTermTail"); }
// The method's name goes to notBuilt as a plain string that nothing ties to the definition, here
// and in the others of this shape, so a rename has to change both.
Expected<Reg> functionBuilder::compileConstantReference(const Term&, bool, const functionSymbol&) {
  return notBuilt("compileConstantReference");
}
Expected<Reg> functionBuilder::compileBuiltinFunctionValue(const Term&, int) {
  return notBuilt("compileBuiltinFunctionValue");
}
Expected<Reg> functionBuilder::compileInterpolatedString(const Term&) { return notBuilt("compileInterpolatedString"); }
Expected<Reg> functionBuilder::compileRecordPath(const Term&) { return notBuilt("compileRecordPath"); }
Expected<Reg> functionBuilder::compileVector(const Term&) { return notBuilt("compileVector"); }
Expected<Reg> functionBuilder::compileVectorExpressions(const Span&, expressions) {
  return notBuilt("compileVectorExpressions");
}
Expected<Reg> functionBuilder::compileBoundedVectorExpressions(const Span&, expressions) {
  return notBuilt("compileBoundedVectorExpressions");
}
// The elements arrive already in registers, where compileVectorExpressions takes them as
// expressions. The list is a non-const reference, so a body that edits it changes the caller's
// copy.
Expected<Reg> functionBuilder::emitVector(const Span&, std::vector<Reg>&) { return notBuilt("emitVector"); }
Expected<Reg> functionBuilder::compileCollectionTransform(const Form&, expressions, Opcode) {
  return notBuilt("compileCollectionTransform");
}
Expected<Reg> functionBuilder::compileReduce(const Form&, expressions) { return notBuilt("compileReduce"); }
Expected<Reg> functionBuilder::compileCollectionQuery(const Form&, expressions, Opcode, valueKind) {
  return notBuilt("compileCollectionQuery");
}
Expected<Reg> functionBuilder::compileVectorUnary(const Form&, expressions, Opcode, valueKind) {
  return notBuilt("compileVectorUnary");
}
Expected<Reg> functionBuilder::compileVectorBinary(const Form&, expressions, Opcode) {
  return notBuilt("compileVectorBinary");
}
Expected<Reg> functionBuilder::compileVectorConcat(const Form&, expressions) { return notBuilt("compileVectorConcat"); }
Expected<Reg> functionBuilder::compileVectorReplace(const Form&, expressions) { return notBuilt("compileVectorReplace"); }
Expected<Reg> functionBuilder::compileDict(const Form&) { return notBuilt("compileDict"); }
Expected<Reg> functionBuilder::compileBoundedDict(const Form&) { return notBuilt("compileBoundedDict"); }
Expected<Reg> functionBuilder::compileCollectionGet(const Form&, expressions) { return notBuilt("compileCollectionGet"); }
Expected<Reg> functionBuilder::compileDictAssoc(const Form&, expressions) { return notBuilt("compileDictAssoc"); }
Expected<Reg> functionBuilder::compileDictMerge(const Form&, expressions) { return notBuilt("compileDictMerge"); }
// The two Opcode parameters sit side by side with one type, so a call that swaps them still
// compiles; their order has to be kept when the signature or a call changes.
Expected<Reg> functionBuilder::compileNumericBinary(const Form&, expressions, Opcode, Opcode, valueKind, bool) {
  return notBuilt("compileNumericBinary");
}
Expected<Reg> functionBuilder::compileIntegerBinary(const Form&, expressions, Opcode, valueKind) {
  return notBuilt("compileIntegerBinary");
}
Expected<Reg> functionBuilder::compileIntegerBinaryOrdered(const Form&, expressions, Opcode, valueKind, bool) {
  return notBuilt("compileIntegerBinaryOrdered");
}
// The empty optional is a success without a register, not a failure: the outer Expected carries
// errors, the inner optional says whether a register was produced. A caller has to test both
// layers before it reads a register.
Expected<std::optional<Reg>> functionBuilder::compileCommutativeNumericConstantLeft(const Form&, expressions, Opcode,
                                                                                   Opcode, valueKind) {
  return std::optional<Reg>();
}
// One operand is already in a register and the other is still an expression. The empty answer
// emits nothing and leaves both untouched, so the caller still has the second operand to compile.
Expected<std::optional<Reg>> functionBuilder::compileIntBinaryConstant(const Form&, Reg, const expression&, Opcode,
                                                                      valueKind) {
  return std::optional<Reg>();
}
// Gives the same empty success as compileIntBinaryConstant, but the operation is named by a
// bytecode::IntBinaryOperation instead of an Opcode.
Expected<std::optional<Reg>> functionBuilder::compileIntBinaryConstantOperation(const Form&, Reg, const expression&,
                                                                               bytecode::IntBinaryOperation,
                                                                               valueKind) {
  return std::optional<Reg>();
}
Expected<Reg> functionBuilder::emitIntToFloat(Reg, const Span&) { return notBuilt("emitIntToFloat"); }
Expected<Reg> functionBuilder::compileEquality(const Form&, expressions) { return notBuilt("compileEquality"); }
Expected<Reg> functionBuilder::compileNegatedEquality(const Form&, expressions) {
  return notBuilt("compileNegatedEquality");
}
// Neither evaluates the arguments nor emits code, so after an empty answer they can still be
// compiled once by the caller without repeating an effect.
Expected<std::optional<Reg>> functionBuilder::compileRemainderPredicate(expressions, bool) {
  return std::optional<Reg>();
}
Expected<Reg> functionBuilder::compileNot(const Form&, expressions) { return notBuilt("compileNot"); }
Expected<Reg> functionBuilder::compileLogical(const Form&, expressions) { return notBuilt("compileLogical"); }
Expected<Reg> functionBuilder::emitFloatConstant(const Span&, double) { return notBuilt("emitFloatConstant"); }
// The value comes before the span here and in emitStringConstant, but after it in
// emitFloatConstant. compileValuePredicate uses this for a `nil?` whose answer is settled by the
// operand's kind.
Expected<Reg> functionBuilder::emitBoolConstant(bool, const Span&) { return notBuilt("emitBoolConstant"); }
// When compileRecordConstructor fills its window in place, it calls this for each field and
// allocates the value's slot right after. It later computes that slot as window + 2 * i + 1, so
// the key must be a newly allocated register with none left allocated above it: with the window at
// 10, field 2 has its key in 14 and its value in 15.
Expected<Reg> functionBuilder::emitStringConstant(const std::string&, const Span&) {
  return notBuilt("emitStringConstant");
}
Expected<Reg> functionBuilder::compileStringify(const Form&, expressions) { return notBuilt("compileStringify"); }
Expected<Reg> functionBuilder::compileConcat(const Form&, expressions) { return notBuilt("compileConcat"); }
Expected<Reg> functionBuilder::compileStringReplace(const Form&, expressions) { return notBuilt("compileStringReplace"); }
Expected<Reg> functionBuilder::compileStringUnary(const Form&, expressions, Opcode) {
  return notBuilt("compileStringUnary");
}
// Three valueKind parameters in a row can be swapped without a compile error, so check their order
// at each call.
Expected<Reg> functionBuilder::compileStringBinary(const Form&, expressions, Opcode, valueKind, valueKind, valueKind) {
  return notBuilt("compileStringBinary");
}
Expected<Reg> functionBuilder::compileConversion(const Form&, expressions, Opcode, valueKind) {
  return notBuilt("compileConversion");
}
Expected<Reg> functionBuilder::compileTryConversion(const Form&, expressions, Opcode) {
  return notBuilt("compileTryConversion");
}
Expected<Reg> functionBuilder::compileRange(const Form&, expressions) { return notBuilt("compileRange"); }
Expected<Reg> functionBuilder::compileSlice(const Form&, expressions) { return notBuilt("compileSlice"); }
Expected<Reg> functionBuilder::compileValuePredicate(const Form&, expressions, Opcode) {
  return notBuilt("compileValuePredicate");
}
Expected<Reg> functionBuilder::compileJSON(const Form&, expressions, Opcode) { return notBuilt("compileJSON"); }

// False holds even for a signature compared with itself, so no pair of callables counts as
// matching.
bool sameCallableSignature(const callableSignature&, const callableSignature&) { return false; }
// The result here is a pair, not a register, so what notBuilt returns has to convert to more than
// one Expected type. The Expected also lets this helper report an error, which its neighbours
// returning bool or optional can't.
Expected<std::pair<bytecode::Constant, valueKind>> literalConstant(const Term&) { return notBuilt("literalConstant"); }
// Even a literal 0 gives false, so a caller must not take false as proof that a value is nonzero.
bool zeroIntegerExpression(const Term*, const Form*) { return false; }
std::optional<std::pair<expression, expression>> binaryFormExpressions(const Form&) { return std::nullopt; }
// Takes the same term-or-form pair as compileExpressionTail, but reads neither pointer, so null is
// harmless here. A nullopt is not the same as an optional holding an empty string.
std::optional<std::string> constantStringExpression(const Term*, const Form*) { return std::nullopt; }
std::optional<std::string> literalStringExpression(const expression&) { return std::nullopt; }

}  // namespace tavrine::compiler
