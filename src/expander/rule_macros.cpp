// One invocation of a rule macro or a template macro.
//
// A template binds its parameters, gives its binders fresh binding ids,
// qualifies its free names in the defining module and substitutes the
// arguments. A rule macro turns its arguments into syntax objects under a
// fresh use-site scope, takes the first rule whose patterns match, evaluates
// that rule's `syntax` template as a quotation with the pattern variables
// bound, links its binders (procedural hygiene) and resolves the names the
// template wrote in the defining module.
//
// The macro origin that a rule's result would carry is not attached: the
// result is turned back into forms right away, which drops origins, and
// nothing in between reads them.
#include "expander/binder_hygiene.h"
#include "expander/macro_expander.h"
#include "expander/procedural_hygiene.h"
#include "expander/rule_matching.h"
#include "expander/syntax_quotation.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

std::unexpected<Diagnostic> failIn(const std::string& module, std::string message, const Span& at) {
  return std::unexpected(expanderDiagnostic(std::move(message), at, module));
}

std::unexpected<Diagnostic> inModule(Diagnostic d, const std::string& module) {
  if (d.path.empty()) d.path = module;
  return std::unexpected(std::move(d));
}

}  // namespace

macroExpander::invocationScopes macroExpander::makeInvocationScopes(const Form& invocation, const std::string& module,
                                                                    const macroDefinition& definition) {
  invocationScopes s;
  std::shared_ptr<const Scope>& moduleScope = moduleScopes[module];
  if (!moduleScope)
    moduleScope = std::make_shared<const Scope>(syntaxContext->NewScope("module", module, invocation.span));
  s.module = moduleScope;
  s.useSite = syntaxContext->NewScope("use-site", module, invocation.span);
  s.introduction =
      std::make_shared<const Scope>(syntaxContext->NewScope("introduction", definition.module, invocation.span));
  s.arguments = NewScopeSet(kSyntaxPhase, {s.module.get(), &s.useSite});
  return s;
}

Expanded macroExpander::expandRuleMacro(const Form& invocation, const std::string& module, int depth, int nesting,
                                        const macroDefinition& definition) {
  if (auto counted = countInvocation(invocation, module); !counted) return std::unexpected(counted.error());

  if (definition.isTemplate()) {
    auto bound = bindMacroArguments(invocation, definition);
    if (!bound) return inModule(bound.error(), module);
    if (auto r = admitTemplate(invocation, module, definition, *bound); !r) return std::unexpected(r.error());
    std::vector<Form> forms;
    forms.reserve(definition.rules.front().legacy.size());
    for (const Form& f : definition.rules.front().legacy) forms.push_back(cloneForm(f));
    hygienicForms(forms, definition.params, *syntaxContext);
    qualifyMacroDefinitionForms(forms, definition.module, definition.params);
    if (auto r = substituteForms(forms, *bound, invocation.span); !r) return inModule(r.error(), definition.module);
    if (auto r = admitProduced(invocation, module, forms, nesting); !r) return std::unexpected(r.error());
    recordExpansion(invocation, module, depth, forms, definition);
    if (auto r = expandForms(forms, module, depth + 1, nesting); !r) return std::unexpected(r.error());
    return forms;
  }

  // The syntax objects of this step (arguments, bindings, the template's
  // value and its linked copy) are let go before the result is expanded
  // further: a nested expansion should not hold every level's copies.
  auto forms = [&]() -> Expanded {
    if (auto r = roomForArguments(invocation, module); !r) return std::unexpected(r.error());
    const invocationScopes scopes = makeInvocationScopes(invocation, module, definition);
    SyntaxList arguments;
    arguments.reserve(invocation.terms.size() + invocation.children.size());
    for (size_t i = 1; i < invocation.terms.size(); ++i)
      arguments.push_back(syntaxFromTerm(module, scopes.arguments, invocation.terms[i]));
    for (const Form& child : invocation.children) arguments.push_back(syntaxFromForm(module, &child, scopes.arguments));

    const matchContext context{*this, definition.module, module, scopes.arguments, invocation.span};
    const macroRule* matched = nullptr;
    SyntaxBindings bindings;
    for (const macroRule& rule : definition.rules) {
      bindings.clear();
      if (matchMacroPatternList(rule.patterns, arguments, context, bindings)) {
        matched = &rule;
        break;
      }
    }
    if (!matched) {
      Diagnostic d = expanderDiagnostic(macroRuleShapeMessage(definition, arguments.size()), invocation.span, module);
      for (const macroRule& rule : definition.rules) d.secondary.push_back(rule.span);
      return std::unexpected(std::move(d));
    }

    std::expected<std::optional<Syntax>, Diagnostic> value;
    if (!transformerSession && services && services->buildTransformerSession) {
      // A run without procedural macros evaluates its templates in an empty
      // session of their own, made once, on the run's counter and scopes.
      TransformerSessionRequest request;
      request.context = syntaxContext;
      request.moduleScopes = &moduleScopes;
      auto made = services->buildTransformerSession(std::move(request));
      if (!made && !made.error().empty()) return std::unexpected(std::move(made.error().front()));
      if (made) transformerSession = std::move(*made);
    }
    if (transformerSession) {
      value = transformerSession->evalTemplate(*matched->templateForm, bindings, definition.module,
                                               SyntaxSource{module, invocation.span}, scopes.introduction);
    } else {
      QuotationState state{syntaxContext.get(), &moduleScopes, scopes.introduction};
      PatternVariableOperands operands(bindings, definition.module, state);
      auto quoted = evalSyntaxQuote(*matched->templateForm, definition.module, state, operands);
      if (quoted) value = std::optional<Syntax>(std::move(*quoted));
      else value = std::unexpected(std::move(quoted.error()));
    }
    if (!value) return inModule(value.error(), definition.module);
    if (!*value) return failIn(definition.module, "macro rule template must produce Syntax", matched->span);
    if (auto r = admitSyntax(invocation, module, **value, nesting); !r) return std::unexpected(r.error());

    const Syntax hygienic = hygienicProceduralSyntax(*syntaxContext, **value);
    auto produced = definitionSiteForms(hygienic, *scopes.introduction, module, invocation.span);
    if (!produced) return failIn(definition.module, "macro rule must produce a form or form sequence", matched->span);
    return std::move(*produced);
  }();
  if (!forms) return std::unexpected(std::move(forms.error()));
  if (auto r = admitProduced(invocation, module, *forms, nesting); !r) return std::unexpected(r.error());
  recordExpansion(invocation, module, depth, *forms, definition);
  if (auto r = expandForms(*forms, module, depth + 1, nesting); !r) return std::unexpected(r.error());
  return std::move(*forms);
}

}  // namespace tavrine::expander
