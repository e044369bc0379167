/*
 * Turns one macro declaration into a macroDefinition and renders rule patterns back to text for
 * the message of a failed match. parseMacroDefinition is the entry: the number and kinds of the
 * form's terms pick the branch, and parseMacroRules and parseMacroPatternList do the work below it
 * for rule macros. Every step stops at its first refusal and passes that one Diagnostic up. Rule
 * templates and `expand` bodies are pointed at, not copied, so the declaration's form must outlive
 * the definition and stay where it is.
 */
#include "expander/macro_definition.h"

#include <fmt/format.h>

#include "phase0/syntax/render.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/diagnostic_codes.h"
#include "support/stack_reserve.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

constexpr std::string_view kSimpleName = "macro requires a simple name";
constexpr std::string_view kRulesBlock = "a parameterless macro declaration requires one nonempty rules block";
constexpr std::string_view kReturnType = "macro return type must use -> Type";
constexpr std::string_view kParameters = "macro parameters must be names with optional types";
constexpr std::string_view kOneBody = "macro body must be one syntax or expand block";
constexpr std::string_view kNonemptyBody = "macro body must be one nonempty syntax or expand block";
constexpr std::string_view kHeader = "macro requires a name, parameter vector, and optional return type";
constexpr std::string_view kRuleShape = "rule requires one pattern vector and one syntax template";
constexpr std::string_view kRepeatAlone = "... must follow a pattern";
constexpr std::string_view kPatternKinds =
    "rule patterns accept names, _, nested vectors/groups, :literal identifiers, literal values, and repetition";
constexpr std::string_view kTransformerPrefix = "__syntax_transformer_";

bool namesType(const Term& t) { return !t.typeName().empty(); }

// A form whose only term is the path `head` and which has a block.
bool blockHeaded(const Form& f, std::string_view head) {
  return f.terms.size() == 1 && f.Head() == head && !f.children.empty();
}

// The rule and pattern parsers do not know their module and pass an empty one;
// parseMacroDefinition fills in the path afterwards.
std::unexpected<Diagnostic> refuse(std::string_view message, const Span& at, const std::string& module) {
  return std::unexpected(expanderDiagnostic(std::string(message), at, module));
}

// Appends to `out`, so nested lists render into one string. The repeat mark comes after the
// closing bracket, because it belongs to the whole nested list: a repeated vector of a and b gives
// "[a b] ...".
void renderPattern(std::string& out, const macroPattern& p) {
  if (p.wildcard) {
    out += '_';
  } else if (!p.name.empty()) {
    out += p.name;
  } else if (!p.container.empty()) {
    const bool group = p.container == "group";
    out += group ? '(' : '[';
    for (size_t i = 0; i < p.children.size(); ++i) {
      if (i) out += ' ';
      renderPattern(out, p.children[i]);
    }
    out += group ? ')' : ']';
  } else if (p.literal) {
    // A keyword's text is held without its colon, so the colon is put back here.
    if (p.literal->kind == TermKind::Keyword) out += ':' + p.literal->text;
    else out += renderTermMode(*p.literal);
  }
  if (p.repeat) out += " ...";
}

}  // namespace

Diagnostic expanderDiagnostic(std::string message, Span primary, std::string path) {
  Diagnostic d;
  d.code = diag::kMacroExpansion;
  d.path = std::move(path);
  d.message = std::move(message);
  d.primary = primary;
  return d;
}

// Recurses once for each nested list, hence the stack reserve. `used` is shared by all levels of
// one rule, so a name binds once in the whole rule: [a [a]] is refused.
std::expected<std::vector<macroPattern>, Diagnostic> parseMacroPatternList(std::span<const Term> terms,
                                                                          std::set<std::string>& used) {
  return WithStackReserve([&]() -> std::expected<std::vector<macroPattern>, Diagnostic> {
    std::vector<macroPattern> out;
    for (const Term& t : terms) {
      // Tested before the name cases because `...` is itself a path. It marks the pattern before
      // it and adds none: [x ...] gives one pattern with repeat set. [...] and [x ... ...] are
      // refused. `out` belongs to this list alone, so a `...` that opens a nested list cannot
      // reach the pattern outside it.
      if (t.kind == TermKind::Path && t.text == "...") {
        if (out.empty() || out.back().repeat) return refuse(kRepeatAlone, t.span, {});
        out.back().repeat = true;
        continue;
      }
      macroPattern p;
      // `_` is not entered in `used`, so one rule may hold several.
      if (onePartPath(t) && t.text == "_") {
        p.wildcard = true;
      } else if (onePartPath(t)) {
        if (!used.insert(t.text).second) return refuse("duplicate rule pattern variable " + t.text, t.span, {});
        p.name = t.text;
      } else if (t.kind == TermKind::Vector) {
        auto nested = parseMacroPatternList(std::span<const Term>(t.items.data(), t.items.size()), used);
        if (!nested) return std::unexpected(nested.error());
        p.container = "vector";
        // An empty list leaves `children` empty; `container` alone then tells that a list stood
        // here.
        p.children = std::move(*nested);
      } else if (t.kind == TermKind::Group && t.expr && t.expr->children.empty()) {
        auto nested = parseMacroPatternList(std::span<const Term>(t.expr->terms.data(), t.expr->terms.size()), used);
        if (!nested) return std::unexpected(nested.error());
        p.container = "group";
        p.children = std::move(*nested);
      } else if (t.kind == TermKind::Keyword || t.kind == TermKind::String || t.kind == TermKind::Integer ||
                 t.kind == TermKind::Float || t.kind == TermKind::Bool || t.kind == TermKind::Nil) {
        p.literal = cloneTerm(t);
      } else {
        return refuse(kPatternKinds, t.span, {});
      }
      out.push_back(std::move(p));
    }
    return out;
  });
}

std::expected<std::vector<macroRule>, Diagnostic> parseMacroRules(const Form& rulesBlock) {
  std::vector<macroRule> rules;
  for (const Form& child : rulesBlock.children) {
    const bool shaped = child.Head() == "rule" && child.terms.size() == 2 &&
                        child.terms[1].kind == TermKind::Vector && child.children.size() == 1 &&
                        child.children[0].Head() == "syntax";
    if (!shaped) return refuse(kRuleShape, child.span, {});
    // A fresh set for each rule: two rules may both bind x.
    std::set<std::string> used;
    const Term& vector = child.terms[1];
    auto patterns = parseMacroPatternList(std::span<const Term>(vector.items.data(), vector.items.size()), used);
    if (!patterns) return std::unexpected(patterns.error());
    macroRule rule;
    rule.patterns = std::move(*patterns);
    // Points into the rules block, so these forms must not move or go away while the rule is in
    // use.
    rule.templateForm = &child.children[0];
    rule.span = child.span;
    rules.push_back(std::move(rule));
  }
  return rules;
}

// The first term is taken to be the `macro` head and is not checked here. A form of exactly two
// terms is a rule macro; with three or four, the head of its single child decides between template
// and procedural.
std::expected<macroDefinition, Diagnostic> parseMacroDefinition(const Form& form, const std::string& module) {
  const auto& T = form.terms;
  const auto& C = form.children;
  const Span at = form.span;
  auto fail = [&](std::string_view message) { return refuse(message, at, module); };
  if (T.size() < 2 || !onePartPath(T[1])) return fail(kSimpleName);

  macroDefinition def;
  // localName() cuts module.size() + 2 characters off this, so the separator must stay two
  // characters long: "a.tvn::m" less 5 + 2 gives "m".
  def.name = module + "::" + T[1].text;
  def.module = module;
  def.span = form.span;

  if (T.size() == 2) {
    if (C.size() != 1 || !blockHeaded(C[0], "rules")) return fail(kRulesBlock);
    auto rules = parseMacroRules(C[0]);
    if (!rules) {
      // The error is copied so that the path the rule parsers left empty can be set.
      Diagnostic d = rules.error();
      d.path = module;
      return std::unexpected(std::move(d));
    }
    def.rules = std::move(*rules);
    return def;
  }
  if (T.size() > 4 || T[2].kind != TermKind::Vector) return fail(kHeader);
  if (T.size() == 4 && (T[3].kind != TermKind::ReturnAnnotation || !namesType(T[3]))) return fail(kReturnType);

  std::set<std::string> seen;
  for (const Term& item : T[2].items) {
    // A parameter is a bare name or an annotation that has both a name and a type. Both kinds
    // share `seen`, so x once plain and once typed is a duplicate.
    const bool named = (onePartPath(item) || (item.kind == TermKind::Annotation && namesType(item))) &&
                       !item.text.empty();
    if (!named) return fail(kParameters);
    if (!seen.insert(item.text).second) return fail("duplicate macro parameter " + item.text);
    def.params.push_back(item.text);
    def.paramTerms.push_back(cloneTerm(item));
  }

  if (C.size() != 1) return fail(kOneBody);
  const Form& body = C[0];
  if (blockHeaded(body, "syntax")) {
    macroRule rule;
    // A template becomes a single rule without patterns. isTemplate() goes by this flag, which
    // keeps it apart from a rule macro with one rule.
    rule.hasLegacy = true;
    rule.legacy.reserve(body.children.size());
    for (const Form& f : body.children) rule.legacy.push_back(cloneForm(f));
    rule.span = body.span;
    def.rules.push_back(std::move(rule));
  } else if (blockHeaded(body, "expand")) {
    // Only a view of the forms is kept. `rules` stays empty, and the nonempty transformerName set
    // next is what makes isProcedural() true.
    def.transformerBody = std::span<const Form>(body.children.data(), body.children.size());
    def.transformerName = module + "::" + std::string(kTransformerPrefix) + T[1].text;
  } else {
    return fail(kNonemptyBody);
  }
  if (T.size() == 4) def.returnTerm = cloneTerm(T[3]);
  return def;
}

std::string renderMacroPatternList(const std::vector<macroPattern>& patterns) {
  std::string out = "[";
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (i) out += ' ';
    renderPattern(out, patterns[i]);
  }
  return out + "]";
}

// Two rules with the patterns a and a b ... give "expected [a] or [a b ...]".
std::string macroRuleShapeMessage(const macroDefinition& definition, size_t argumentCount) {
  std::string expected;
  for (size_t i = 0; i < definition.rules.size(); ++i) {
    if (i) expected += " or ";
    expected += renderMacroPatternList(definition.rules[i].patterns);
  }
  return fmt::format("macro {} did not match {} arguments; expected {}", definition.localName(), argumentCount,
                     expected);
}

}  // namespace tavrine::expander
