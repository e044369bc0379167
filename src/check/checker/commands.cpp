// The `command` form of the update function: the next model, a task to run
// and the two callbacks that turn its outcome into the next event.
#include "check/checker/semantic_checker.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using enum staticKind;

// Names come without their colon. There are four, and `command` accepts exactly four lines and no
// duplicates, so once its loop ends each field is present.
bool isCommandField(std::string_view name) {
  return name == "model" || name == "run" || name == "ok" || name == "error";
}

}  // namespace

// The checks stop at the first failure. Fields are evaluated before any are compared, so a fault
// inside a field's own value is reported ahead of a mismatch between fields.
StaticResult semanticChecker::command(const StaticFormView& f, const StaticEnv& env) const {
  auto failAt = [](std::string_view code, std::string message, const Span& at) {
    return StaticResult::fail(makeDiagnostic(code, std::move(message), at));
  };
  if (!update) return failAt(diag::kWrongKind, "command may only be returned by the app update function", f.span);
  if (f.terms.size() != 1 || f.children.size() != 4)
    return failAt(diag::kMalformedForm, "command requires :model, :run, :ok, and :error", f.span);
  std::map<std::string, staticValue, std::less<>> fields;
  for (const Form& line : f.children) {
    if (line.terms.empty() || line.terms[0].kind != TermKind::Keyword)
      return failAt(diag::kMalformedForm, "command fields begin with :model, :run, :ok, or :error", line.span);
    const std::string& name = line.terms[0].text;
    if (!isCommandField(name)) return failAt(diag::kMalformedForm, "unknown command field :" + name, line.span);
    // Without this test a second `:ok` would be dropped by `emplace`, and the lookup of the field
    // it displaced would silently create an unknown value that the later checks pass over.
    if (fields.contains(name)) return failAt(diag::kMalformedForm, "duplicate command field :" + name, line.span);
    StaticResult v = fieldValue(line, env, "command field");
    if (!v.ok()) return v;
    fields.emplace(name, std::move(v.value));
  }
  staticValue model = appModelValue();
  if (!staticCompatible(fields["model"], model))
    return failAt(diag::kWrongKind,
                  "command :model must be " + staticSourceTypeName(model) + ", got " + staticSourceTypeName(fields["model"]),
                  f.span);
  staticValue run = resolvedStatic(fields["run"]);
  // An unknown value passes at each level: the run itself, a Task without an `inner`, and a Task
  // whose outcome is not known. Only a known kind that is wrong is refused.
  if (!run.unknown()) {
    if (!run.is(staticTask)) return failAt(diag::kWrongKind, "command :run must be a Task, got " + staticName(run), f.span);
    if (run.inner) {
      staticValue outcome = resolvedStatic(*run.inner);
      if (!outcome.unknown() && !outcome.is(staticResult))
        return failAt(diag::kWrongKind, "command :run task must resolve to Result, got " + staticName(outcome), f.span);
    }
  }
  // Index 0 belongs to `:ok` and 1 to `:error`, here and in the payload check at the end. A
  // callback of unknown type leaves its event unknown, and the event checks then skip it.
  staticValue events[2];
  const char* callbacks[2] = {"ok", "error"};
  for (int i = 0; i < 2; ++i) {
    staticValue cb = resolvedStatic(fields[callbacks[i]]);
    if (cb.unknown()) continue;
    if (cb.is(staticFunction) && cb.callable && cb.callable->arity == 1) {
      events[i] = cb.callable->result;
      continue;
    }
    return failAt(diag::kWrongKind, std::string("command :") + callbacks[i] + " must be a unary completion callback", f.span);
  }
  const bool okKnown = !resolvedStatic(events[0]).unknown(), errorKnown = !resolvedStatic(events[1]).unknown();
  // One direction is enough here, unlike the merge and concat builtins, which need both: an event
  // type may be wider than the other.
  if (okKnown && errorKnown && !staticCompatible(events[0], events[1]) && !staticCompatible(events[1], events[0]))
    return failAt(diag::kWrongKind, "command :ok and :error callbacks must return compatible events", f.span);
  if (auto updateFn = session->functions.find(session->app.updateName);
      !session->app.updateName.empty() && updateFn != session->functions.end()) {
    const function& fn = updateFn->second;
    // The event is the last parameter of update: with three parameters it is index 2, with two it
    // is index 1. Any other count skips the check. `empty` stands in when that parameter has no
    // entry in `paramTypes`, and must outlive `last`, which may refer to it.
    const size_t count = fn.params.size();
    if (count == 2 || count == 3) {
      const TypeRef empty;
      const TypeRef& last = count - 1 < fn.paramTypes.size() ? fn.paramTypes[count - 1] : empty;
      staticValue expected = valueForType(last);
      if (okKnown && !staticCompatible(events[0], expected))
        return failAt(diag::kWrongKind, "command completion event must be accepted by update, got " + staticName(events[0]), f.span);
      if (errorKnown && !staticCompatible(events[1], expected))
        return failAt(diag::kWrongKind, "command failure event must be accepted by update, got " + staticName(events[1]), f.span);
    }
  }
  // The payloads line up with the callbacks by index. For a Result[String, Int], the String must
  // fit the parameter of `:ok` and the Int that of `:error`. A callable that does not list exactly
  // one parameter is passed over.
  if (run.is(staticTask) && run.inner) {
    staticValue outcome = resolvedStatic(*run.inner);
    if (outcome.is(staticResult) && outcome.args.size() == 2) {
      for (int i = 0; i < 2; ++i) {
        staticValue cb = resolvedStatic(fields[callbacks[i]]);
        if (!cb.callable || cb.callable->params.size() != 1) continue;
        if (!staticCompatible(outcome.args[i], cb.callable->params[0]))
          return failAt(diag::kWrongKind,
                        std::string("command :") + callbacks[i] + " constructor cannot accept " + staticName(outcome.args[i]),
                        f.span);
      }
    }
  }
  // The value says only that this is a command; the model and event types checked above are not
  // carried in it.
  return {staticValue(staticCommand), std::nullopt};
}

}  // namespace tavrine::check
