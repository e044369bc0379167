/*
 * Turns raw keys and presses into focus moves, pane hits and the dictionaries a program receives
 * as events. The screen functions keep no state. The event functions share one map, filled in
 * afresh for each event and replaced only when something else still holds it, so a borrowed event
 * describes just the latest input.
 */
#include "appvm/inputs.h"

#include "value/registers.h"

namespace tavrine::appvm {

using value::Value;

std::optional<std::string> cycleTerminalFocus(const TerminalScreen& screen, std::string_view focus,
                                              std::string_view key) {
  bool forward = key == "Tab";
  if ((!forward && key != "Shift+Tab") || screen.Panes.empty()) return std::nullopt;
  size_t n = screen.Panes.size();
  // A focus that matches no pane counts as the first one: with three panes, Tab then gives pane 1
  // and Shift+Tab pane 2.
  size_t i = 0;
  for (size_t j = 0; j < n; ++j)
    if (screen.Panes[j].ID == focus) {
      i = j;
      break;
    }
  // Adding n before subtracting keeps the unsigned index from wrapping: from 0 of 3, (0 + 3 - 1) %
  // 3 is 2.
  return screen.Panes[forward ? (i + 1) % n : (i + n - 1) % n].ID;
}

PointerLanding landPointer(const TerminalScreen& screen, int64_t x, int64_t y) {
  PointerLanding landing;
  if (x < 0 || y < 0 || x >= screen.Width || y >= screen.Height) return landing;
  if (screen.Panes.empty()) {
    landing.deliver = true;
    landing.x = x;
    landing.y = y;
    return landing;
  }
  for (const TerminalPane& p : screen.Panes) {
    if (x < p.X || x >= p.X + p.Width || y < p.Y || y >= p.Y + p.Height) continue;
    landing.focuses = true;
    landing.paneID = p.ID;
    // The outermost cells are the pane's border: they take the focus but deliver nothing. With X
    // 10 and Width 5 the pane covers 10 to 14, delivers 11 to 13, and cell 11 becomes x 0.
    landing.deliver = x > p.X && x < p.X + p.Width - 1 && y > p.Y && y < p.Y + p.Height - 1;
    landing.x = x - p.X - 1;
    landing.y = y - p.Y - 1;
    return landing;
  }
  return landing;
}

value::Map& InputEvents::storage() {
  // The machine copies a borrowed map before it can outlive a call; should
  // anything still hold this one, it is left alone and a new one made.
  if (event_ && !event_->uniquelyOwned()) event_ = nullptr;
  if (!event_) {
    empty_ = value::makeString("");
    kindKey_ = value::makeString("key");
    kindClick_ = value::makeString("click");
    event_ = value::make<value::Map>(value::Map::Entries{
        {"button", empty_}, {"key", empty_}, {"kind", kindKey_}, {"x", Value::integer(-1)}, {"y", Value::integer(-1)}});
  }
  return *event_;
}

// The name must be one of the five keys that storage() creates, as the lookup result is used
// unchecked.
void InputEvents::set(std::string_view name, Value v) { storage().entries.find(name)->second = std::move(v); }

Value InputEvents::boxedInputKey(std::string_view key) {
  if (!keyAValue_.isNil() && key == keyA_) return keyAValue_;
  if (!keyBValue_.isNil() && key == keyB_) return keyBValue_;
  // A miss moves the newer entry to B and drops the older; a hit reorders nothing.
  keyB_.swap(keyA_);
  std::swap(keyBValue_, keyAValue_);
  keyA_.assign(key);
  keyAValue_ = value::makeString(std::string(key));
  return keyAValue_;
}

Value CachedString::get(std::string_view text) {
  if (value_.isNil() || text != text_) {
    text_.assign(text);
    value_ = value::makeString(std::string(text));
  }
  return value_;
}

Value InputEvents::keyInputEvent(std::string_view key) {
  // Must come first: it creates kindKey_ and empty_, which are read as arguments before set()
  // runs.
  storage();
  set("kind", kindKey_);
  set("key", boxedInputKey(key));
  set("x", Value::integer(-1));
  set("y", Value::integer(-1));
  set("button", empty_);
  return value::borrowedDict(event_);
}

Value InputEvents::pointerInputEvent(int64_t x, int64_t y, std::string_view button) {
  storage();
  set("kind", kindClick_);
  set("key", empty_);
  set("x", Value::integer(x));
  set("y", Value::integer(y));
  set("button", button_.get(button.empty() ? std::string_view("left") : button));
  return value::borrowedDict(event_);
}

Value pointerInput(int64_t x, int64_t y, std::string_view button) {
  return value::makeMap({{"button", value::makeString(std::string(button))},
                         {"x", Value::integer(x)},
                         {"y", Value::integer(y)}});
}

Value dispatchInput(std::string_view handler, const Value* eventValue) {
  value::Map::Entries entries{{"handler", value::makeString(std::string(handler))}};
  if (eventValue) entries.emplace("value", *eventValue);
  return value::makeMap(std::move(entries));
}

}  // namespace tavrine::appvm
