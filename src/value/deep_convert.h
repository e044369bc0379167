// The bottom-up converter behind materialising, the JSON form and public
// values. Nested values are walked with an explicit stack, so a million-deep
// value converts in constant C++ stack; an object held more than once is
// converted once and its result shared, so a vector that shares itself
// down to 2^60 leaves converts in time linear in its distinct objects.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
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
    Value source;  // what expanded into this, kept alive while its address keys `converted`
  };
  struct Key {
    const Object* object;
    uint64_t payload;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>{}(k.object) ^ (std::hash<uint64_t>{}(k.payload) << 1);
    }
  };
  std::unordered_map<Key, std::pair<Value, Value>, KeyHash> converted;  // source, result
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
      if (child.isObject()) {
        auto it = converted.find(Key{child.object(), child.payload()});
        if (it != converted.end()) {
          top.done.push_back(it->second.second);
          continue;
        }
      }
      Expansion e = expand(child);
      if (e.shape == Expansion::Shape::Leaf) {
        top.done.push_back(std::move(e.result));
      } else {
        size_t n = e.children.size();
        stack.push_back({std::move(e), {}, 0, std::move(child)});  // `top` is invalid from here
        stack.back().done.reserve(n);
      }
      continue;
    }
    Value built = assemble(top);
    if (top.source.isObject()) {
      Key key{top.source.object(), top.source.payload()};
      converted.emplace(key, std::pair<Value, Value>(std::move(top.source), built));
    }
    stack.pop_back();
    if (stack.empty()) return built;
    stack.back().done.push_back(std::move(built));
  }
}

}  // namespace tavrine::value
