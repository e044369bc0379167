// Procedural macros: the transformer session one run builds over the
// phase-1 code of its modules, and one invocation of a transformer.
//
// The session itself is the checking session's, which sits above this
// package: it reaches the run only through the builder the caller hands
// down. Every road gives one; a caller without one (a test of the expander
// alone) is refused at its first procedural macro.
//
// A transformer is user code run during every compile, check and editor
// keystroke: the session bounds each call, and what a call returns counts
// toward the run's node and nesting caps before anything walks or copies
// it, so a few calls that double a shared tree cannot make a huge one.
#include <algorithm>

#include "expander/macro_expander.h"
#include "expander/procedural_hygiene.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

constexpr std::string_view kNoSession = "procedural macros need a transformer session, which this caller does not give";

Term pathTerm(const std::string& text, const Span& span) {
  Term t;
  t.kind = TermKind::Path;
  t.text = text;
  t.span = span;
  return t;
}

// `def __syntax_transformer_NAME [params] -> Type` over the `expand` block.
Form transformerFunction(const macroDefinition& definition) {
  Form f;
  f.span = definition.span;
  f.terms.push_back(pathTerm("def", definition.span));
  f.terms.push_back(pathTerm(definition.transformerName.substr(definition.module.size() + 2), definition.span));
  Term params;
  params.kind = TermKind::Vector;
  params.span = definition.span;
  for (const Term& p : definition.paramTerms) params.items.push_back(cloneTerm(p));
  f.terms.push_back(std::move(params));
  if (definition.returnTerm) {
    Term result = cloneTerm(*definition.returnTerm);
    result.span = definition.span;
    f.terms.push_back(std::move(result));
  }
  for (const Form& body : definition.transformerBody) f.children.push_back(cloneForm(body));
  return f;
}

}  // namespace

std::expected<void, std::vector<Diagnostic>> macroExpander::prepareTransformerSession(
    const std::vector<moduleUnit>& units) {
  std::vector<const macroDefinition*> procedural;
  for (const auto& [name, definition] : macros)
    if (definition.isProcedural()) procedural.push_back(&definition);
  if (procedural.empty()) return {};
  std::sort(procedural.begin(), procedural.end(),
            [](const macroDefinition* a, const macroDefinition* b) { return a->name < b->name; });

  if (!services || !services->buildTransformerSession) {
    // The first one declared, in the order the run registered them.
    const macroDefinition* first = nullptr;
    for (const moduleUnit& unit : units) {
      for (const std::vector<const Form*>* list : {&unit.forms, &unit.syntaxForms})
        for (const Form* f : *list) {
          if (first || f->Head() != "macro") continue;
          for (const macroDefinition* d : procedural)
            if (d->module == unit.name && d->span == f->span) first = d;
        }
    }
    if (!first) first = procedural.front();
    return std::unexpected(std::vector<Diagnostic>{expanderDiagnostic(std::string(kNoSession), first->span,
                                                                      first->module)});
  }

  auto storage = std::make_shared<std::vector<std::vector<Form>>>();
  storage->reserve(units.size());
  TransformerSessionRequest request;
  for (const moduleUnit& unit : units) {
    std::vector<Form> gathered;
    for (const Form* f : unit.syntaxForms)
      if (f->Head() != "macro" && f->Head() != "export") gathered.push_back(cloneForm(*f));
    for (const macroDefinition* d : procedural)
      if (d->module == unit.name) gathered.push_back(transformerFunction(*d));
    if (gathered.empty()) continue;
    storage->push_back(std::move(gathered));
    moduleUnit t;
    t.name = unit.name;
    for (const Form& f : storage->back()) t.forms.push_back(&f);
    t.imports = unit.syntaxImports;
    t.selections = unit.syntaxSelections;
    t.exports = unit.syntaxExports;
    t.runtime = true;
    request.units.push_back(std::move(t));
  }
  for (moduleUnit& t : request.units) t.storage.push_back(storage);
  const moduleUnit& entry = request.units.front();
  request.entry = entry.name;
  request.span = Span{entry.forms.front()->span.start, entry.forms.back()->span.end};
  request.context = syntaxContext;
  request.moduleScopes = &moduleScopes;
  auto session = services->buildTransformerSession(std::move(request));
  if (!session) return std::unexpected(std::move(session.error()));
  transformerSession = std::move(*session);
  return {};
}

Expanded macroExpander::expandProceduralMacro(const ArgumentBindings& arguments, const Form& invocation,
                                              const std::string& module, int depth, int nesting,
                                              const macroDefinition& definition) {
  if (auto counted = countInvocation(invocation, module); !counted) return std::unexpected(counted.error());
  if (auto r = roomForArguments(invocation, module); !r) return std::unexpected(r.error());
  const invocationScopes scopes = makeInvocationScopes(invocation, module, definition);
  std::vector<Syntax> values;
  values.reserve(arguments.size());
  for (const auto& [name, argument] : arguments) {
    if (!argument.block()) {
      values.push_back(syntaxFromTerm(module, scopes.arguments, *argument.term));
      continue;
    }
    std::vector<const Form*> forms;
    for (const Form& f : argument.forms) forms.push_back(&f);
    values.push_back(SyntaxFromForms(module, forms, scopes.arguments));
  }

  auto value = transformerSession->callTransformer(definition.transformerName, std::move(values),
                                                   SyntaxSource{module, invocation.span}, scopes.introduction);
  if (!value) {
    Diagnostic d = std::move(value.error());
    if (d.path.empty()) d.path = definition.module;
    d.secondary.push_back(definition.span);
    return std::unexpected(std::move(d));
  }
  if (!*value) return std::unexpected(expanderDiagnostic("macro transformer must return Syntax", invocation.span, module));
  if (auto r = admitSyntax(invocation, module, **value, nesting); !r) return std::unexpected(r.error());

  const Syntax hygienic = hygienicProceduralSyntax(*syntaxContext, **value);
  auto forms = definitionSiteForms(hygienic, *scopes.introduction, module, invocation.span);
  if (!forms)
    return std::unexpected(
        expanderDiagnostic("macro transformer must return a form or form sequence", invocation.span, module));
  if (auto r = admitProduced(invocation, module, *forms, nesting); !r) return std::unexpected(r.error());
  recordExpansion(invocation, module, depth, *forms, definition);
  if (auto r = expandForms(*forms, module, depth + 1, nesting); !r) return std::unexpected(r.error());
  return std::move(*forms);
}

}  // namespace tavrine::expander
