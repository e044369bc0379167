// Key and pointer input of terminal applications: focus cycling over the
// panes of the last screen, where a press lands, and the one event
// dictionary that every key and pointer event rewrites.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "appvm/terminal_screen.h"
#include "value/plain.h"
#include "value/value.h"

namespace tavrine::appvm {

// "Tab" and "Shift+Tab" on a screen with panes move the focus and call no
// update; the new focus, or nothing when the key is to be delivered.
std::optional<std::string> cycleTerminalFocus(const TerminalScreen& screen, std::string_view focus,
                                              std::string_view key);

// Where a press at screen cell (x, y) lands.
struct PointerLanding {
  bool focuses = false;      // the press is on a pane, which takes the focus
  std::string_view paneID;   // that pane (empty on a plain terminal)
  bool deliver = false;      // the event goes to the update function
  int64_t x = 0;             // inside the pane from 0, or the screen cell
  int64_t y = 0;
};
PointerLanding landPointer(const TerminalScreen& screen, int64_t x, int64_t y);

// The String of the last text asked for, made again only when it changes.
class CachedString {
 public:
  value::Value get(std::string_view text);

 private:
  std::string text_;
  value::Value value_;
};

// The input event dictionary and the String values of the last two keys,
// reused from event to event so that a step allocates nothing.
class InputEvents {
 public:
  // The dictionary filled for a key; lent to the machine as borrowed.
  value::Value keyInputEvent(std::string_view key);
  // The dictionary filled for a press; an empty button is "left".
  value::Value pointerInputEvent(int64_t x, int64_t y, std::string_view button);
  // The String of a key text, from the two-entry cache.
  value::Value keyValue(std::string_view key) { return boxedInputKey(key); }
  // The String of a pane id, kept while the id stays the same.
  value::Value paneValue(std::string_view pane) { return pane_.get(pane); }

 private:
  value::Map& storage();
  value::Value boxedInputKey(std::string_view key);
  void set(std::string_view name, value::Value v);

  value::Ref<value::Map> event_;
  std::string keyA_, keyB_;
  value::Value keyAValue_, keyBValue_;
  CachedString button_, pane_;
  value::Value empty_, kindKey_, kindClick_;
};

// The recorded input of a pointer step: "button" as given, "x", "y".
value::Value pointerInput(int64_t x, int64_t y, std::string_view button);
// The recorded input of a dispatch step: "handler" and, with one, "value".
value::Value dispatchInput(std::string_view handler, const value::Value* eventValue);

}  // namespace tavrine::appvm
