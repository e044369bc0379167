// Macro declarations: the three kinds (rule, template, procedural), told
// apart by the declaration's shape, and the rule patterns.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

// One element of a rule's pattern list. Exactly one of name, literal,
// wildcard and container describes it; `repeat` may come with any.
struct macroPattern {
  std::string name;
  std::optional<Term> literal;
  bool wildcard = false;
  bool repeat = false;
  std::string container;  // "vector" or "group" for a nested list
  std::vector<macroPattern> children;
};

struct macroRule {
  std::vector<macroPattern> patterns;  // rule macros
  const Form* templateForm = nullptr;  // the rule's `syntax` form, head included (rule macros)
  std::vector<Form> legacy;            // copies of the template forms (template macros)
  bool hasLegacy = false;
  Span span;  // the `rule` form, or the template's `syntax` block
};

struct macroDefinition {
  std::string name;    // module "::" name as written
  std::string module;  // the declaring module
  std::vector<std::string> params;
  std::vector<Term> paramTerms;  // the parameter vector's items as written
  std::optional<Term> returnTerm;
  std::span<const Form> transformerBody;  // the `expand` block's forms, shared with the module
  std::string transformerName;            // module "::" "__syntax_transformer_" name; procedural only
  std::vector<macroRule> rules;
  Span span;  // the whole `macro` form

  // One rule that holds template forms.
  bool isTemplate() const { return rules.size() == 1 && rules.front().hasLegacy; }
  bool isProcedural() const { return !transformerName.empty(); }
  // The name as written (the qualified name less the module and "::").
  std::string localName() const { return name.substr(module.size() + 2); }
};

// Reads one `macro` form of `module`; every refusal is one S0010
// diagnostic at the form (or at the offending rule or pattern term).
std::expected<macroDefinition, Diagnostic> parseMacroDefinition(const Form& form, const std::string& module);
std::expected<std::vector<macroRule>, Diagnostic> parseMacroRules(const Form& rulesBlock);
std::expected<std::vector<macroPattern>, Diagnostic> parseMacroPatternList(std::span<const Term> terms,
                                                                          std::set<std::string>& used);

// "[a b ...]" for one rule's patterns.
std::string renderMacroPatternList(const std::vector<macroPattern>& patterns);
// "macro NAME did not match N arguments; expected [..] or [..]".
std::string macroRuleShapeMessage(const macroDefinition& definition, size_t argumentCount);

// The S0010 diagnostic of the expander.
Diagnostic expanderDiagnostic(std::string message, Span primary, std::string path = {});

// A path of one part: a name a declaration or a rule pattern can bind.
inline bool onePartPath(const Term& t) { return t.kind == TermKind::Path && t.parts().size() == 1; }

}  // namespace tavrine::expander
