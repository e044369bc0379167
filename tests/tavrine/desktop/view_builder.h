// View trees written out in tests: elements with properties, handlers and
// children, and text nodes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "appvm/session.h"
#include "appvm/view.h"
#include "value/plain.h"
#include "value/value.h"

namespace tavrine::desktop::testing {

struct Prop {
  std::string name;
  value::Value value;
  Prop(std::string n, value::Value v) : name(std::move(n)), value(std::move(v)) {}
  // Needed for string literals: without it a literal would turn into a bool, since that built-in
  // conversion is preferred over building a std::string.
  Prop(std::string n, const char* text) : name(std::move(n)), value(value::makeString(text)) {}
  Prop(std::string n, std::string text) : name(std::move(n)), value(value::makeString(std::move(text))) {}
  Prop(std::string n, int64_t i) : name(std::move(n)), value(value::Value::integer(i)) {}
  // A plain literal such as 5 is an int; without this overload it would be ambiguous between
  // int64_t, double and bool.
  Prop(std::string n, int i) : name(std::move(n)), value(value::Value::integer(i)) {}
  Prop(std::string n, double d) : name(std::move(n)), value(value::Value::floating(d)) {}
  Prop(std::string n, bool b) : name(std::move(n)), value(value::Value::boolean(b)) {}
};

struct On {
  std::string event, id;
};

// A text node is a view whose Tag stays empty.
inline appvm::View text(std::string t) {
  appvm::View v;
  v.Text = std::move(t);
  return v;
}

inline appvm::View el(std::string tag, std::vector<Prop> props = {}, std::vector<On> events = {},
                      std::vector<appvm::View> children = {}) {
  appvm::View v;
  v.Tag = std::move(tag);
  // Props and Events are left unset when there is nothing to put in them, so an element without
  // properties carries no map at all, not an empty one.
  if (!props.empty()) {
    v.Props = value::make<appvm::PropertyMap>();
    for (Prop& p : props) v.Props->set(p.name, std::move(p.value));
  }
  if (!events.empty()) {
    v.Events = value::make<appvm::EventMap>();
    // The id given in the test becomes the handler's first field; the second is "message" for each
    // event.
    for (On& e : events) v.Events->slot(e.event).handler = appvm::Handler{e.id, "message"};
  }
  for (appvm::View& c : children) v.addChild() = std::move(c);
  return v;
}

// An element with children only.
inline appvm::View el(std::string tag, std::vector<appvm::View> children) {
  // The two empty lists select the general overload; with only tag and children this function
  // would call itself without end.
  return el(std::move(tag), {}, {}, std::move(children));
}

inline appvm::Snapshot snapshotOf(appvm::View view, std::string name = "App") {
  appvm::Snapshot s;
  s.AppName = std::move(name);
  s.Surface = "gui";
  s.View = std::move(view);
  return s;
}

}  // namespace tavrine::desktop::testing
