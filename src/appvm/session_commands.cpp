// Update results, commands and their resumption.
#include "appvm/callables.h"
#include "appvm/session.h"
#include "value/dicts.h"

namespace tavrine::appvm {

using value::Value;

namespace {

// A command as a host map: a host map tagged "command", or a VM command
// dictionary converted; null for anything else.
value::Ref<value::Map> commandEntries(const Value& result) {
  if (const value::Map* map = value::asMap(result)) {
    const Value* tag = map->find("$tavrine");
    // A map without this tag is no command, and applyUpdateResult goes on to treat it as a model.
    if (tag && value::asString(*tag) && value::asString(*tag)->text() == "command") return result.ref<value::Map>();
    return nullptr;
  }
  if (!value::InspectDict(result).isCommand) return nullptr;
  value::Ref<value::Map> map;
  value::DictValueInto(result, map);
  return map;
}

// CallableAsync gives no answer for a value that is not callable, so a missing entry and a wrong
// one end in the same message.
Result<void> checkCallback(const bytecode::Module& module, const value::Map& command, const char* entry) {
  const Value* fn = command.find(entry);
  std::optional<bool> async = fn ? CallableAsync(module, *fn) : std::nullopt;
  if (!async) return fail(std::string("portable command :") + entry + " must be a function");
  if (*async) return fail(std::string("portable command :") + entry + " must be synchronous");
  return {};
}

Value entryOf(const value::Map& map, std::string_view name) {
  const Value* v = map.find(name);
  return v ? *v : Value();
}

}  // namespace

// An update function with three parameters in a tui session also gets the focused pane's id,
// between model and message. In the other cases it gets just the two.
Result<void> Session::applyMessage(const Value& message) {
  std::vector<Value> args;
  if (app.Surface == "tui" && module->Functions[app.Update].Parameters == 3) {
    args = {model, value::makeString(tuiFocus), message};
  } else {
    args = {model, message};
  }
  auto result = executor->executeFunction(app.Update, std::move(args), nullptr, true);
  if (!result) return std::unexpected(result.error().toError());
  return applyUpdateResult(*result);
}

// Every check comes before the first assignment, so a rejected result leaves model, modelType and
// pending as they were. The "run" entry is not checked here; it is first used when Resume resolves
// it. A plain model does not touch `pending`, so clearing a finished command is the work of
// resumeResolved.
Result<void> Session::applyUpdateResult(const Value& result) {
  if (value::Ref<value::Map> command = commandEntries(result)) {
    Value next = entryOf(*command, "model");
    auto type = applicationModelType(next);
    if (!type) return fail("portable command :model must be a Record or Dict");
    if (auto ok = checkCallback(*module, *command, "ok"); !ok) return ok;
    if (auto error = checkCallback(*module, *command, "error"); !error) return error;
    model = std::move(next);
    modelType = std::move(*type);
    pending = pendingCommand{entryOf(*command, "run"), entryOf(*command, "ok"), entryOf(*command, "error")};
    return {};
  }
  auto type = applicationModelType(result);
  if (!type) return fail("portable app update must return a Record or Dict model");
  model = result;
  modelType = std::move(*type);
  return {};
}

Result<appvm::Snapshot> Session::Resume() {
  // A refusal leaves the command pending: resuming again runs its task again.
  if (!pending) {
    // Each refusal in this function drops the suppression, because no snapshot follows that would
    // use it up. Left set, it would strip the model from some later, unrelated snapshot.
    suppressNextModel = false;
    return fail("portable application has no pending command");
  }
  // The task runs outside the transition, so a failure up to the hand-over to resumeResolved is
  // not recorded and has no state to restore.
  auto outcome = executor->ResolveTask(pending->task);
  if (!outcome) {
    suppressNextModel = false;
    return std::unexpected(outcome.error().toError());
  }
  auto result = value::ResultValue(*outcome);
  if (!result) {
    suppressNextModel = false;
    return fail("portable application command task must resolve to Result");
  }
  return resumeResolved(std::string(result->caseName), std::move(result->payload));
}

Result<appvm::Snapshot> Session::resumeResolved(std::string caseName, Value payload) {
  if (caseName != "Ok" && caseName != "Error") return fail("portable application command result must be Ok or Error");
  // Compared after the step: an unchanged sequence means there is no new record to attach the
  // outcome to.
  uint64_t sequence = nextSequence;
  auto snap = runTransition("resume", std::nullopt, [&]() -> Result<void> {
    if (!pending) return fail("portable application has no pending command");
    // The command is taken out before its callback and the update run. The update may then install
    // a new command, and a plain model leaves none pending. When the step fails, runTransition
    // restores the old one.
    pendingCommand command = std::move(*pending);
    pending.reset();
    const Value& callback = caseName == "Error" ? command.onError : command.onSuccess;
    // The payload is passed as a copy because the record below still needs it.
    auto message = executor->executeCallable(callback, {payload});
    if (!message) return std::unexpected(message.error().toError());
    return applyMessage(*message);
  });
  // The cursor counts live records up to the current one, so the newest sits one before it: with
  // historyStart 3 and historyCursor 2 the record is history[4].
  if (snap && nextSequence != sequence && historyCursor > 0)
    history[static_cast<size_t>(historyStart + historyCursor - 1)].result =
        resolvedCommandResult{std::move(caseName), std::move(payload)};
  return snap;
}

Result<appvm::Snapshot> Settle(Session& session, appvm::Snapshot first) {
  appvm::Snapshot current = std::move(first);
  // An update that answers every completion with a new command would keep
  // the caller resuming for ever.
  for (int resumes = 0; current.Pending; ++resumes) {
    // Checked before resuming, so the full 10000 resumes run, and the failure comes only if the
    // snapshot of the last one still has a command pending.
    if (resumes == kMaxSettleResumes)
      return fail("application did not settle after " + std::to_string(kMaxSettleResumes) + " commands");
    auto next = session.Resume();
    if (!next) return std::unexpected(next.error());
    current = std::move(*next);
  }
  return current;
}

}  // namespace tavrine::appvm
