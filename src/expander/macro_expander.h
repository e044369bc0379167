// The state of one expansion run and the operations its parts share. Used
// only inside the expander.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "expander/binder_hygiene.h"
#include "expander/macro_definition.h"
#include "expander/macro_module.h"
#include "expander/module_unit.h"
#include "expander/syntax_object.h"
#include "expander/template_macros.h"
#include "expander/transformer_session.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

// The run's limits.
inline constexpr int kMaxExpansionDepth = 100;
inline constexpr int64_t kMaxInvocations = 10000;
// Every form and term a macro produces counts; a macro whose argument is
// used k times, nested m deep, would otherwise copy it k^m times.
inline constexpr int64_t kMaxExpansionNodes = 10000000;
// The same output in bytes. The forms every invocation produces count
// against it for the whole run; the syntax objects a rule or procedural
// macro makes on the way (its arguments, the template's value and its copy
// with linked binders, each a few times a form node) are let go once it is
// done, so each of them need only fit in what is left. Counting nodes alone
// let a rule macro fill gigabytes long before the node cap.
inline constexpr int64_t kMaxExpansionBytes = int64_t{256} << 20;
// What one node of each kind costs, with its payload and the heap's own
// overhead, as measured on the expander's own structures.
inline constexpr int64_t kFormNodeBytes = 80;
inline constexpr int64_t kSyntaxNodeBytes = 600;
// How deep forms and terms may nest once expanded: every later walk over
// them (qualification, checking, lowering) recurses, and the reader's own
// bounds keep hand-written code well below this.
inline constexpr int kMaxExpansionNesting = 2000;

inline constexpr std::string_view kInfixModule = "std/infix.tvn";

using Expanded = std::expected<std::vector<Form>, Diagnostic>;

struct macroExpansionFrame {
  std::string name;
  SyntaxSource definition;
  SyntaxSource invocation;
};

// What the expander reads of one module.
struct moduleTables {
  const moduleUnit* unit = nullptr;
  // The names its top-level forms declare, sorted.
  std::shared_ptr<const std::vector<std::string>> declared;

  bool declares(const std::string& name) const;
};

class macroExpander {
 public:
  std::unordered_map<std::string, macroDefinition> macros;
  // The names the macros were declared with: a head whose last name part
  // is none of them invokes nothing, which spares building its qualified
  // name for every form walked.
  std::unordered_set<std::string> localNames;
  std::map<std::string, moduleTables> modules;
  int64_t invocations = 0;
  int64_t nodes = 0;
  int64_t bytes = 0;  // the estimated bytes of the forms produced so far
  std::shared_ptr<SyntaxContext> syntaxContext;
  ModuleScopes moduleScopes;
  std::unique_ptr<TransformerSession> transformerSession;
  std::vector<MacroExpansionStep>* trace = nullptr;
  std::vector<macroExpansionFrame> frames;
  const ExpansionServices* services = nullptr;

  // The driver (expansion_driver.cpp): the walk over a list, expanding
  // every invocation in it, at expansion `depth`; `nesting` is how deep the
  // list sits in its top-level form.
  std::expected<void, Diagnostic> expandForms(std::vector<Form>& forms, const std::string& module, int depth,
                                              int nesting);
  void recordExpansion(const Form& invocation, const std::string& module, int depth, const std::vector<Form>& produced,
                       const macroDefinition& definition);
  // Counts the produced forms against the node cap and the nesting bound.
  std::expected<void, Diagnostic> admitProduced(const Form& invocation, const std::string& module,
                                                const std::vector<Form>& produced, int nesting);
  // Refuses, before it is walked or copied, a result that would pass the
  // node cap or the nesting bound.
  std::expected<void, Diagnostic> admitSyntax(const Form& invocation, const std::string& module, const Syntax& result,
                                              int nesting);
  // Refuses, before anything is copied, a template invocation that would
  // pass the node cap.
  std::expected<void, Diagnostic> admitTemplate(const Form& invocation, const std::string& module,
                                                const macroDefinition& definition, const ArgumentBindings& arguments);
  // Refuses `invocation` unless `count` nodes of `each` bytes, made for it
  // for a while, fit in what the byte cap leaves.
  std::expected<void, Diagnostic> roomFor(const Form& invocation, const std::string& module, int64_t count,
                                          int64_t each) const;
  // Refuses, before they are made, syntax objects of an invocation's
  // arguments that would not fit.
  std::expected<void, Diagnostic> roomForArguments(const Form& invocation, const std::string& module) const;
  // Counts one rule, template or procedural invocation.
  std::expected<void, Diagnostic> countInvocation(const Form& invocation, const std::string& module);
  const moduleTables* tables(const std::string& module) const;

  // Rule and template macros (rule_macros.cpp).
  Expanded expandRuleMacro(const Form& invocation, const std::string& module, int depth, int nesting,
                           const macroDefinition& definition);
  // Procedural macros (procedural_macros.cpp).
  std::expected<void, std::vector<Diagnostic>> prepareTransformerSession(const std::vector<moduleUnit>& units);
  Expanded expandProceduralMacro(const ArgumentBindings& arguments, const Form& invocation, const std::string& module,
                                 int depth, int nesting, const macroDefinition& definition);

  // Names (definition_names.cpp).
  void qualifyMacroDefinitionForms(std::vector<Form>& forms, const std::string& module, const ParameterSet& alone) const;
  std::string ruleBindingKey(const std::string& module, const std::string& text, PathParts parts) const;
  // Definition-site resolution and the conversion back to forms, in one
  // walk: an unbound path whose syntax-phase scopes are exactly a module's
  // scope and this invocation's introduction scope (a name the macro's own
  // module wrote) becomes the qualified name it denotes in that module; a
  // form object gives one form, a sequence of forms its forms, anything
  // else nothing. Whatever the macro's module wrote is placed at the
  // invocation (`module`, `at`): a problem the expansion causes is then
  // reported where the user called the macro, in the user's file, never at
  // a line of another module under the user's path. What the call site
  // wrote keeps its own spans.
  std::optional<std::vector<Form>> definitionSiteForms(const Syntax& syntax, const Scope& introduction,
                                                       const std::string& module, const Span& at) const;

  // The invocation's scopes, in the order they are drawn: the module's
  // module scope (made when the module has none), the use-site scope, the
  // introduction scope.
  struct invocationScopes {
    std::shared_ptr<const Scope> module;
    Scope useSite;
    std::shared_ptr<const Scope> introduction;
    ScopeSet arguments;  // the module and use-site scopes at the syntax phase
  };
  invocationScopes makeInvocationScopes(const Form& invocation, const std::string& module,
                                        const macroDefinition& definition);
};

// The names a module's top-level forms declare: `def`, `const`, `macro`,
// `record`, `variant`, `protocol`, `intrinsic` with a simple name, and the
// cases and methods of variants and protocols.
// Sorted and without repeats.
std::vector<std::string> macroDeclarationNames(const std::vector<const Form*>& forms);

// The number of forms and terms in `forms` and how deep they nest.
struct formMeasure {
  int64_t nodes = 0;
  int depth = 0;
};
formMeasure measureForms(const std::vector<Form>& forms, const Form* alone = nullptr, const Term* term = nullptr);
formMeasure measureForm(const Form& form);
formMeasure measureTerm(const Term& term);

}  // namespace tavrine::expander
