// What an update function answers and how the session takes it: the next
// model, or a command (the next model, a task and its two completion
// callbacks), which the session keeps pending and never runs. Also the
// parameter check of event actions, which the renderer asks for.
//
// A refused result changes nothing: the model is replaced only after every
// check has passed, and a command is kept only once its model is accepted.
#include <string>
#include <vector>

#include "check/appmodel/app_model.h"
#include "check/appmodel/model_diagnostic.h"
#include "check/eval/values.h"
#include "screenmodel/view_events.h"
#include "support/diagnostic_codes.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// The kind is tested first, so the cast sees only objects of kind Other.
bool isTask(const value::Value& v) {
  return v.is(value::ObjectKind::Other) && dynamic_cast<const TaskValue*>(v.object()) != nullptr;
}

// Tests the shape only; whether the value fits the app's declared model type is left to
// replaceModel.
bool isModelShape(const value::Value& v) { return value::asMap(v) || value::asRecord(v); }

// A callback that can take the outcome of a task: a constructor with a
// payload, a declared function of one parameter, or a closure of one.
bool isUnaryCallback(const Session& session, const value::Value& v) {
  const FunctionValue* f = asFunction(v);
  if (!f) return false;
  // Constructors are looked up before functions, so a name found in both is judged as a
  // constructor, and one without a payload is refused.
  if (auto c = session.constructors.find(f->name); c != session.constructors.end())
    return !c->second.payloadName.empty();
  // A named function is judged by its declaration in the session, not by the parameters on the
  // value; a name with no declaration is refused.
  if (!f->name.empty()) {
    auto fn = session.functions.find(f->name);
    return fn != session.functions.end() && fn->second.params.size() == 1;
  }
  return f->params.size() == 1;
}

// Clones each field instead of sharing the record's own values with the session's model.
std::map<std::string, value::Value> deepFields(const value::Record& record) {
  std::map<std::string, value::Value> fields;
  record.each([&](std::string_view name, const value::Value& v) { fields.emplace(std::string(name), cloneValue(v)); });
  return fields;
}

// The Dict counterpart of deepFields. Both give the same map type, so the session stores its model
// alike for either shape.
std::map<std::string, value::Value> deepEntries(const value::Map& map) {
  std::map<std::string, value::Value> entries;
  for (const auto& [k, v] : map.entries) entries.emplace(k, cloneValue(v));
  return entries;
}

// The enumerators serve as indexes 0 to 3 into the two arrays of evalCommand; another field needs
// larger arrays and a new child count there.
enum class CommandField { Model, Run, Ok, Error };

std::optional<CommandField> commandField(std::string_view name) {
  if (name == "model") return CommandField::Model;
  if (name == "run") return CommandField::Run;
  if (name == "ok") return CommandField::Ok;
  if (name == "error") return CommandField::Error;
  return std::nullopt;
}

}  // namespace

// Looks inside Dicts, Vectors, records and variant payloads, and treats every other value as a
// leaf. A command counts as a find too, because it carries a task.
bool containsTaskValue(const value::Value& root) {
  // Models come from outside code: walk with a stack of our own.
  std::vector<value::Value> pending{root};
  while (!pending.empty()) {
    // The value is moved out before the pop because the pushes below may reallocate the stack.
    // Holding it in v also keeps its container alive while the entries are copied.
    value::Value v = std::move(pending.back());
    pending.pop_back();
    if (isTask(v) || asCommand(v)) return true;
    if (const value::Map* m = value::asMap(v)) {
      for (const auto& [k, entry] : m->entries) pending.push_back(entry);
    } else if (const value::List* l = value::asList(v)) {
      pending.insert(pending.end(), l->items.begin(), l->items.end());
    } else if (const value::Record* r = value::asRecord(v)) {
      r->each([&](std::string_view, const value::Value& field) { pending.push_back(field); });
    } else if (const value::Variant* variant = value::asVariant(v); variant && variant->hasPayload) {
      pending.push_back(variant->payload);
    }
  }
  return false;
}

// With a declared model type only a matching record is accepted; without one, only a Dict. The
// context opens the message, as in "update must return the app model".
std::optional<Diagnostic> replaceModel(Session& session, const value::Value& candidate, const Span& span,
                                       std::string_view context) {
  std::string c(context);
  if (containsTaskValue(candidate)) return modelDiagnostic(diag::kWrongKind, c + " model cannot contain a Task", span);
  const std::string& modelType = session.app.modelType;
  if (!modelType.empty()) {
    // A record the model type accepts (a generic model built by a generic
    // helper included) becomes the model; the model keeps its own type.
    const value::Record* record = value::asRecord(candidate);
    // A Dict is refused here even if its entries would match the type's fields.
    if (!record || !valueMatchesType(session, candidate, TypeRef{modelType}))
      return modelDiagnostic(diag::kWrongKind, c + " must return " + std::string(value::cutName(modelType)), span);
    session.model = deepFields(*record);
    return std::nullopt;
  }
  // A record passes isModelShape but is refused here, as there is no declared type to hold it
  // against.
  const value::Map* map = value::asMap(candidate);
  if (!map) return modelDiagnostic(diag::kWrongKind, c + " must return the app model", span);
  // The whole map is replaced, not merged: if the model was {a: 1, b: 2} and the candidate is {a:
  // 3}, b is gone.
  session.model = deepEntries(*map);
  return std::nullopt;
}

// A plain model is accepted even while a command is pending, and leaves that command in place.
std::optional<Diagnostic> applyUpdateResult(Session& session, const value::Value& result, const Span& span) {
  if (isModelShape(result)) return replaceModel(session, result, span, "update");
  if (const commandValue* command = asCommand(result)) {
    // There is room for one pending command. Testing this before replaceModel keeps a refused
    // second command from changing the model.
    if (!session.pendingCommand.isNil())
      return modelDiagnostic(diag::kWrongKind, "an async command is already pending", span);
    if (auto d = replaceModel(session, command->model, span, "command")) return d;
    session.pendingCommand = result;
    return std::nullopt;
  }
  return modelDiagnostic(diag::kWrongKind, "update must return the next model or a command", span);
}

// Checks the form and builds the command value; the model and the pending slot change only when
// applyUpdateResult takes that value.
EvalResult evalCommand(Session& session, const Form& form, const Env& env) {
  auto refuse = [](std::string code, std::string message, const Span& span) -> EvalResult {
    return {{}, modelDiagnostic(std::move(code), std::move(message), span)};
  };
  // The hidden binding must be present, a Bool and true; a missing one counts as being outside
  // update.
  const value::Value* inUpdate = env.find(kHiddenUpdate);
  if (!inUpdate || !inUpdate->isBool() || !inUpdate->asBool())
    return refuse(diag::kWrongKind, "command may only be returned by the app update function", form.span);
  // Four lines, with unknown and duplicate names refused below, mean that every slot is filled, so
  // no later test for a missing field is needed. For example, :model, :run, :ok, :ok has the right
  // count but fails at the second :ok.
  if (form.terms.size() != 1 || form.children.size() != 4)
    return refuse(diag::kMalformedForm, "command requires :model, :run, :ok, and :error", form.span);
  value::Value fields[4];
  bool seen[4] = {};
  for (const Form& line : form.children) {
    if (line.terms.empty() || line.terms[0].kind != TermKind::Keyword)
      return refuse(diag::kMalformedForm, "command fields begin with :model, :run, :ok, or :error", line.span);
    const std::string& name = line.terms[0].text;
    auto field = commandField(name);
    if (!field) return refuse(diag::kMalformedForm, "unknown command field :" + name, line.span);
    size_t slot = static_cast<size_t>(*field);
    if (seen[slot]) return refuse(diag::kMalformedForm, "duplicate command field :" + name, line.span);
    seen[slot] = true;
    // Evaluated only after the name has been accepted, in the order the lines are written, so the
    // value of a duplicate field is never computed.
    EvalResult value = fieldValue(session, line, env);
    if (!value.ok()) return value;
    fields[slot] = std::move(value.value);
  }
  const value::Value& model = fields[static_cast<size_t>(CommandField::Model)];
  const value::Value& task = fields[static_cast<size_t>(CommandField::Run)];
  const value::Value& ok = fields[static_cast<size_t>(CommandField::Ok)];
  const value::Value& err = fields[static_cast<size_t>(CommandField::Error)];
  // Kinds are checked after all four fields are evaluated and in a fixed order, so the first one
  // reported does not depend on how the lines are arranged.
  if (!isModelShape(model)) return refuse(diag::kWrongKind, "command :model must be the next model", form.span);
  if (!isTask(task)) return refuse(diag::kWrongKind, "command :run must be an async task", form.span);
  if (!isUnaryCallback(session, ok)) return refuse(diag::kWrongKind, "command :ok must be a unary completion callback", form.span);
  if (!isUnaryCallback(session, err))
    return refuse(diag::kWrongKind, "command :error must be a unary completion callback", form.span);
  auto command = value::make<commandValue>();
  // Only the model is cloned; the task and callbacks are shared. replaceModel clones again on
  // acceptance.
  command->model = cloneValue(model);
  command->task = task;
  command->ok = ok;
  command->err = err;
  command->span = form.span;
  return {value::Value::object(std::move(command)), std::nullopt};
}

// Returns nothing when the action's parameter count fits the event. The action is not called.
std::optional<Diagnostic> actionArguments(Session& session, std::string_view event, const Span& span,
                                          const value::Value& action) {
  const FunctionValue* f = asFunction(action);
  size_t count = 0;
  // A closure has no name to look up, so its own parameters are counted.
  if (f && f->name.empty()) {
    count = f->params.size();
  } else {
    // A value that is not a function takes the same path as an unknown name, so both get one
    // message. Constructors are not consulted here, unlike in isUnaryCallback.
    auto fn = f ? session.functions.find(f->name) : session.functions.end();
    if (fn == session.functions.end())
      return modelDiagnostic(diag::kWrongKind, "event action must be a defined function", span);
    count = fn->second.params.size();
  }
  unsigned expected = screenmodel::eventActionArity(event);
  // The count must match exactly: where the event expects 2, an action of one parameter is refused
  // and told to take [model event].
  if (count == expected) return std::nullopt;
  return modelDiagnostic(diag::kArity,
                         ":on-" + std::string(event) + " action expects " + (expected == 2 ? "[model event]" : "[model]"),
                         span);
}

}  // namespace tavrine::check
