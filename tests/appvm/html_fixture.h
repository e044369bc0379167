// Views built by hand for the HTML writer's tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "appvm/html.h"
#include "appvm/view.h"
#include "value/plain.h"

namespace tavrine::appvm::testing {

using Attrs = std::vector<std::pair<std::string, value::Value>>;
using Events = std::vector<std::pair<std::string, Handler>>;

// Leaves Tag alone, so the writer sees plain text and puts out only the escaped characters, with
// no element around them.
inline View textNode(std::string text) {
  View v;
  v.Text = std::move(text);
  return v;
}

// Props, Events and Children are created only when their argument has entries, so el("br") carries
// a tag and nothing else and passes the check that br has no properties, events or children.
inline View el(std::string tag, Attrs props = {}, std::vector<View> children = {}, Events events = {},
               std::string key = "") {
  View v;
  v.Tag = std::move(tag);
  v.Key = std::move(key);
  if (!props.empty()) {
    v.Props = value::make<PropertyMap>();
    for (auto& [n, x] : props) v.Props->set(n, x);
  }
  if (!events.empty()) {
    v.Events = value::make<EventMap>();
    for (auto& [n, h] : events) v.Events->slot(n).handler = h;
  }
  if (!children.empty()) {
    v.Children = value::make<ViewList>(children.size());
    // append() gives back the new slot and the child is moved into it. The vector is el's own
    // copy, so emptying it does not touch the caller's.
    for (View& c : children) v.Children->items.append() = std::move(c);
  }
  return v;
}

inline value::Value str(std::string s) { return value::makeString(std::move(s)); }
inline value::Value num(int64_t i) { return value::Value::integer(i); }

// The HTML, or "! " and the error.
inline std::string html(const View& v) {
  auto r = RenderHTML(v);
  return r ? *r : "! " + r.error().message;
}

}  // namespace tavrine::appvm::testing
