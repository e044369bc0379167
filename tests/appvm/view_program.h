// Test programs whose view function builds a tree of machine values: a
// small description of the tree is compiled into one function that
// returns it, the way the view lowering emits views, keyed sequences and
// terminal drawings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/assembler.h"

namespace tavrine::appvm::testing {

struct Node {
  enum class Kind { Constant, Model, Function, View, Assembly, Vector, Dict, Draw, Map };
  Kind kind = Kind::Constant;
  bytecode::Constant constant;
  uint32_t function = 0;
  std::string tag;                                    // View; Draw: its colour
  std::vector<std::pair<std::string, Node>> entries;  // View properties, Dict entries
  std::vector<Node> items;                            // View children, Vector items; Draw: x, y, content
  uint8_t drawKind = 0;
};

inline Node S(std::string s) { return {Node::Kind::Constant, bytecode::Constant::string(std::move(s))}; }
inline Node I(int64_t i) { return {Node::Kind::Constant, bytecode::Constant::integer(i)}; }
inline Node F(double d) { return {Node::Kind::Constant, bytecode::Constant::floating(d)}; }
inline Node B(bool b) { return {Node::Kind::Constant, bytecode::Constant::boolean(b)}; }
inline Node Nil() { return {Node::Kind::Constant, bytecode::Constant{}}; }
inline Node Model() { return {Node::Kind::Model}; }
inline Node Fn(uint32_t index) {
  Node n{Node::Kind::Function};
  n.function = index;
  return n;
}
// A MAKE_VIEW element: properties in descriptor order, children in order.
inline Node V(std::string tag, std::vector<std::pair<std::string, Node>> props = {}, std::vector<Node> children = {}) {
  Node n{Node::Kind::View};
  n.tag = std::move(tag);
  n.entries = std::move(props);
  n.items = std::move(children);
  return n;
}
// A compact element list (the result of a view `for`) or a plain Vector.
inline Node Elements(std::vector<Node> items) {
  Node n{Node::Kind::Assembly};
  n.items = std::move(items);
  return n;
}
inline Node Vec(std::vector<Node> items) {
  Node n{Node::Kind::Vector};
  n.items = std::move(items);
  return n;
}
inline Node D(std::vector<std::pair<std::string, Node>> entries) {
  Node n{Node::Kind::Dict};
  n.entries = std::move(entries);
  return n;
}
// Keyed views and sequences in the compiler's layout (compact in the machine).
inline Node Keyed(Node key, Node view) { return D({{"$tavrine", S("keyed-views")}, {"key", std::move(key)}, {"value", std::move(view)}}); }
inline Node KeyedFor(std::vector<Node> items) {
  return D({{"$tavrine", S("keyed-sequence")}, {"items", Elements(std::move(items))}});
}
// MAP: the function applied to every item of the vector.
inline Node MapCall(uint32_t function, Node vector) {
  Node n{Node::Kind::Map};
  n.function = function;
  n.items = {std::move(vector)};
  return n;
}
inline Node Draw(uint8_t kind, int64_t x, int64_t y, std::string color, std::string content) {
  Node n{Node::Kind::Draw};
  n.drawKind = kind;
  n.tag = std::move(color);
  n.items = {I(x), I(y), S(std::move(content))};
  return n;
}
inline Node Text(int64_t x, int64_t y, std::string color, std::string content) {
  return Draw(0, x, y, std::move(color), std::move(content));
}
inline Node Terminal(int64_t w, int64_t h, std::vector<Node> draws) {
  return D({{"$tavrine", S("terminal")}, {"width", I(w)}, {"height", I(h)}, {"draws", Elements(std::move(draws))}});
}
inline Node Pane(std::string id, std::string title, Node content) {
  return D({{"$tavrine", S("terminal-pane")}, {"id", S(std::move(id))}, {"title", S(std::move(title))},
            {"content", std::move(content)}});
}
inline Node Split(std::string direction, int64_t size, Node first, Node second) {
  return D({{"$tavrine", S("terminal-split")}, {"direction", S(std::move(direction))}, {"size", I(size)},
            {"first", std::move(first)}, {"second", std::move(second)}});
}
inline Node Workspace(int64_t w, int64_t h, Node root) {
  return D({{"$tavrine", S("workspace")}, {"width", I(w)}, {"height", I(h)}, {"root", std::move(root)}});
}

// Function 0 returns nil, function 1 (one parameter, the model) returns the
// tree, and `extra` follow as functions 2, 3, ...
bytecode::Module viewModule(const Node& tree, std::vector<bytecode::testing::Fn> extra = {});
// The same with `helpers` (each a tree over its one parameter, Model())
// as functions 2, 3, ... before `extra`.
bytecode::Module viewModule(const Node& tree, const std::vector<Node>& helpers,
                            std::vector<bytecode::testing::Fn> extra);

// An application over the view tree: function 1 its view, then an init
// that returns an empty Dict model and an update that keeps the model.
bytecode::Module appModule(const Node& view, std::string name, std::string surface,
                           std::vector<bytecode::testing::Fn> extra = {});

// A function of `parameters` parameters returning its first argument (or nil).
bytecode::testing::Fn handlerFunction(uint16_t parameters, bool async = false);

}  // namespace tavrine::appvm::testing
