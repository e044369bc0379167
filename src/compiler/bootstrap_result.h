// The self-hosted compiler answers every call with one plain value. These
// readers turn that value into a bytecode module, a compile error with its
// diagnostic, or a plain error that names the first malformed place.
//
// The reading is strict: every element is tested for its kind and range,
// nothing is repaired or skipped, and the finished module still goes
// through the bytecode validator. Records are Vectors whose first element
// is a String tag; constants and instructions are untagged Vectors. The
// readers take plain values as `jsonValue` gives them (Vectors as lists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "bytecode/module.h"
#include "compiler/error.h"
#include "phase0/syntax/syntax_tree.h"
#include "support/error.h"
#include "value/value.h"

namespace tavrine::compiler {

// An Int as it stands, or a finite whole Float within ±(2^53 − 1):
// "%s is not an exact integer" for any other Float, "%s has type %T, want
// Int" for any other kind.
Result<int64_t> bootstrapInt(const value::Value& v, std::string_view context);
// The Int reading, then 0 <= n < 2^width; every failure, a wrong kind
// included, is "%s is not an unsigned %d-bit integer".
Result<uint64_t> bootstrapUint(const value::Value& v, int width, std::string_view context);
// The elements of a Vector, or "%s has type %T, want Vector". The span
// lives as long as `v`.
Result<std::span<const value::Value>> bootstrapVector(const value::Value& v, std::string_view context);

Result<bytecode::Constant> materializeBootstrapConstant(const value::Value& v, size_t index);
Result<bytecode::Function> materializeBootstrapFunction(const value::Value& v, size_t index);
Result<bytecode::Instruction> materializeBootstrapInstruction(const value::Value& v, size_t function,
                                                              size_t instruction);
Result<bytecode::Application> materializeBootstrapApplication(const value::Value& v, size_t functionCount);

// A module record becomes a validated (not prepared) module; an error/2
// answer becomes a compile `Error` carrying its diagnostic; every other
// failure, the error/1 answer ("bootstrap compilation failed: ...")
// included, is a plain failure.
Expected<bytecode::Module> MaterializeBootstrapBytecode(const value::Value& result);

Result<phase0::Diagnostic> materializeBootstrapDiagnostic(const value::Value& v);
Result<phase0::Span> materializeBootstrapSpan(const value::Value& v, std::string_view context);
Result<phase0::DiagnosticFix> materializeBootstrapFix(const value::Value& v, size_t index);
Result<phase0::SyntaxSource> materializeBootstrapSyntaxSource(const value::Value& v, std::string_view context);
Result<phase0::MacroDiagnosticFrame> materializeBootstrapMacroFrame(const value::Value& v, size_t index);

}  // namespace tavrine::compiler
