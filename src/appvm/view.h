// The portable view tree: what a desktop application shows, as the
// renderer builds it from the view function's value and as snapshots,
// the HTML writer and the desktop front end read it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/json_writer.h"
#include "value/plain.h"

namespace tavrine::appvm {

// One event binding of a rendered element.
struct Handler {
  std::string ID;    // "vm-" and the handler's number
  std::string Kind;  // "action", "message", "bind" or "model"

  friend bool operator==(const Handler&, const Handler&) = default;
};

using EventMap = std::map<std::string, Handler, std::less<>>;

// One node: an element (a tag), or a text node (no tag). Absent and empty
// maps mean the same; a renderer may reuse the maps of an earlier frame.
struct View {
  std::string Tag;
  std::string Text;
  std::string Key;
  value::Ref<value::Map> Props;  // render properties and the formatted style; null when absent
  EventMap Events;               // by event name (the property name without "on-")
  std::vector<View> Children;
  bool canvasValidated = false;  // never written

  View();
  View(View&&) noexcept;
  View& operator=(View&&) noexcept;
  View(const View& other);  // copies, destroys and writes walk deep trees
  View& operator=(const View& other);
  ~View();                  // with explicit stacks, never recursion
};

// What `dispatch` runs for a handler id.
struct portableHandler {
  value::Value value;  // a function value, or any value used as a message
  std::string mode;    // "action", "value" or "message"
};

using HandlerTable = std::map<std::string, portableHandler, std::less<>>;

// Writes the view as JSON: "tag", "text", "key", "props", "events",
// "children", each left out when empty, maps in byte order of their names.
// Nesting is walked with an explicit stack.
void writeViewJson(json::Writer& w, const View& view);

}  // namespace tavrine::appvm
