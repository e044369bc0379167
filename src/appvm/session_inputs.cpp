// Keys, pointer presses and view events as recorded transitions.
#include "appvm/session.h"

namespace tavrine::appvm {

using value::Value;

// The pending check sits here and not in Key or Pointer, so moving the focus, by key or by a press
// that is not delivered, still works while a command waits.
Result<void> Session::dispatchTUI(std::string_view pane, const Value& event) {
  if (pending) return fail("cannot dispatch input while an application command is pending");
  std::vector<Value> args;
  if (module->Functions[app.Update].Parameters == 3) args = {model, tuiEvents.paneValue(pane), event};
  else args = {model, event};
  auto result = executor->executeFunction(app.Update, std::move(args), nullptr, true);
  if (!result) return std::unexpected(result.error().toError());
  return applyUpdateResult(*result);
}

Result<appvm::Snapshot> Session::Key(std::string_view key) {
  if (app.Surface != "tui") return fail("keyboard input requires a tui application");
  std::optional<Value> input;
  // The input value serves the record, so it is not built while recording is off.
  if (historyLimit != 0) input = tuiEvents.keyValue(key);
  return runTransition("key", std::move(input), [&]() -> Result<void> {
    // Focus keys are tried first and need a rendered screen. A key that moves the focus ends the
    // step without calling update, yet it still counts as a transition.
    if (lastTerminal)
      if (auto focus = cycleTerminalFocus(*lastTerminal, tuiFocus, key)) {
        tuiFocus = std::move(*focus);
        return {};
      }
    return dispatchTUI(tuiFocus, tuiEvents.keyInputEvent(key));
  });
}

Result<appvm::Snapshot> Session::Pointer(int64_t x, int64_t y, std::string_view button) {
  if (app.Surface != "tui" || !lastTerminal) return fail("pointer input requires a rendered tui application");
  std::optional<Value> input;
  if (historyLimit != 0) input = pointerInput(x, y, button);
  return runTransition("pointer", std::move(input), [&]() -> Result<void> {
    PointerLanding landing = landPointer(*lastTerminal, x, y);
    std::string pane(landing.paneID);
    // The focus moves before the event is delivered, and also when it is not delivered at all. If
    // the update then fails, the restored checkpoint brings the old focus back.
    if (landing.focuses) tuiFocus = pane;
    if (!landing.deliver) return {};
    return dispatchTUI(pane, tuiEvents.pointerInputEvent(landing.x, landing.y, button));
  });
}

Result<appvm::Snapshot> Session::dispatch(std::string_view id, const Value* eventValue) {
  std::optional<Value> input;
  if (historyLimit != 0) input = dispatchInput(id, eventValue);
  return runTransition("dispatch", std::move(input), [&]() -> Result<void> {
    if (pending) return fail("cannot dispatch an event while an application command is pending");
    const portableHandler* found = handlers.find(id);
    if (!found) return fail("unknown portable view handler " + std::string(id));
    portableHandler handler = *found;
    // The modes differ in what the handler's value is. An Action is called with the model and, if
    // given, the event value, and its result is installed directly. A Value handler needs the
    // event value and turns it into a message for update. A Message handler holds the finished
    // message and refuses an event value.
    switch (handler.mode) {
      case HandlerMode::Action: {
        std::vector<Value> args{model};
        if (eventValue) args.push_back(*eventValue);
        auto result = executor->executeCallable(handler.value, std::move(args), true);
        if (!result) return std::unexpected(result.error().toError());
        return applyUpdateResult(*result);
      }
      case HandlerMode::Value: {
        if (!eventValue) return fail("portable view handler requires an event value");
        auto message = executor->executeCallable(handler.value, {*eventValue});
        if (!message) return std::unexpected(message.error().toError());
        return applyMessage(*message);
      }
      case HandlerMode::Message:
        if (eventValue) return fail("portable view handler does not accept an event value");
        return applyMessage(handler.value);
    }
    return {};
  });
}

}  // namespace tavrine::appvm
