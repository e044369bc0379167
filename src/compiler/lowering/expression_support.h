// Small helpers shared by the expression and collection lowerings.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/function_builder.h"

namespace tavrine::compiler {

// A failure without a position: `literalConstant` refuses so, and its
// caller places the message.
inline Failure literalFailure(std::string message) { return Failure(Error{{}, 1, 1, std::move(message), {}}); }
inline std::string literalFailureMessage(const Failure& f) {
  return f.compileError() ? f.compileError()->Message : f.text();
}

// The Number opcodes (boxed operands, decided at run time).
bool genericNumberOpcode(bytecode::Opcode op);
// COMPARE_INT_FLOAT or COMPARE_FLOAT_INT with its operation for a Number
// comparison of an Int and a Float (left is the B operand).
std::optional<std::pair<bytecode::Opcode, int32_t>> specializedMixedComparison(bytecode::Opcode op, valueKind left,
                                                                                valueKind right);

inline std::string headWord(const phase0::Form& form) { return std::string(form.Head()); }

// Lowers every argument in source order, tail flag off; the first failure
// ends the walk.
inline Expected<std::vector<Reg>> compileArguments(functionBuilder& b, expressions args) {
  std::vector<Reg> out;
  out.reserve(args.size());
  for (const expression& e : args) {
    auto r = b.compileExpressionTail(e.term, e.form, false);
    if (!r) return std::unexpected(r.error());
    out.push_back(*r);
  }
  return out;
}

// `constrainRegisterKind`, then `unboxDynamic` to that kind at the
// argument: the register an instruction of that kind may read, or the
// "%s must be %s, got %s" error at the argument.
inline Expected<Reg> checkedOperand(functionBuilder& b, Reg r, valueKind kind, const expression& arg,
                                    const std::string& words, const std::string& expected) {
  if (!b.constrainRegisterKind(r, kind)) return failWith(b.valueTypeProblem(expressionSpan(arg), words, expected, r));
  return b.unboxDynamic(r, kind, expressionSpan(arg));
}

// The declared type of a record field read through a register whose record
// name may carry type arguments, with those arguments put in for the
// record's type parameters (when their counts agree), and what it names.
struct recordFieldType {
  std::string type;
  typeKind kind;
};
recordFieldType fieldTypeOf(programCompiler& program, const recordSchema& schema, const std::string& recordName,
                            const recordFieldSchema& field);

// A `Result` register of the given type, the type also its template.
inline void setResultVariantType(functionBuilder& b, Reg r, const std::string& type) {
  b.setKind(r, valueKind::Variant);
  b.rememberRegisterVariant(r, "Result");
  b.setRegisterType(r, type);
  b.rememberRegisterTemplate(r, type);
}

}  // namespace tavrine::compiler
