/*
 * Writes a JSON tree as one fixed text, so that member order and number spelling in the source do
 * not affect the digest. The walk keeps its own stack of open containers, so deep nesting uses
 * heap memory and not the call stack. Opening a container puts its children in output order, and
 * each turn of the loop then writes one child or closes the top container.
 */
#include "pibridge/canonical_json.h"

#include <algorithm>
#include <map>
#include <vector>

#include "support/float_text.h"
#include "support/json_writer.h"

namespace tavrine::pibridge {

namespace {

// Integers and floats share one double format, so 1 and 1.0 give the same text. Integers beyond
// 2^53 may be rounded on the way.
void appendScalar(std::string& out, jsonvalue::JsonNode n) {
  using jsonvalue::JsonKind;
  switch (n.kind()) {
    case JsonKind::Null: out += "null"; break;
    case JsonKind::Bool: out += n.boolean() ? "true" : "false"; break;
    // Parsed numbers are finite, so the JSON text always exists.
    case JsonKind::Int: floattext::appendJson(out, static_cast<double>(n.integer())); break;
    case JsonKind::Float: floattext::appendJson(out, n.number()); break;
    case JsonKind::String: json::appendString(out, n.text(), /*escapeHtml=*/false); break;
    default: break;
  }
}

}  // namespace

std::string canonicalJSON(jsonvalue::JsonNode root) {
  using jsonvalue::JsonKind;
  using jsonvalue::JsonNode;
  // One frame per open container: its children in output order.
  struct Frame {
    bool object;
    std::vector<std::pair<std::string_view, JsonNode>> children;
    size_t next = 0;
  };
  auto open = [](JsonNode n) {
    Frame f{n.kind() == JsonKind::Object, {}};
    if (f.object) {
      std::map<std::string_view, JsonNode> members;
      // A later duplicate replaces the earlier one: {"a":1,"a":2} keeps only 2.
      for (size_t i = 0; i < n.size(); ++i) members.insert_or_assign(n.key(i), n.element(i));
      f.children.assign(members.begin(), members.end());
    } else {
      for (size_t i = 0; i < n.size(); ++i) f.children.emplace_back(std::string_view(), n.element(i));
    }
    return f;
  };
  auto isContainer = [](JsonNode n) { return n.kind() == JsonKind::Array || n.kind() == JsonKind::Object; };
  std::string out;
  if (!isContainer(root)) {
    appendScalar(out, root);
    return out;
  }
  std::vector<Frame> stack;
  out += root.kind() == JsonKind::Object ? '{' : '[';
  stack.push_back(open(root));
  while (!stack.empty()) {
    Frame& f = stack.back();
    // An empty container closes on its first turn.
    if (f.next == f.children.size()) {
      out += f.object ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out += ',';
    // Copied out and counted before the push below, which may move the frames and leave `f`
    // dangling.
    const auto [key, child] = f.children[f.next++];
    if (f.object) {
      json::appendString(out, key, /*escapeHtml=*/false);
      out += ':';
    }
    if (isContainer(child)) {
      out += child.kind() == JsonKind::Object ? '{' : '[';
      stack.push_back(open(child));
    } else {
      appendScalar(out, child);
    }
  }
  return out;
}

}  // namespace tavrine::pibridge
