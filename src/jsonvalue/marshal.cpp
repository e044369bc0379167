// JSON text of a Ref: its materialised value, compact, keys in byte order.

#include "jsonvalue/lazy.h"
#include "support/json_writer.h"

namespace tavrine::jsonvalue {

namespace {

using value::Value;

// Writes a tree of plain JSON values without recursion.
void writePlain(json::Writer& w, const Value& root) {
  struct Frame {
    const Value* container;
    size_t next;  // element position, or the map iterator's distance
    value::Map::Entries::const_iterator member;
  };
  std::vector<Frame> stack;
  auto scalarOrOpen = [&](const Value& v) {
    if (v.isNil()) return w.null();
    if (v.isBool()) return w.boolean(v.asBool());
    if (v.isInt()) return w.integer(v.asInt());
    if (v.isFloat()) return w.number(v.asFloat());
    if (const auto* s = value::asString(v)) return w.string(s->text());
    if (value::asList(v)) {
      w.beginArray();
      stack.push_back(Frame{&v, 0, {}});
      return;
    }
    if (const auto* map = value::asMap(v)) {
      w.beginObject();
      stack.push_back(Frame{&v, 0, map->entries.begin()});
      return;
    }
    w.fail("value has no JSON form");
  };
  scalarOrOpen(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (const auto* list = value::asList(*f.container)) {
      if (f.next == list->items.size()) {
        stack.pop_back();
        w.endArray();
        continue;
      }
      scalarOrOpen(list->items[f.next++]);  // may invalidate f
      continue;
    }
    const auto* map = value::asMap(*f.container);
    if (f.member == map->entries.end()) {
      stack.pop_back();
      w.endObject();
      continue;
    }
    const auto& [key, v] = *f.member++;
    w.key(key);
    scalarOrOpen(v);
  }
}

}  // namespace

Result<std::string> MarshalJSON(const Value& v) {
  json::Writer w(json::WriterOptions{.indent = false, .escapeHtml = true});
  writePlain(w, Materialize(v));
  return w.finish();
}

}  // namespace tavrine::jsonvalue
