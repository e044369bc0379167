// The compiler's common type-error messages and the names they give
// functions and registers.
#include "compiler/program_compiler.h"
#include "compiler/types/type_split.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

// The file name of a module path without ".tvn".
std::string_view moduleFileStem(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path = path.substr(slash + 1);
  constexpr std::string_view ext = ".tvn";
  // The size test keeps the subtraction from wrapping on names shorter than the extension.
  if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext)
    path = path.substr(0, path.size() - ext.size());
  return path;
}

}  // namespace

// Generated names ("$protocol::P::T::M") hold several qualifiers; only the
// module before the last one counts.
std::string sourceFunctionName(const std::string& qualified, std::string_view modulePath) {
  // Seen from another module, "std/results.tvn::map" becomes "results.map"; seen from
  // std/results.tvn itself it becomes "map". A name without a qualifier is returned unchanged.
  size_t last = qualified.rfind("::");
  if (last == std::string::npos) return qualified;
  std::string_view name = std::string_view(qualified).substr(last + 2);
  // Cutting at the last qualifier twice leaves one segment: "$protocol::P::T::M" gives module "T"
  // and is shown as "T.M".
  std::string_view module = afterLastQualifier(std::string_view(qualified).substr(0, last));
  if (module == modulePath) return std::string(name);
  std::string out(moduleFileStem(module));
  out += '.';
  out.append(name);
  return out;
}

std::string functionBuilder::sourceCallableName(const std::string& qualified) const {
  // Names are shown as seen from the module being compiled, so its own functions appear without a
  // module prefix.
  return sourceFunctionName(qualified, sourcePath);
}

std::string registerLimitMessage(const std::string& function, std::string_view modulePath) {
  constexpr std::string_view tail = " requires more than 256 registers";
  // The entry function has a generated name that users did not write, so it is described in words
  // instead.
  if (function == kEntryName) return "top-level code" + std::string(tail);
  return "function " + sourceFunctionName(function, modulePath) + std::string(tail);
}

bool isRegisterLimitMessage(std::string_view message) {
  // Recognises the message by its wording, so the openings and the tail here must change together
  // with those in registerLimitMessage.
  if (message == kRegistersExhausted) return true;
  return (message.starts_with("function ") || message.starts_with("top-level code")) &&
         message.ends_with(" requires more than 256 registers");
}

Failure functionBuilder::valueTypeProblem(const phase0::Span& span, const std::string& words,
                                          const std::string& expectedType, Reg r) const {
  // The list holds views of strings built in this expression; they live until it ends, which is
  // after fillMessage has copied their text.
  return problem(span, fillMessage("%s must be %s, got %s", {words, sourceTypeName(expectedType), registerSourceType(r)}));
}

Failure functionBuilder::fieldTypeProblem(const phase0::Form& entry, const std::string& fieldName,
                                          const std::string& expectedType, Reg r) const {
  phase0::Span at = entry.span;
  // Narrows the position to the value when the entry has a plain name and value shape: the second
  // of two terms, or the single child after one term. Other shapes are reported at the whole
  // entry.
  if (entry.terms.size() == 2 && entry.children.empty()) at = entry.terms[1].span;
  else if (entry.terms.size() == 1 && entry.children.size() == 1) at = entry.children[0].span;
  return valueTypeProblem(at, fieldName, expectedType, r);
}

Failure functionBuilder::argumentTypeProblem(const phase0::Term* term, const phase0::Form* form, size_t position,
                                             const std::string& callee, Reg r, const functionSymbol& sym) const {
  // The position counts from zero and must lie within the symbol's parameter lists; the message
  // counts from one, so position 0 reads "argument 1".
  std::string declared = sym.parameterType.at(position);
  // A declared type string carries type arguments and is preferred; the kind with its record or
  // variant name serves when none was recorded.
  std::string expected = !declared.empty() ? sourceTypeName(declared)
                                           : diagnosticType(sym.parameter.at(position), sym.parameterRecord.at(position),
                                                            sym.parameterVariant.at(position));
  // The term gives the narrowest position, then the form; with neither, the message has an empty
  // span.
  phase0::Span at = term ? term->span : form ? form->span : phase0::Span{};
  return problem(at, fillMessage("argument %s to %s must be %s, got %s",
                                 {std::to_string(position + 1), sourceCallableName(callee), expected,
                                  registerSourceType(r)}));
}

std::string functionBuilder::returnTypeMismatch(const std::string& name, Reg result, const functionSymbol& sym) const {
  std::string expected = !sym.resultType.empty() ? sourceTypeName(sym.resultType)
                                                 : diagnosticType(sym.resultKind, sym.resultRecord, sym.resultVariant);
  std::string actual;
  // The order runs from most to least exact: a recorded type name, then the mixed mark, then the
  // bare kind. Testing the kind first would lose the element type.
  if (auto type = registerTypeName(result)) actual = sourceTypeName(*type);
  else if (registerMixed.has(result)) actual = "Vector[Any]";
  else actual = diagnosticType(kindOf(result), recordOf(result), variantOf(result));
  return sourceCallableName(name) + " must return " + expected + ", but its body returns " + actual;
}

}  // namespace tavrine::compiler
