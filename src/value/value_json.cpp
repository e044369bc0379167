#include <atomic>
#include <cmath>
#include <deque>
#include <vector>

#include "support/float_text.h"
#include "support/json_writer.h"
#include "value/collection.h"
#include "value/foreign.h"
#include "value/lazy_json_text.h"
#include "value/plain.h"
#include "value/public_values.h"
#include "value/limits.h"
#include "value/vectors.h"

namespace tavrine::value {

namespace {

std::atomic<LazyJsonWriter> handedDownLazyWriter{nullptr};

constexpr std::string_view kTooLong = "stringify result exceeds VM string limit";

// One array or object being written; nesting lives on an explicit stack.
struct Open {
  Value holder;
  CollectionValues view;                  // arrays
  const Map* map = nullptr;               // objects
  Map::Entries::const_iterator next;
  size_t index = 0;
};

}  // namespace

void writeJsonRegister(json::Writer& w, const Value& jsonReady, size_t limit) {
  // A deque: a deep value opens a container per level, and growing a vector
  // of them would move every one below at each doubling.
  std::deque<Open> stack;
  // Writes a scalar, or opens a container; false on a value without JSON text.
  auto write = [&](const Value& v) -> std::optional<std::string> {
    if (v.isNil()) {
      w.null();
    } else if (v.isBool()) {
      w.boolean(v.asBool());
    } else if (v.isInt()) {
      w.integer(v.asInt());
    } else if (v.isFloat()) {
      double x = v.asFloat();
      if (!std::isfinite(x)) return "json: unsupported value: " + floattext::display(x);
      w.number(x);
    } else if (const String* s = asString(v)) {
      if (s->text().size() > limit || w.size() > limit - s->text().size()) return std::string(kTooLong);
      w.string(s->text());
    } else if (const Map* m = asMap(v)) {
      w.beginObject();
      Open o;
      o.holder = v;
      o.map = m;
      o.next = m->entries.begin();
      stack.push_back(std::move(o));
    } else if (v.is(ObjectKind::RayFrame)) {
      Value flat = v.as<RayFrameValue>()->flatList();
      auto view = collectionFromRegister(flat);
      w.beginArray();
      Open o;
      o.holder = std::move(flat);
      if (view) o.view = std::move(*view);
      stack.push_back(std::move(o));
    } else if (auto view = v.is(ObjectKind::List) || asIntVector(v) || v.is(ObjectKind::FloatVector) ||
                                   v.is(ObjectKind::BoolVector) || v.is(ObjectKind::StringVector)
                               ? collectionFromRegister(v)
                               : std::nullopt) {
      w.beginArray();
      Open o;
      o.holder = v;
      o.view = std::move(*view);
      stack.push_back(std::move(o));
    } else {
      // Function values, tasks and compact terminal values have no JSON shape.
      w.beginObject();
      w.endObject();
    }
    return std::nullopt;
  };
  if (auto failure = write(jsonReady)) return w.fail(std::move(*failure));
  while (!stack.empty()) {
    // Checked as the text grows: a value sharing itself down to billions of
    // leaves stops here, at the limit.
    if (w.size() > limit) return w.fail(std::string(kTooLong));
    Open& top = stack.back();
    Value child;
    if (top.map) {
      if (top.next == top.map->entries.end()) {
        w.endObject();
        stack.pop_back();
        continue;
      }
      w.key(top.next->first);
      child = top.next->second;
      ++top.next;
    } else {
      if (top.index >= top.view.len()) {
        w.endArray();
        stack.pop_back();
        continue;
      }
      child = top.view.at(top.index++);
    }
    if (auto failure = write(child)) return w.fail(std::move(*failure));  // may push: `top` is invalid
  }
}

Result<std::string> marshalJSONRegister(const Value& jsonReady) {
  json::Writer w(json::WriterOptions{.indent = false});
  writeJsonRegister(w, jsonReady);
  return w.finish();
}

void setLazyJsonWriter(LazyJsonWriter writer) { handedDownLazyWriter.store(writer, std::memory_order_relaxed); }
LazyJsonWriter lazyJsonWriter() { return handedDownLazyWriter.load(std::memory_order_relaxed); }

Value jsonStringify(const Value& reg) {
  json::Writer w(json::WriterOptions{.indent = false});
  const LazyJsonWriter lazy = reg.is(ObjectKind::LazyJson) ? lazyJsonWriter() : nullptr;
  if (lazy) {
    // A parsed document written back as it is: straight from its tables.
    if (!lazy(*static_cast<const LazyJson*>(reg.object()), w, static_cast<size_t>(kStringLimit)))
      return resultError(std::string(kTooLong));
  } else {
    writeJsonRegister(w, jsonRegisterValue(reg), static_cast<size_t>(kStringLimit));
  }
  auto text = w.finish();
  if (text && text->size() > static_cast<size_t>(kStringLimit)) return resultError(std::string(kTooLong));
  if (!text) return resultError(text.error().message);
  return resultOK(makeString(std::move(*text)));
}

}  // namespace tavrine::value
