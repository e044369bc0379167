// Writing a lazy document back as JSON text straight from its tables.
// Stringifying a parsed document is the common round trip; building its
// plain Lists and Maps first only to walk them once costs an allocation
// per node and most of the time. The text is the one the plain form
// gives: object keys in byte order (as a Map holds them), the same
// escapes and number forms through the same writer.

#include <algorithm>
#include <bit>

#include "jsonvalue/decoder.h"
#include "jsonvalue/lazy_document.h"
#include "support/json_writer.h"

namespace tavrine::jsonvalue::detail {

namespace {

struct Open {
  uint32_t node;
  uint32_t cursor;      // arrays: next element node; objects: next slot in `order`
  uint32_t remaining;
  size_t orderStart;    // objects: where their sorted members begin in `order`
};

}  // namespace

bool LazyDocument::writeJson(uint32_t root, json::Writer& w, size_t limit) const {
  std::string buffer;
  std::vector<uint32_t> order;  // the sorted members of every open object, innermost last
  std::vector<Open> stack;      // explicit: documents nest up to the parser's depth limit

  auto text = [&](std::string_view s) {
    if (s.size() > limit || w.size() > limit - s.size()) return false;
    w.string(s);
    return true;
  };
  // Writes a scalar or a packed Int array, or opens a container.
  auto write = [&](uint32_t index) {
    const LazyNode& node = nodes[index];
    switch (node.kind) {
      case LazyKind::Null: w.null(); return true;
      case LazyKind::False: w.boolean(false); return true;
      case LazyKind::True: w.boolean(true); return true;
      case LazyKind::Int: w.integer(static_cast<int64_t>(node.bits)); return true;
      case LazyKind::Float: w.number(std::bit_cast<double>(node.bits)); return true;
      case LazyKind::PlainString: return text(strings[node.text]);
      case LazyKind::EscapedString: {
        // The parser checked this text under the same rules, so decoding
        // it cannot fail.
        Decoder d{strings[node.text], 0};
        auto decoded = d.stringValue(buffer);
        return text(decoded ? *decoded : std::string_view());
      }
      case LazyKind::IntArray:
        w.beginArray();
        for (uint32_t k = 0; k < node.count; ++k) w.integer(integers[node.first + k]);
        w.endArray();
        return w.size() <= limit;
      case LazyKind::Array:
        w.beginArray();
        stack.push_back(Open{index, node.first, node.count, 0});
        return true;
      case LazyKind::Object: {
        w.beginObject();
        const size_t start = order.size();
        for (uint32_t m = node.first, k = 0; k < node.count; ++k, m = members[m].next) order.push_back(m);
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(start), order.end(),
                  [this](uint32_t a, uint32_t b) { return members[a].key < members[b].key; });
        stack.push_back(Open{index, static_cast<uint32_t>(start), node.count, start});
        return true;
      }
    }
    return true;
  };

  if (!write(root)) return false;
  while (!stack.empty()) {
    // Checked as the text grows, as for any other value.
    if (w.size() > limit) return false;
    Open& top = stack.back();
    const bool object = nodes[top.node].kind == LazyKind::Object;
    if (top.remaining == 0) {
      if (object) {
        w.endObject();
        order.resize(top.orderStart);
      } else {
        w.endArray();
      }
      stack.pop_back();
      continue;
    }
    --top.remaining;
    uint32_t child;
    if (object) {
      const LazyMember& m = members[order[top.cursor++]];
      w.key(m.key);
      child = m.value;
    } else {
      child = top.cursor;
      top.cursor = nodes[child].next;
    }
    if (!write(child)) return false;  // may push: `top` is invalid
  }
  return true;
}

bool LazyRef::writeJson(json::Writer& w, size_t limit) const { return document().writeJson(nodeIndex(), w, limit); }

}  // namespace tavrine::jsonvalue::detail
