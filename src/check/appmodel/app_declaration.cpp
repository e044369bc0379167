// Reading the `app` declaration: its name, role, capabilities, model or
// init, view, update, start message and main function. Only the shape is
// checked here (and the literal model fields read); the session resolves
// the named functions and starts the application afterwards. The first
// problem is the one diagnostic, and a rejected form keeps nothing.
#include <string>

#include "check/appmodel/app_model.h"
#include "check/appmodel/model_diagnostic.h"
#include "runtimecontract/host_tasks.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// A returned value means failure and nullopt means success, so the readers below can return this
// call directly. Shape problems share this one code; the arity check of a bare app has its own.
std::optional<Diagnostic> declarationError(std::string message, const Span& span) {
  return modelDiagnostic(diag::kApplicationOrLimit, std::move(message), span);
}

// The accepted head is later copied into `surface`. compileApp sends "cli" and "server" to
// readMain and the rest to readInteractive, so a new role name needs a decision there too.
bool isRole(std::string_view head) { return head == "gui" || head == "tui" || head == "cli" || head == "server"; }

// A form of exactly two terms whose second is a path: `view main-view`.
bool isOneFunctionName(const Form& form) {
  // Only the terms are looked at. Where nested forms are forbidden too, as under main and init,
  // the caller tests `children` itself.
  return form.terms.size() == 2 && form.terms[1].kind == TermKind::Path;
}

// Module "shop" and the term `main-view` give "shop::main-view", the form of the keys that
// checkBareView looks up in `session.functions`. Nothing here tests that the function exists.
std::string qualified(std::string_view module, const Term& name) { return std::string(module) + "::" + name.text; }

// Runs once for each capabilities form, so a second form adds to the first. The set folds repeated
// names into one, and an empty vector passes without adding anything.
std::optional<Diagnostic> readCapabilities(const Form& form, app& into) {
  if (form.terms.size() != 2 || form.terms[1].kind != TermKind::Vector || !form.children.empty())
    return declarationError("capabilities requires a vector of capability names", form.span);
  for (const Term& item : form.terms[1].items) {
    if (item.kind != TermKind::Path || item.parts().size() != 1)
      return declarationError("capability names must be simple names", item.span);
    // The shape is tested first, so a path of several parts is reported as not simple rather than
    // as unknown.
    if (!runtimecontract::IsPortableCapability(item.text))
      return declarationError("unknown capability " + item.text, item.span);
    into.capabilities.insert(item.text);
  }
  return std::nullopt;
}

// Reads a "cli" or "server" role. `into.surface` must already be set, because the message starts
// with it.
std::optional<Diagnostic> readMain(const Form& role, std::string_view module, app& into) {
  // The count has to be tested first: `children[0]` exists only once the size is known to be 1.
  bool ok = role.children.size() == 1 && role.children[0].Head() == "main" && isOneFunctionName(role.children[0]) &&
            role.children[0].children.empty();
  if (!ok) return declarationError(into.surface + " requires exactly one main function", role.span);
  const Form& main = role.children[0];
  into.mainName = qualified(module, main.terms[1]);
  // These roles have no model form, so the main form's span stands in for it.
  into.modelSpan = main.span;
  return std::nullopt;
}

// Each child is a pair such as `:count 0`. Fields read before a bad one stay in `into`, which is
// why the caller passes a record it can throw away.
std::optional<Diagnostic> readModelFields(const Form& model, app& into) {
  for (const Form& field : model.children) {
    if (field.terms.size() != 2 || field.terms[0].kind != TermKind::Keyword)
      return declarationError("model fields use :name literal", field.span);
    std::optional<value::Value> literal = literalValue(field.terms[1]);
    if (!literal) return declarationError("model fields require Phase 0 literals", field.terms[1].span);
    // A repeated field replaces the earlier one: `:count 1` followed by `:count 2` leaves a single
    // entry holding 2.
    into.model.insert_or_assign(field.terms[0].text, std::move(*literal));
  }
  if (model.children.empty()) return declarationError("model requires at least one field", model.span);
  return std::nullopt;
}

// The children of a "gui" or "tui" role, then what the role as a whole
// must have.
std::optional<Diagnostic> readInteractive(const Form& role, std::string_view module, app& into) {
  // Each flag marks a child already read, so a second one is refused. Model and init share a flag
  // because either fills the same place.
  bool modelOrInit = false, view = false, update = false, start = false;
  for (const Form& child : role.children) {
    std::string_view head = child.Head();
    if (head == "model") {
      if (modelOrInit) return declarationError("app requires exactly one model or init", child.span);
      into.modelSpan = child.span;
      if (auto d = readModelFields(child, into)) return d;
      modelOrInit = true;
    } else if (head == "init") {
      // The message depends on the order: init after model is refused here, while model after init
      // is refused by the branch above.
      if (modelOrInit || !isOneFunctionName(child) || !child.children.empty())
        return declarationError("init requires one function name and cannot be combined with model", child.span);
      into.initName = qualified(module, child.terms[1]);
      into.modelSpan = child.span;
      modelOrInit = true;
    } else if (head == "view") {
      if (view || !isOneFunctionName(child)) return declarationError("view requires a function name", child.span);
      into.viewName = qualified(module, child.terms[1]);
      view = true;
    } else if (head == "update") {
      if (update || !isOneFunctionName(child)) return declarationError("update requires a function name", child.span);
      into.updateName = qualified(module, child.terms[1]);
      update = true;
    } else if (head == "start") {
      if (start || child.terms.size() != 2 || !child.children.empty())
        return declarationError("start requires one initial message", child.span);
      // This borrows the term instead of copying it, so the syntax tree must outlive the record
      // that ends up in the session.
      into.startMessage = &child.terms[1];
      into.startModule = std::string(module);
      into.startSpan = child.span;
      start = true;
    } else {
      return declarationError("gui or tui children must be model or init, update, start, and view", child.span);
    }
  }
  // What is missing can be known only after the loop, since the children may come in any order.
  if (!view) return declarationError("gui or tui requires view", role.span);
  if (!modelOrInit) {
    // A gui may do without state, a tui may not. A gui with only a view passes; adding update or
    // start without model or init fails below.
    if (into.surface == "tui") return declarationError("tui requires model or init", role.span);
    if (update || start)
      return declarationError("stateless gui cannot declare update or start without model or init", role.span);
    into.modelSpan = role.span;
  }
  return std::nullopt;
}

// The bare declaration names the module's `view`, which must take nothing.
std::optional<Diagnostic> checkBareView(const Session& session, const app& read) {
  // A view that is not in `session.functions` passes here without a diagnostic, so the check has
  // effect only if the module's functions were entered beforehand. The diagnostic points at the
  // function, not at the app form.
  auto it = session.functions.find(read.viewName);
  if (it == session.functions.end() || it->second.params.empty()) return std::nullopt;
  return modelDiagnostic(diag::kArity, "bare app requires a zero-argument view function", it->second.span);
}

}  // namespace

std::optional<Diagnostic> compileApp(Session& session, const Form& appForm, std::string_view module) {
  // The name doubles as the mark that an app was read. A rejected form never sets it, so a later
  // form can still be accepted.
  if (!session.app.name.empty()) return declarationError("Phase 0 permits one app", appForm.span);
  if (appForm.terms.size() != 2 || appForm.terms[1].kind != TermKind::Path)
    return declarationError("app requires one name", appForm.span);
  // Everything is collected in this local record and moved into the session only on success, so
  // the early returns leave `session.app` untouched.
  app read;
  read.name = appForm.terms[1].text;

  // An app without children is a stateless gui: `app shop` in module "main" gets the view
  // "main::view" and no model, update or start.
  if (appForm.children.empty()) {
    read.surface = "gui";
    read.viewName = std::string(module) + "::view";
    read.modelSpan = appForm.span;
    if (auto d = checkBareView(session, read)) return d;
    session.app = std::move(read);
    return std::nullopt;
  }

  // The role is only remembered in the loop and read afterwards. A problem in the capabilities is
  // therefore reported before one inside the role, even when the role is written first.
  const Form* role = nullptr;
  for (const Form& child : appForm.children) {
    std::string_view head = child.Head();
    if (isRole(head)) {
      if (role) return declarationError("app requires exactly one gui, tui, cli, or server role", child.span);
      role = &child;
    } else if (head == "capabilities") {
      if (auto d = readCapabilities(child, read)) return d;
    } else {
      return declarationError("app children must be capabilities, gui, tui, cli, or server", child.span);
    }
  }
  if (!role) return declarationError("app requires one gui, tui, cli, or server role", appForm.span);
  // Must come before the role is read, since both readers consult `surface`.
  read.surface = std::string(role->Head());
  auto problem = read.surface == "cli" || read.surface == "server" ? readMain(*role, module, read)
                                                                    : readInteractive(*role, module, read);
  if (problem) return problem;
  session.app = std::move(read);
  return std::nullopt;
}

}  // namespace tavrine::check
