// JSON reading and writing of runtime values. Reading is the strict reader
// unchanged; writing prepares and encodes in one walk on an explicit stack,
// so the depth check, not the native stack, bounds a deep value.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "jsonvalue/parse.h"
#include "check/eval/value_text.h"
#include "support/json_writer.h"
#include "value/limits.h"
#include "value/records.h"

namespace tavrine::check {

Result<value::Value> parseJSON(std::string_view text) { return jsonvalue::Parse(text); }

namespace {

using value::Value;

// One open container. Members are written in byte order of their keys; a
// Vector frame has no keys.
struct Frame {
  std::vector<std::pair<std::string_view, const Value*>> members;
  const value::List* list = nullptr;
  Value holder;  // keeps the container alive while it is written
  size_t next = 0;
  size_t depth = 0;
  bool object = false;
};

Frame objectFrame(const Value& v, size_t depth) {
  Frame f;
  f.holder = v;
  f.depth = depth;
  f.object = true;
  if (const value::Map* map = value::asMap(v)) {
    for (const auto& [k, item] : map->entries) f.members.emplace_back(k, &item);
  } else {
    value::asRecord(v)->each([&](std::string_view k, const Value& item) { f.members.emplace_back(k, &item); });
    std::sort(f.members.begin(), f.members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return f;
}

// The message of a failure inside the open frames: every enclosing field
// adds "JSON field KEY: ", outermost first.
std::string wrapped(const std::vector<Frame>& stack, std::string message) {
  std::string prefix;
  for (const Frame& f : stack)
    if (f.object) {
      prefix += "JSON field ";
      prefix += f.members[f.next - 1].first;
      prefix += ": ";
    }
  return prefix + message;
}

}  // namespace

Result<std::string> stringifyJSON(const Value& root) {
  json::Writer w(json::WriterOptions{.indent = false, .escapeHtml = false});
  std::vector<Frame> stack;
  // Writes a scalar or opens a container; a message when the value has no
  // JSON form.
  auto visit = [&](const Value& v, size_t depth) -> std::optional<std::string> {
    if (depth > kJsonDepthLimit) return std::string("JSON value is nested too deeply");
    if (v.isNil()) {
      w.null();
    } else if (v.isBool()) {
      w.boolean(v.asBool());
    } else if (v.isInt()) {
      w.integer(v.asInt());
    } else if (v.isFloat()) {
      if (!std::isfinite(v.asFloat())) return std::string("cannot encode a non-finite Float as JSON");
      w.number(v.asFloat());
    } else if (const value::String* s = value::asString(v)) {
      w.string(s->text());
    } else if (const value::List* list = value::asList(v)) {
      w.beginArray();
      Frame f;
      f.list = list;
      f.holder = v;
      f.depth = depth;
      stack.push_back(std::move(f));
    } else if (value::asMap(v) || value::asRecord(v)) {
      w.beginObject();
      stack.push_back(objectFrame(v, depth));
    } else {
      return "cannot encode " + std::string(internalTypeName(v)) + " as JSON";
    }
    return std::nullopt;
  };
  if (auto failure = visit(root, 0)) return fail(std::move(*failure));
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Value* child = nullptr;
    if (top.object) {
      if (top.next < top.members.size()) {
        w.key(top.members[top.next].first);
        child = top.members[top.next].second;
      }
    } else if (top.next < top.list->items.size()) {
      child = &top.list->items[top.next];
    }
    if (!child) {
      if (top.object) w.endObject();
      else w.endArray();
      stack.pop_back();
      continue;
    }
    ++top.next;
    // A value that shares its parts can stand for more text than memory
    // holds: stop at the machine's String limit.
    if (w.size() > static_cast<size_t>(value::kStringLimit)) return fail("stringify result exceeds VM string limit");
    size_t depth = top.depth + 1;
    if (auto failure = visit(*child, depth)) return fail(wrapped(stack, std::move(*failure)));
  }
  return w.finish();
}

}  // namespace tavrine::check
