// View lines that render through a rewritten form: the style sugar, and an
// `if` whose condition is written on its own line. Each is made once per
// source line and kept in the session, so rendering a line again (every
// item of a list) costs one lookup, and values made while rendering may
// point into the rewritten form for as long as the session lives.
#include <memory>

#include "check/appmodel/model_diagnostic.h"
#include "check/appmodel/view_rendering.h"
#include "phase0/style/style_sugar.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// Only lines that can be the sugar reach the store, so the rewrites of
// other kinds kept there (an `if`'s condition) are never taken for it.
StyleSugar sugar(Session& session, const Form& line, StyleRewrite (*expand)(const Form*)) {
  if (auto kept = session.viewLineRewrites.find(&line); kept != session.viewLineRewrites.end())
    return {kept->second.get(), std::nullopt};
  StyleRewrite rewrite = expand(&line);
  if (!rewrite.handled) return {};
  if (rewrite.error) return {nullptr, modelDiagnostic(diag::kWrongKind, rewrite.error->message, rewrite.error->span)};
  auto form = std::make_shared<const Form>(std::move(*rewrite.form));
  const Form* made = form.get();
  session.viewLineRewrites.emplace(&line, std::move(form));
  return {made, std::nullopt};
}

}  // namespace

StyleSugar stylesheetSugar(Session& session, const Form& line) {
  if (line.Head() != "styles") return {};
  return sugar(session, line, ExpandStylesheet);
}

StyleSugar stylePropertySugar(Session& session, const Form& line) {
  bool lone = line.terms.size() == 1 && line.terms[0].kind == TermKind::Keyword && line.terms[0].text == "style";
  if (!lone) return {};
  return sugar(session, line, ExpandStyleProperty);
}

const Form& inlineConditionForm(Session& session, const Form& ifForm) {
  if (auto kept = session.viewLineRewrites.find(&ifForm); kept != session.viewLineRewrites.end()) return *kept->second;
  auto form = std::make_shared<Form>();
  form->terms.push_back(cloneTerm(ifForm.terms[1]));
  form->span = ifForm.terms[1].span;
  const Form& made = *form;
  session.viewLineRewrites.emplace(&ifForm, std::move(form));
  return made;
}

}  // namespace tavrine::check
