// Keyed lists: one body root rendered per item of a Vector, each item
// identified by its key, and the item's key added to the render key that
// gives its handlers their ids. Keys are checked for uniqueness in a hash
// set, one pass over the items, so a list of any length renders in linear
// time.
#include <string>
#include <unordered_set>

#include "check/appmodel/model_diagnostic.h"
#include "check/appmodel/view_rendering.h"
#include "support/diagnostic_codes.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

constexpr std::string_view kForShape = "for uses: for item in collection :key identity, followed by one view";

bool isSimpleName(const Term& term) { return term.kind == TermKind::Path && term.parts().size() == 1; }

bool hasForShape(const Form& form) {
  if (form.children.size() != 1) return false;
  if (form.terms.size() != 4 && form.terms.size() != 6) return false;
  if (!isSimpleName(form.terms[1]) || form.terms[2].kind != TermKind::Path || form.terms[2].text != "in") return false;
  return form.terms.size() == 4 || (form.terms[4].kind == TermKind::Keyword && form.terms[4].text == "key");
}

// A view this item added takes the item's key unless it has one: in place
// when nothing else holds the node, else on a copy that shares its
// children.
void giveKey(value::Ref<View>& view, const std::string& key) {
  if (!view->Key.empty()) return;
  if (!view->uniquelyOwned()) {
    auto copy = value::make<View>();
    copy->Tag = view->Tag;
    copy->Text = view->Text;
    copy->Props = view->Props;
    copy->Events = view->Events;
    copy->Children = view->Children;
    copy->Span = view->Span;
    view = std::move(copy);
  }
  view->Key = key;
}

}  // namespace

FormKeyResult formKey(Session& session, const Form& root, const Env& env) {
  auto failed = [](std::string code, std::string message, const Span& span) {
    return FormKeyResult{{}, modelDiagnostic(std::move(code), std::move(message), span)};
  };
  const Term* inlineValue = nullptr;
  const Form* keyLine = nullptr;
  size_t count = 0;
  for (size_t i = 1; i < root.terms.size(); ++i) {
    const Term& term = root.terms[i];
    if (term.kind != TermKind::Keyword) continue;
    if (term.text == "key" && i + 1 < root.terms.size()) {
      ++count;
      inlineValue = &root.terms[i + 1];
    }
    ++i;  // a keyword takes the term after it
  }
  for (const Form& line : root.children) {
    if (line.terms.empty() || line.terms[0].kind != TermKind::Keyword || line.terms[0].text != "key") continue;
    bool inlineForm = line.terms.size() == 2;
    bool blockForm = line.terms.size() == 1 && line.children.size() == 1;
    if (!inlineForm && !blockForm) return failed(diag::kArity, ":key requires one value", line.span);
    ++count;
    keyLine = &line;
  }
  if (count != 1) return failed(diag::kMalformedForm, "for body root requires exactly one :key", root.span);
  EvalResult v;
  if (keyLine) {
    v = keyLine->terms.size() == 2 ? evalTerm(session, env, keyLine->terms[1])
                                   : evalForm(session, env, keyLine->children[0]);
  } else {
    v = evalTerm(session, env, *inlineValue);
  }
  if (!v.ok()) return {{}, v.diagnostic};
  auto key = viewKey(v.value);
  if (!key) return failed(diag::kWrongKind, ":key must be a String or Int", root.span);
  return {std::move(*key), std::nullopt};
}

EvalResult renderFor(Session& session, const Form& form, const Env& env) {
  auto failed = [](std::string code, std::string message, const Span& span) -> EvalResult {
    return {{}, modelDiagnostic(std::move(code), std::move(message), span)};
  };
  if (!hasForShape(form)) return failed(diag::kMalformedForm, std::string(kForShape), form.span);
  const Term& itemName = form.terms[1];
  const Term& collectionTerm = form.terms[3];
  const Term* keyTerm = form.terms.size() == 6 ? &form.terms[5] : nullptr;
  const Form& root = form.children[0];

  EvalResult collection = evalTerm(session, env, collectionTerm);
  if (!collection.ok()) return collection;
  const value::List* items = value::asList(collection.value);
  if (!items) return failed(diag::kWrongKind, "for collection must be a Vector", collectionTerm.span);

  const std::string name = itemName.BindingName();
  const std::string outer = currentRenderKey(session, env);
  auto views = value::make<ViewSequence>();
  views->Span = form.span;
  std::unordered_set<std::string> seen;
  seen.reserve(items->items.size());
  for (const value::Value& item : items->items) {
    Env scope = env;
    scope.set(name, cloneValue(item));
    ViewKey key;
    if (keyTerm) {
      EvalResult k = evalTerm(session, scope, *keyTerm);
      if (!k.ok()) return k;
      auto read = viewKey(k.value);
      if (!read) return failed(diag::kWrongKind, ":key must be a String or Int", keyTerm->span);
      key = std::move(*read);
    } else {
      FormKeyResult k = formKey(session, root, scope);
      if (k.diagnostic) return {{}, k.diagnostic};
      key = std::move(k.key);
    }
    if (!seen.insert(key.identity).second)
      return failed(diag::kWrongKind, "for keys must be unique; duplicate " + key.display, root.span);
    scope.set(kHiddenRenderKey, value::makeString(outer.empty() ? key.identity : outer + "/" + key.identity));
    EvalResult r = render(session, root, scope);
    if (!r.ok()) return r;
    size_t first = views->Items.size();
    if (auto d = appendRendered(r.value, root.span, views->Items)) return {{}, d};
    r.value = value::Value();  // the list alone holds the new views now
    if (keyTerm)
      for (size_t i = first; i < views->Items.size(); ++i) giveKey(views->Items[i], key.display);
  }
  return {value::Value::object(std::move(views)), std::nullopt};
}

}  // namespace tavrine::check
