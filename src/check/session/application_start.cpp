// The application's entry checks and, for a desktop or terminal
// application, its start: init, then the start message through update.
// Each failure is the one diagnostic returned, without a module path.
#include <array>
#include <vector>

#include "check/appmodel/app_model.h"
#include "check/eval/evaluator.h"
#include "check/session/construction.h"
#include "check/session/module_values.h"
#include "check/session/resolution.h"
#include "check/session/session_diagnostic.h"
#include "support/diagnostic_codes.h"
#include "value/plain.h"
#include "value/records.h"
#include "phase0/syntax/structure_messages.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// Compared whole against a type's base name, so each constant carries the module path and the "::"
// as well as the type's own name; a Response declared in another module does not match.
constexpr std::string_view kCliResponse = "std/cli.tvn::Response";
constexpr std::string_view kServerRequest = "std/server.tvn::Request";
constexpr std::array<std::string_view, 2> kServerResponses = {"std/server.tvn::Response",
                                                               "std/server.tvn::StreamResponse"};

// Null when the name is not declared. The pointer is into session.functions itself, so it is good
// only while that entry stays in place.
const function* findFunction(const Session& session, std::string_view name) {
  auto it = session.functions.find(name);
  return it == session.functions.end() ? nullptr : &it->second;
}

// The span of a body's first or last line; a function without a body (an
// intrinsic) has only its own.
Span firstBodySpan(const function& f) { return f.body.empty() ? f.span : f.body.front().span; }
Span lastBodySpan(const function& f) { return f.body.empty() ? f.span : f.body.back().span; }

bool isServerResponse(std::string_view name) {
  return name == kServerResponses[0] || name == kServerResponses[1];
}

// An `if` in the result position of a main whose return type could not be
// told: one without its else branch leaves the type unknown, and "main must
// return" would then blame the wrong thing. The shape messages are the
// evaluator's. The walk follows the branches of well-formed ifs, bounded.
std::optional<Diagnostic> malformedResultIf(const function& main) {
  // An intrinsic has no last line to look at, so the caller's own message about the return type
  // stands.
  if (main.body.empty()) return std::nullopt;
  // Counts the forms taken off the stack. Past it the walk gives up without a finding, which
  // leaves the caller to report the return type instead.
  constexpr size_t kMaxVisited = 4096;
  std::vector<const Form*> pending{&main.body.back()};
  for (size_t visited = 0; !pending.empty() && visited < kMaxVisited; ++visited) {
    const Form* f = pending.back();
    pending.pop_back();
    if (f->Head() != "if") continue;
    // Two spellings are accepted: two terms with two children, where both children are branches,
    // or one term with three children, where only children 1 and 2 are and child 0 is not walked.
    if (f->terms.size() == 2 && f->children.size() != 2)
      return sessionDiagnostic(diag::kArity, f->span, std::string(phase0::kIfShapeMessage));
    if (f->terms.size() == 1 && f->children.size() == 3) {
      // The later branch goes in first, so the earlier one is taken next and the malformed `if`
      // reported is the first in reading order.
      pending.push_back(&f->children[2]);
      pending.push_back(&f->children[1]);
    } else if (f->terms.size() == 2) {
      pending.push_back(&f->children[1]);
      pending.push_back(&f->children[0]);
    } else {
      // Every other count ends here, such as one term with only two children.
      return sessionDiagnostic(diag::kArity, f->span, std::string(phase0::kIfShapeMessage));
    }
  }
  return std::nullopt;
}

std::optional<Diagnostic> checkMainSignature(const Session& session, const function* main);

// Nothing is run for these surfaces: main is looked up and its signature checked. An unknown main
// returns before the path is filled in, there being no function whose module could supply it.
std::optional<Diagnostic> checkMain(const Session& session) {
  const app& a = session.app;
  const function* main = findFunction(session, a.mainName);
  if (!main)
    return sessionDiagnostic(diag::kUnknownName, a.modelSpan, "unknown " + a.surface + " main function " + a.mainName);
  // Placed at the main function or inside it, so in the module that
  // declares it.
  auto d = checkMainSignature(session, main);
  if (d && d->path.empty()) d->path = main->module;
  return d;
}

// Any surface but "cli" is held to the server's rules, so callers must pass only those two.
// Parameters are judged before the result, and one diagnostic covers both a wrong count and a
// wrong parameter type.
std::optional<Diagnostic> checkMainSignature(const Session& session, const function* main) {
  const app& a = session.app;
  if (a.surface == "cli") {
    if (main->paramTypes.size() != 1 || baseTypeName(main->paramTypes[0]) != "Vector")
      return sessionDiagnostic(diag::kArity, main->span, "cli main expects one argument Vector");
    // Only a type left empty earns the walk; a known but wrong type goes straight to the message
    // below, as does an empty one whose ifs are all well formed.
    if (main->returnType.empty())
      if (auto d = malformedResultIf(*main)) return d;
    if (baseTypeName(main->returnType) != kCliResponse)
      return sessionDiagnostic(diag::kWrongKind, main->span, "cli main must return cli.Response");
    return std::nullopt;
  }
  if (main->paramTypes.size() != 1 || baseTypeName(main->paramTypes[0]) != kServerRequest)
    return sessionDiagnostic(diag::kArity, main->span, "server main expects one server.Request");
  if (main->returnType.empty())
    if (auto d = malformedResultIf(*main)) return d;
  // Stays false when an async main's type does not parse, so that case gets the same message as a
  // wrong type. Of a Result's two arguments only the first is looked at; the error type is free.
  bool returns = false;
  if (!main->async) {
    returns = isServerResponse(baseTypeName(main->returnType));
  } else if (auto spec = parseTypeName(main->returnType)) {
    // An async main answers through a Result; a plain Response is not enough.
    returns = spec->name == "Result" && spec->args.size() == 2 && isServerResponse(spec->args[0].name);
  }
  if (!returns)
    return sessionDiagnostic(
        diag::kWrongKind, main->span,
        "server main must return server.Response, server.StreamResponse, or an async Result of either");
  return std::nullopt;
}

std::optional<Diagnostic> checkInit(const function& init) {
  if (init.params.size() > 1)
    return sessionDiagnostic(diag::kArity, firstBodySpan(init), "init function expects zero parameters or one argument Vector");
  // The count is tested first, so index 0 exists here; paramTypes is read in step with params.
  if (init.params.size() == 1 && !acceptsType(init.paramTypes[0], "Vector"))
    return sessionDiagnostic(diag::kWrongKind, init.params[0].span, "init argument parameter must accept Vector");
  if (init.async) return sessionDiagnostic(diag::kWrongKind, firstBodySpan(init), "init function must be synchronous and pure");
  return std::nullopt;
}

// Expects checkInit to have passed, so there is at most one parameter. The application's model is
// cleared only once the result proves usable; a failed call or a wrong kind of result leaves it as
// it was.
std::optional<Diagnostic> runInit(Session& session, const function& init) {
  app& a = session.app;
  std::vector<value::Value> args;
  // With a parameter, init gets exactly one list, empty when the session has no arguments; without
  // one, the arguments are not passed at all.
  if (init.params.size() == 1) {
    std::vector<value::Value> items;
    items.reserve(session.arguments.size());
    for (const std::string& argument : session.arguments) items.push_back(value::makeString(argument));
    args.push_back(value::makeList(std::move(items)));
  }
  EvalResult result = callInternal(session, a.initName, std::move(args), a.modelSpan, false);
  if (result.diagnostic) return std::move(*result.diagnostic);
  if (const value::Map* dict = value::asMap(result.value)) {
    a.model.clear();
    for (const auto& [key, v] : dict->entries) a.model.insert_or_assign(key, cloneValue(v));
    return std::nullopt;
  }
  if (const value::Record* record = value::asRecord(result.value)) {
    a.model.clear();
    record->each([&](std::string_view key, const value::Value& v) { a.model.insert_or_assign(std::string(key), cloneValue(v)); });
    // The model keeps only names and values, so the record's type is remembered here for
    // currentModel to build a record again.
    a.modelType = record->typeName();
    return std::nullopt;
  }
  // Placed at the last line because that is where the refused value comes from.
  return sessionDiagnostic(diag::kWrongKind, lastBodySpan(init), "init must return a Dict or record model");
}

// The view is checked but not called. It is also not optional: an empty name is looked up like any
// other, where init and update are skipped.
std::optional<Diagnostic> checkView(const Session& session) {
  const app& a = session.app;
  const function* view = findFunction(session, a.viewName);
  if (!view) return sessionDiagnostic(diag::kUnknownName, a.modelSpan, "unknown view function " + a.viewName);
  if (view->async) return sessionDiagnostic(diag::kWrongKind, firstBodySpan(*view), "view function must be synchronous and pure");
  if (view->params.size() > 1)
    return sessionDiagnostic(diag::kArity, view->span, "view function expects zero parameters or [model]");
  return std::nullopt;
}

std::optional<Diagnostic> checkUpdate(const Session& session, const function& update) {
  const bool tui = session.app.surface == "tui";
  const size_t count = update.params.size();
  // A gui update takes exactly two parameters; a tui one may take a pane between model and event,
  // making three.
  if (!(count == 2 || (tui && count == 3)))
    return sessionDiagnostic(diag::kArity, firstBodySpan(update),
                             tui ? "tui update expects [model event] or [model pane event]"
                                 : "update function expects [model message]");
  if (update.async)
    return sessionDiagnostic(diag::kWrongKind, firstBodySpan(update), "update function must be synchronous and pure");
  if (!tui) return std::nullopt;
  if (count == 3 && !acceptsType(update.paramTypes[1], "String"))
    return sessionDiagnostic(diag::kWrongKind, update.params[1].span, "tui update pane parameter must be String");
  // The event is the last parameter: index 1 of two, index 2 of three. The model parameter's type
  // is not checked.
  if (!acceptsType(update.paramTypes[count - 1], "Dict"))
    return sessionDiagnostic(diag::kWrongKind, update.params[count - 1].span, "tui update event parameter must be Dict");
  return std::nullopt;
}

// The model as update receives it: a record of the model type when the
// application has one, else the Dict.
value::Value currentModel(const Session& session) {
  const app& a = session.app;
  const auto& fields = *session.model;
  if (a.modelType.empty()) {
    value::Map::Entries entries(fields.begin(), fields.end());
    return value::makeMap(std::move(entries));
  }
  auto record = value::make<value::Record>(a.modelType, fields.size());
  // In the declaration's field order when the record is declared.
  if (auto declared = session.records.find(a.modelType); declared != session.records.end()) {
    for (const recordField& field : declared->second.fields)
      if (auto it = fields.find(field.name); it != fields.end()) record->put(it->first, it->second);
  }
  // Adds what the declaration did not place, or everything when the record is undeclared. Declared
  // as b, a with a model of a, b, c, the record comes out as b, a, c.
  for (const auto& [name, v] : fields)
    if (!record->get(name)) record->put(name, v);
  return value::Value::object(std::move(record));
}

// Needs a start message to be present. It is evaluated in the environment of the module that
// declares it, before update is called, so its own failure is reported first.
std::optional<Diagnostic> sendStartMessage(Session& session) {
  const app& a = session.app;
  if (a.updateName.empty()) return sessionDiagnostic(diag::kApplicationOrLimit, a.startSpan, "start requires an update function");
  Env env = moduleEnv(session, a.startModule);
  EvalResult message = evalTerm(session, env, *a.startMessage);
  if (message.diagnostic) return std::move(*message.diagnostic);
  EvalResult result =
      callInternal(session, a.updateName, {currentModel(session), std::move(message.value)}, a.startSpan, false);
  if (result.diagnostic) return std::move(*result.diagnostic);
  return applyUpdateResult(session, result.value, a.startSpan);
}

// The order matters: init fills the application's model, the session's model is copied from it,
// and only then can update receive it. View and update are checked after init has run, so init's
// failures come first.
std::optional<Diagnostic> startInteractive(Session& session) {
  app& a = session.app;
  if (!a.initName.empty()) {
    const function* init = findFunction(session, a.initName);
    if (!init) return sessionDiagnostic(diag::kUnknownName, a.modelSpan, "unknown init function " + a.initName);
    if (auto d = checkInit(*init)) return d;
    if (auto d = runInit(session, *init)) return d;
  }
  // Starts from an empty model, so no earlier field survives. Without an init function the copy is
  // of the model the application already holds.
  session.model.emplace();
  for (const auto& [key, v] : a.model) session.model->insert_or_assign(key, cloneValue(v));
  if (auto d = checkView(session)) return d;
  if (!a.updateName.empty()) {
    const function* update = findFunction(session, a.updateName);
    if (!update) return sessionDiagnostic(diag::kUnknownName, a.modelSpan, "unknown update function " + a.updateName);
    if (auto d = checkUpdate(session, *update)) return d;
  }
  if (a.startMessage) return sendStartMessage(session);
  return std::nullopt;
}

}  // namespace

// A surface that is none of the four passes without any check.
std::optional<Diagnostic> checkAndStartApplication(Session& session) {
  const std::string& surface = session.app.surface;
  if (surface == "cli" || surface == "server") return checkMain(session);
  if (surface == "gui" || surface == "tui") return startInteractive(session);
  return std::nullopt;
}

}  // namespace tavrine::check
