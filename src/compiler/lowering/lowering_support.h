// Helpers shared by the function and control lowering files; not part of
// the builder's interface.
#pragma once

#include <string>

#include "compiler/function_builder.h"

namespace tavrine::compiler {

// An annotation's written type, its parts joined with "."; empty for any
// other term.
std::string joinedTypeName(const phase0::Term& term);

// The steps of a `let` line after its value is lowered: the vector test or
// the annotation's checks and unboxing, then the binding.
Expected<void> bindLetValue(functionBuilder& b, const phase0::Form& form, Reg value);

// The type with its type parameters replaced by their bindings; the text
// itself when it does not parse.
std::string substituteType(const std::string& type, const typeBindings& bindings);

// Sets the builder's binding map aside and puts it back on every way out of
// a scope; inside, the scope starts with the same names.
class bindingScope {
 public:
  explicit bindingScope(functionBuilder& b) : b_(b), saved_(b.bindings) { b_.bindings.reserve(saved_.size() + 4); }
  ~bindingScope() { b_.bindings = std::move(saved_); }
  bindingScope(const bindingScope&) = delete;
  bindingScope& operator=(const bindingScope&) = delete;

 private:
  functionBuilder& b_;
  bindingMap saved_;
};

// "NAME expects N arguments, got M".
std::string arityMessage(const std::string& name, size_t expected, size_t got);

// Lowers each argument in order (never in tail position) and copies the
// registers into a fresh window; the window's first register (0 for none).
Expected<Reg> compileArgumentWindow(functionBuilder& b, expressions args, const phase0::Span& span,
                                    std::vector<Reg>* registers = nullptr);

}  // namespace tavrine::compiler

namespace tavrine::compiler {

// Whether a register holds its value as a boxed dynamic value: a dynamic
// kind, or a register flagged dynamic.
bool boxedRepresentation(const functionBuilder& b, Reg r);

// Turns the MOVE at `index` that copies a raw branch value of kind `kind`
// into a shared result register into the BOX_DYNAMIC of that value, so that
// every branch leaves the result in one representation.
void boxMoveInPlace(functionBuilder& b, size_t index, valueKind kind);

// Forgets what is known of one register, leaving every other as it is.
void forgetRegisterMetadata(functionBuilder& b, Reg r);

}  // namespace tavrine::compiler
