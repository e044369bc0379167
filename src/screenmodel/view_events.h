// The events whose handlers receive an event value beside the model: an
// action bound to one of them takes [model event], any other [model]. The
// runtime registers handlers and the checking session checks actions by
// this one list.
#pragma once

#include <array>
#include <string_view>

namespace tavrine::screenmodel {

inline constexpr std::array<std::string_view, 7> kPayloadEvents = {"files", "input", "navigate", "pointer",
                                                                    "drag",  "key",   "frame"};

constexpr bool isPayloadEvent(std::string_view event) {
  for (std::string_view e : kPayloadEvents)
    if (e == event) return true;
  return false;
}

// The events whose handler is always handed a value (the text typed, the
// files dropped, the address reached): a message without a payload has
// nowhere to put it, so such an event needs a constructor or an action.
inline constexpr std::array<std::string_view, 3> kValueEvents = {"files", "input", "navigate"};

constexpr bool isValueEvent(std::string_view event) {
  for (std::string_view e : kValueEvents)
    if (e == event) return true;
  return false;
}

// The parameter count of an action bound to `event` (the name without "on-").
constexpr unsigned eventActionArity(std::string_view event) { return isPayloadEvent(event) ? 2 : 1; }

}  // namespace tavrine::screenmodel
