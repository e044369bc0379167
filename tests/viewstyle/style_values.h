// Small builders of plain values and sheet nodes for the style tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "value/plain.h"
#include "viewstyle/style.h"

namespace tavrine::viewstyle::testing {

inline value::Value str(std::string s) { return value::makeString(std::move(s)); }

// A name given twice keeps its later value, because insert_or_assign overwrites. An empty list
// still gives a map, not a null reference; tests that need null props set them by hand.
inline value::Ref<value::Map> props(std::vector<std::pair<std::string, value::Value>> entries) {
  value::Map::Entries m;
  for (auto& [k, v] : entries) m.insert_or_assign(k, std::move(v));
  return value::make<value::Map>(std::move(m));
}

inline value::Value dict(std::vector<std::pair<std::string, value::Value>> entries) {
  return value::Value::object(props(std::move(entries)));
}

inline SheetNode textNode(std::string text) {
  SheetNode n;
  n.text = std::move(text);
  return n;
}

// The selector travels as the first child, a text node, while the declarations sit in props. Tests
// break one of the two after the call to get a malformed rule.
inline SheetNode rule(std::string selector, std::vector<std::pair<std::string, value::Value>> entries) {
  SheetNode n;
  n.tag = "style-rule";
  n.props = props(std::move(entries));
  n.children.push_back(textNode(std::move(selector)));
  return n;
}

// Sheet nodes are move-only, so children come as arguments or a vector.
inline SheetNode element(std::string tag, std::vector<SheetNode> children) {
  SheetNode n;
  n.tag = std::move(tag);
  n.children = std::move(children);
  return n;
}
// The fold pushes the nodes one by one from left to right; an initializer list would have to copy
// them.
template <class... Nodes>
std::vector<SheetNode> nodes(Nodes&&... n) {
  std::vector<SheetNode> out;
  (out.push_back(std::forward<Nodes>(n)), ...);
  return out;
}
// The condition is the first child and the rules follow it. With no rules the node holds the
// condition alone, which tests either compile as an error or fill through children.
template <class... Nodes>
SheetNode media(std::string condition, Nodes&&... rules) {
  return element("media-rule", nodes(textNode(std::move(condition)), std::forward<Nodes>(rules)...));
}
template <class... Nodes>
SheetNode sheet(Nodes&&... children) {
  return element("stylesheet", nodes(std::forward<Nodes>(children)...));
}

// The scope attribute selector for a scope.
inline std::string where(const std::string& scope) { return ":where([data-tavrine-scope=\"" + scope + "\"])"; }

}  // namespace tavrine::viewstyle::testing
