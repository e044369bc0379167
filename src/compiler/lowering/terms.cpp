// Every operand of a form is lowered here: names, literals and the term
// shapes that have lowerings of their own. Nothing is folded: a literal is
// one LOAD_CONST, a name of a binding no instruction at all.
#include <charconv>

#include "compiler/function_builder.h"
#include "compiler/lowering/expression_support.h"
#include "compiler/lowering/name_tables.h"
#include "compiler/program_compiler.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/float_text.h"
#include "support/quote.h"

namespace tavrine::compiler {

using bytecode::Constant;
using bytecode::Opcode;
using phase0::Form;
using phase0::Term;
using phase0::TermKind;

namespace {

// A form of one path term with the term's text and span, as the bare `dict`
// and a payload-less case name are lowered.
Form singleTermForm(const Term& term) {
  Form form;
  // The form gets a clone because it owns its terms, while the original stays in the tree.
  form.terms.push_back(phase0::cloneTerm(term));
  form.span = term.span;
  return form;
}

std::string numberParseError(const std::string& text, const char* reason) {
  return "parsing " + quote(text) + ": " + reason;
}

}  // namespace

// One of the two pointers must be set. A form wins when both are, and the term is dereferenced
// without a test.
Expected<Reg> functionBuilder::compileExpressionTail(const Term* term, const Form* form, bool tail) {
  if (form) return compileFormTail(*form, tail);
  return compileTermTail(*term, tail);
}

// `(name)`, a group of one name, calls the name when it is a declared
// function or a local known to hold a function, as the checking road reads
// it; any other group is its form, and any other name in parentheses (a
// local of another kind, a constant, a case) is its value.
Expected<std::optional<Reg>> functionBuilder::compileCalledGroupName(const Form& inner, bool tail) {
  // An empty answer means this is no call, and compileTermTail then lowers the group as an
  // ordinary form.
  if (inner.terms.size() != 1 || !inner.children.empty()) return std::nullopt;
  const Term& name = inner.terms[0];
  if (name.kind != TermKind::Path || name.text == "dict") return std::nullopt;
  // A case name is a value even in parentheses, so it is left to the constructor branch of
  // compileTermTail.
  if (name.binding() == 0 && program->constructors.contains(name.text)) return std::nullopt;
  // A local of the same name shadows the declared function.
  auto lexical = resolveLexical(name.BindingRootName(), name.span);
  if (!lexical) return std::unexpected(lexical.error());
  if (*lexical) {
    // The local must be statically a function. A field path, another kind or a value still in
    // dynamic form is not called here.
    if (name.parts().size() != 1 || kindOf(**lexical) != valueKind::Function || registerDynamic.has(**lexical))
      return std::nullopt;
  } else {
    // A name marked as bound but not found is left for compileTermTail, which reports the missing
    // binding.
    if (name.binding() != 0) return std::nullopt;
    auto it = program->symbols.find(name.text);
    if (it == program->symbols.end() || it->second.constant) return std::nullopt;
  }
  // The call target borrows the name from inner, and the argument list is a span over this one
  // local, so both need to last only for the call below.
  const expression target{&name, nullptr};
  auto called = compileZeroArgumentCall(inner, expressions(&target, 1), tail);
  if (!called) return std::unexpected(called.error());
  return *called;
}

// The order of the tests decides what a name means: dict, then a dotted path, a case, a local, a
// declared symbol and last a builtin. A declared function therefore hides a builtin of the same
// name. Terms that are neither groups nor paths are interpolated strings, vectors or plain
// literals.
Expected<Reg> functionBuilder::compileTermTail(const Term& term, bool tail) {
  if (term.kind == TermKind::Group && term.expr) {
    auto called = compileCalledGroupName(*term.expr, tail);
    if (!called) return std::unexpected(called.error());
    if (*called) return **called;
    return compileFormTail(*term.expr, tail);
  }

  if (term.kind == TermKind::Path) {
    if (term.text == "dict") return compileDict(singleTermForm(term));
    if (term.parts().size() > 1) return compileRecordPath(term);
    if (term.binding() == 0) {
      if (auto it = program->constructors.find(term.text); it != program->constructors.end()) {
        // A case without payload is built on the spot, while one with a payload becomes a function
        // value that still awaits it.
        if (!it->second.caseDef->hasPayload) {
          Form form = singleTermForm(term);
          return compileVariantConstructor(form, {}, it->second);
        }
        return compileConstructorFunctionValue(term, it->second);
      }
    }
    auto lexical = resolveLexical(term.BindingRootName(), term.span);
    if (!lexical) return std::unexpected(lexical.error());
    // This is the binding's own register, not a copy, so a caller that wants to write must take
    // another one.
    if (*lexical) return **lexical;
    if (term.binding() != 0) return fail(term.span, term.text + " has no matching lexical binding");
    if (auto it = program->symbols.find(term.text); it != program->symbols.end()) {
      const functionSymbol& sym = it->second;
      if (sym.constant) return compileConstantReference(term, tail, sym);
      auto r = allocateRegister(term.span);
      if (!r) return r;
      setKind(*r, valueKind::Function);
      // The signature is kept with the register so that later lowerings can know what the function
      // value takes and returns.
      setRegisterCallable(*r, callableSignature{sourceCallableName(term.text), sym});
      emit(Opcode::LOAD_FUNCTION, *r, 0, 0, static_cast<int32_t>(sym.index), term.span);
      return *r;
    }
    if (auto arity = builtinArity(term.text)) return compileBuiltinFunctionValue(term, *arity);
    return fail(term.span, term.text + " is not defined");
  }

  if (term.kind == TermKind::String && !term.stringParts().empty()) return compileInterpolatedString(term);
  if (term.kind == TermKind::Vector) return compileVector(term);

  auto literal = literalConstant(term);
  if (!literal) return fail(term.span, literalFailureMessage(literal.error()));
  auto r = allocateRegister(term.span);
  if (!r) return r;
  int32_t index = addConstant(std::move(literal->first));
  setKind(*r, literal->second);
  emit(Opcode::LOAD_CONST, *r, 0, 0, index, term.span);
  return *r;
}

// The load itself says nothing about the value, so the kind, record, variant and type known from
// the symbol are copied to the register for later checks.
Expected<Reg> functionBuilder::compileConstantReference(const Term& term, bool, const functionSymbol& sym) {
  auto r = allocateRegister(term.span);
  if (!r) return r;
  setKind(*r, sym.resultKind);
  rememberRegisterRecord(*r, sym.resultRecord);
  rememberRegisterVariant(*r, sym.resultVariant);
  rememberRegisterType(*r, sym.resultType);
  if (sym.resultElementCallable) setRegisterElementCallable(*r, *sym.resultElementCallable);
  emit(Opcode::LOAD_GLOBAL, *r, 0, 0, static_cast<int32_t>(sym.index), term.span);
  return *r;
}

// Gives the constant together with its static kind and emits nothing. Failures carry a message
// alone; the caller adds the span.
Expected<std::pair<Constant, valueKind>> literalConstant(const Term& term) {
  using result = std::pair<Constant, valueKind>;
  auto refuse = [](std::string message) { return failWith(literalFailure(std::move(message))); };
  switch (term.kind) {
    case TermKind::Nil:
      return result{Constant::nil(), valueKind::Nil};
    case TermKind::Bool:
      // Any text other than true counts as false.
      return result{Constant::boolean(term.text == "true"), valueKind::Bool};
    case TermKind::Float: {
      auto x = floattext::parseDecimal(term.text);
      if (!x) return refuse(numberParseError(term.text, "value out of range"));
      return result{Constant::floating(*x), valueKind::Float};
    }
    case TermKind::String:
      // compileTermTail sends interpolated strings elsewhere before it gets here, so this guards
      // other callers.
      if (!term.stringParts().empty()) return refuse("interpolated string reached literal lowering");
      return result{Constant::string(term.text), valueKind::String};
    case TermKind::Integer: {
      int64_t v = 0;
      const char* first = term.text.data();
      const char* last = first + term.text.size();
      auto [end, ec] = std::from_chars(first, last, v, 10);
      // The limits are those of int64_t: 9223372036854775807 is accepted and 9223372036854775808
      // is out of range.
      if (ec == std::errc::result_out_of_range) return refuse(numberParseError(term.text, "value out of range"));
      // from_chars stops quietly at the first foreign character, so 12x would read as 12;
      // comparing end with last refuses it.
      if (ec != std::errc() || end != last) return refuse(numberParseError(term.text, "invalid syntax"));
      return result{Constant::integer(v), valueKind::Int};
    }
    default:
      return refuse("term is not a literal");
  }
}

// Two signatures match when async, parameter count, result and every parameter agree in kind,
// record, variant and type. The function's name and index are not compared, so different functions
// can match.
bool sameCallableSignature(const callableSignature& first, const callableSignature& second) {
  const functionSymbol& a = first.symbol;
  const functionSymbol& b = second.symbol;
  // Equal counts are settled first, so the loop below can use one index for both lists.
  if (a.async != b.async || a.parameterCount() != b.parameterCount()) return false;
  if (a.resultKind != b.resultKind || a.resultRecord != b.resultRecord || a.resultVariant != b.resultVariant ||
      a.resultType != b.resultType)
    return false;
  for (size_t i = 0; i < a.parameterCount(); ++i) {
    if (a.parameter.at(i) != b.parameter.at(i) || a.parameterRecord.at(i) != b.parameterRecord.at(i) ||
        a.parameterVariant.at(i) != b.parameterVariant.at(i) || a.parameterType.at(i) != b.parameterType.at(i))
      return false;
  }
  return true;
}

}  // namespace tavrine::compiler
