// What the window's script reports: one line per user action, fields
// separated by tabs ("TVN", the handler id in Base64, the kind, the value
// in Base64, and the event's number), or "TVN-CLOSE" when the user closed
// the window. A line without the number (four fields) is an event too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"
#include "value/value.h"

namespace tavrine::desktop {

struct nativeGUIEvent {
  std::string handler;
  value::Value value;     // the event value when `hasValue`
  bool hasValue = false;
  bool close = false;     // the close line
  bool isEvent = false;   // false: a line of other output, to be ignored
  // The window's number for the event, 1, 2, 3 ...; 0 when not given. The
  // frame made after it says it answers this number.
  uint64_t sequence = 0;
};

// One line without its line feed (a carriage return before it is dropped
// too). A "pointer" value "x,y,button" becomes the dictionary of a pointer
// event, a "value" value a String; any other kind carries no value.
Result<nativeGUIEvent> parseNativeGUIEvent(std::string_view line);

}  // namespace tavrine::desktop
