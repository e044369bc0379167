// The bottom-up converter behind materialising, the JSON form and public
// values. Nested values are walked with an explicit stack, so a million-deep
// value converts in constant C++ stack.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "value/plain.h"

namespace tavrine::value {

// What a converter makes of one value: either the result, or children to
// convert (with the same converter) and the shape to assemble them into.
struct Expansion {
  enum class Shape : uint8_t { Leaf, List, Map };
  Shape shape = Shape::Leaf;
  Value result;                     // Leaf
  std::vector<Value> children;      // List and Map
  std::vector<std::string> keys;    // Map: one per child

  static Expansion leaf(Value v) {
    Expansion e;
    e.result = std::move(v);
    return e;
  }
};

template <class Expand>
Value deepConvert(const Value& root, Expand&& expand) {
  struct Pending {
    Expansion expansion;
    std::vector<Value> done;
    size_t next = 0;
  };
  auto assemble = [](Pending& p) -> Value {
    if (p.expansion.shape == Expansion::Shape::List) return makeList(std::move(p.done));
    Map::Entries entries;
    for (size_t i = 0; i < p.done.size(); ++i)
      entries.insert_or_assign(std::move(p.expansion.keys[i]), std::move(p.done[i]));
    return makeMap(std::move(entries));
  };
  std::vector<Pending> stack;
  {
    Expansion e = expand(root);
    if (e.shape == Expansion::Shape::Leaf) return std::move(e.result);
    stack.push_back({std::move(e), {}, 0});
    stack.back().done.reserve(stack.back().expansion.children.size());
  }
  for (;;) {
    Pending& top = stack.back();
    if (top.next < top.expansion.children.size()) {
      Value child = std::move(top.expansion.children[top.next++]);
      Expansion e = expand(child);
      if (e.shape == Expansion::Shape::Leaf) {
        top.done.push_back(std::move(e.result));
      } else {
        size_t n = e.children.size();
        stack.push_back({std::move(e), {}, 0});  // `top` is invalid from here
        stack.back().done.reserve(n);
      }
      continue;
    }
    Value built = assemble(top);
    stack.pop_back();
    if (stack.empty()) return built;
    stack.back().done.push_back(std::move(built));
  }
}

}  // namespace tavrine::value
