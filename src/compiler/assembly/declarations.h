// Declaration-level passes of program assembly: constants into functions,
// record and variant schemas with their constructors, generic type
// parameters and function headers. Every error carries the entry path.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>

#include "compiler/program_compiler.h"

namespace tavrine::compiler {

// An error at the span's start, in the compilation's entry module.
std::unexpected<Failure> programError(const programCompiler& program, const phase0::Span& span, std::string message);
// An error about a declaration, placed in the module the declaration came
// from (the entry path when the driver recorded none), so that the line and
// column point into the right file.
std::unexpected<Failure> declarationError(const programCompiler& program, const phase0::Form& declaration,
                                          const phase0::Span& span, std::string message);

// The form list with every `const` form replaced, in place, by a function
// of no parameters; fills `constantNames`.
Expected<FormList> lowerConstants(programCompiler& program, const FormList& forms);

// The built-in Result variant and its two constructors.
void registerBuiltinResult(programCompiler& program);

// Registers a `record` or `variant` form's name (no fields or cases yet).
Expected<void> registerRecordOrVariant(programCompiler& program, const phase0::Form& form);
Expected<void> compileRecordSchema(programCompiler& program, const phase0::Form& form);
Expected<void> compileVariantSchema(programCompiler& program, const phase0::Form& form);
Expected<void> validateTypeParameters(const programCompiler& program, const phase0::Term& name);

struct functionHeaderParts {
  const phase0::Term* name = nullptr;
  std::span<const phase0::Term> parameters;
};
// The name and parameters of a `def` or `intrinsic` form, checked.
Expected<functionHeaderParts> functionHeader(const programCompiler& program, const phase0::Form& form);

// The first fault of one parameter term, given the names seen so far (by
// binding: two parameters the macro expander made from one written name
// are different parameters).
std::optional<std::string> validateParameterPattern(std::set<std::string>& seen, const phase0::Term& parameter);

}  // namespace tavrine::compiler
