/*
 * Gives the parameters of a function form their registers and notes on the builder what the
 * function's symbol knows of them: kind, type names and type template. The speculative binder
 * answers failure with false, while the final one returns the error and also decides which
 * registers are dynamic. Both hold vector patterns back in a list during the loop and unpack them
 * once it ends. Separately, a recursive walk collects the path texts of a form tree, for callers
 * that need the names a body mentions.
 */
#include "compiler/assembly/function_forms.h"

#include <algorithm>
#include <string_view>

#include "compiler/assembly/declarations.h"

namespace tavrine::compiler {

namespace {

// The symbol's lists run parallel by parameter position, and at() throws if one is shorter than
// the form's parameter list.
void takeSymbolNames(functionBuilder& b, Reg r, const functionSymbol& sym, size_t i) {
  b.rememberRegisterRecord(r, sym.parameterRecord.at(i));
  b.rememberRegisterVariant(r, sym.parameterVariant.at(i));
  b.rememberRegisterType(r, sym.parameterType.at(i));
}

using pathTexts = std::vector<std::string_view>;

void collectPaths(const phase0::Form& form, pathTexts& out);

void collectPaths(const phase0::Term& term, pathTexts& out) {
  // The views borrow the terms' text and must not outlive it. A path met twice is added twice.
  if (term.kind == phase0::TermKind::Path) out.push_back(term.text);
  for (const auto& item : term.items) collectPaths(item, out);
  if (term.expr) collectPaths(*term.expr, out);
  for (const auto& part : term.stringParts())
    if (part.expr) collectPaths(*part.expr, out);
}

void collectPaths(const phase0::Form& form, pathTexts& out) {
  for (const auto& term : form.terms) collectPaths(term, out);
  for (const auto& child : form.children) collectPaths(child, out);
}

// A vector pattern's names take registers of their own: bound after every
// parameter has its register, so that the parameters stay in the window the
// call fills and a parameter after a pattern is not read from the
// pattern's registers.
bool deferPattern(functionBuilder& b, Reg r, const phase0::Term& term,
                  std::vector<std::pair<Reg, const phase0::Term*>>& patterns) {
  if (term.kind != phase0::TermKind::Vector) return false;
  b.setKind(r, valueKind::Vector);
  patterns.emplace_back(r, &term);
  return true;
}

Expected<void> bindPatterns(functionBuilder& b, const std::vector<std::pair<Reg, const phase0::Term*>>& patterns) {
  for (const auto& [r, term] : patterns)
    if (auto bound = b.bindVectorPattern(r, *term); !bound) return bound;
  return {};
}

}  // namespace

bool bindSpeculativeParameters(functionBuilder& b, const functionForm& f, const functionSymbol& sym,
                               std::vector<Reg>& registers) {
  // After a failure this holds only the registers bound so far, and the builder keeps what was
  // already done to it.
  registers.clear();
  std::vector<std::pair<Reg, const phase0::Term*>> patterns;
  for (size_t j = 0; j < f.parameters().size(); ++j) {
    const phase0::Term& term = f.parameters()[j];
    if (b.nextRegister >= kMaxRegisters) return false;
    auto r = b.allocateRegister(term.span);
    // deferPattern answers true for a vector pattern, which skips bindParameter; any other term is
    // bound at once.
    if (!r || (!deferPattern(b, *r, term, patterns) && !b.bindParameter(*r, term))) return false;
    registers.push_back(*r);
    b.rememberRegisterTemplate(*r, parameterTypeTemplateInScope(j, b.typeParams, term));
    valueKind known = sym.parameter.at(j);
    if (known != valueKind::Untyped) {
      b.setKind(*r, known);
      takeSymbolNames(b, *r, sym, j);
    }
  }
  return bindPatterns(b, patterns).has_value();
}

Expected<void> bindFinalParameters(functionBuilder& b, const functionForm& f, const functionSymbol& sym,
                                   const std::set<int>* closed, bool concrete, std::vector<Reg>& registers) {
  registers.clear();
  std::vector<std::pair<Reg, const phase0::Term*>> patterns;
  for (size_t i = 0; i < f.parameters().size(); ++i) {
    const phase0::Term& term = f.parameters()[i];
    if (b.nextRegister >= kMaxRegisters) return b.fail(term.span, std::string(kRegistersExhausted));
    auto r = b.allocateRegister(term.span);
    if (!r) return std::unexpected(r.error());
    if (!deferPattern(b, *r, term, patterns))
      if (auto bound = b.bindParameter(*r, term); !bound) return bound;
    valueKind kind = sym.parameter.at(i);
    if (kind == valueKind::Untyped) b.registerDynamic.set(*r, true);
    if (concrete || (closed && closed->count(static_cast<int>(i)))) {
      b.setKind(*r, kind);
      // Replaces the flag set above for Untyped. An Untyped parameter listed in closed is first
      // marked dynamic, then cleared here, while Any and Number stay dynamic even when closed.
      b.registerDynamic.set(*r, kind == valueKind::Any || kind == valueKind::Number);
      takeSymbolNames(b, *r, sym, i);
    }
    // A parameter declared Views is a run of views on every compile, not
    // only a specialised one: the collection builtins refuse it as the
    // checking road does (the machine's count of a run is not the checker's).
    if (sym.parameterType.at(i) == "Views") b.rememberRegisterType(*r, "Views");
    registers.push_back(*r);
    std::string templ = parameterTypeTemplateInScope(i, b.typeParams, term);
    // A concrete compile prefers the symbol's own type text; an empty text keeps the template from
    // the scope.
    if (concrete && !sym.parameterType.at(i).empty()) templ = sym.parameterType.at(i);
    b.rememberRegisterTemplate(*r, templ);
  }
  return bindPatterns(b, patterns);
}

// Appends without clearing, so a caller that reuses the list empties it between bodies.
void collectPathTexts(std::span<const phase0::Form> forms, std::vector<std::string_view>& out) {
  for (const auto& form : forms) collectPaths(form, out);
}

}  // namespace tavrine::compiler
