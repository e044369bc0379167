#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/float_text.h"
#include "support/json_writer.h"
#include "value/collection.h"
#include "value/foreign.h"
#include "value/json_forms.h"
#include "value/plain.h"
#include "value/public_values.h"
#include "value/limits.h"
#include "value/vectors.h"

namespace tavrine::value {

namespace {

constexpr std::string_view kTooLong = "stringify result exceeds VM string limit";

// One array or object of a value written as it stands; nesting lives on an
// explicit stack.
struct Open {
  Value holder;
  CollectionValues view;                  // arrays
  const Map* map = nullptr;               // objects
  Map::Entries::const_iterator next;
  size_t index = 0;
};

// One array or object of a register's JSON form: over the register's own
// list or map, or over what the form made of a value of another kind.
struct FormOpen {
  Value holder;                        // keeps `items` or `map` alive
  const Value* items = nullptr;        // arrays
  size_t count = 0;
  size_t index = 0;
  const Map::Entries* map = nullptr;   // objects
  Map::Entries::const_iterator next;
  std::vector<Value> ownedItems;       // an array the form made
  std::unique_ptr<Map::Entries> ownedMap;  // an object the form made
};

// Writes one value, as it stands or as its form, into `w`. Containers of
// the form hold only values of the form, and those written as they stand
// hold only such values: the walk finishes the latter (`plain_`) before it
// goes on with the former (`form_`).
class JsonWalk {
 public:
  JsonWalk(json::Writer& w, size_t limit, std::optional<JsonForm> form) : w_(w), limit_(limit), form_(form) {}

  void run(const Value& root) {
    if (auto failure = form_ ? formed(root) : plain(root)) return w_.fail(std::move(*failure));
    while (!plainStack_.empty() || !formStack_.empty()) {
      // Checked as the text grows: a value sharing itself down to billions
      // of leaves stops here, at the limit.
      if (w_.size() > limit_) return w_.fail(std::string(kTooLong));
      // A streaming writer whose output failed (a closed pipe) takes no more.
      if (w_.failed()) return;
      auto failure = plainStack_.empty() ? stepFormed() : stepPlain();
      if (failure) return w_.fail(std::move(*failure));
    }
  }

 private:
  // Writes a scalar, or opens a container; a failure for a number without
  // JSON text or a text past the limit.
  std::optional<std::string> plain(const Value& v) {
    if (v.isNil()) {
      w_.null();
    } else if (v.isBool()) {
      w_.boolean(v.asBool());
    } else if (v.isInt()) {
      w_.integer(v.asInt());
    } else if (v.isFloat()) {
      double x = v.asFloat();
      if (!std::isfinite(x)) return "json: unsupported value: " + floattext::display(x);
      w_.number(x);
    } else if (const String* s = asString(v)) {
      if (s->text().size() > limit_ || w_.size() > limit_ - s->text().size()) return std::string(kTooLong);
      w_.string(s->text());
    } else if (const Map* m = asMap(v)) {
      w_.beginObject();
      Open o;
      o.holder = v;
      o.map = m;
      o.next = m->entries.begin();
      plainStack_.push_back(std::move(o));
    } else if (v.is(ObjectKind::RayFrame)) {
      Value flat = v.as<RayFrameValue>()->flatList();
      auto view = collectionFromRegister(flat);
      w_.beginArray();
      Open o;
      o.holder = std::move(flat);
      if (view) o.view = std::move(*view);
      plainStack_.push_back(std::move(o));
    } else if (auto view = v.is(ObjectKind::List) || asIntVector(v) || v.is(ObjectKind::FloatVector) ||
                                   v.is(ObjectKind::BoolVector) || v.is(ObjectKind::StringVector)
                               ? collectionFromRegister(v)
                               : std::nullopt) {
      w_.beginArray();
      Open o;
      o.holder = v;
      o.view = std::move(*view);
      plainStack_.push_back(std::move(o));
    } else {
      // Function values, tasks and compact terminal values have no JSON shape.
      w_.beginObject();
      w_.endObject();
    }
    return std::nullopt;
  }

  std::optional<std::string> stepPlain() {
    Open& top = plainStack_.back();
    Value child;
    if (top.map) {
      if (top.next == top.map->entries.end()) {
        w_.endObject();
        plainStack_.pop_back();
        return std::nullopt;
      }
      w_.key(top.next->first);
      child = top.next->second;
      ++top.next;
    } else {
      if (top.index >= top.view.len()) {
        w_.endArray();
        plainStack_.pop_back();
        return std::nullopt;
      }
      child = top.view.at(top.index++);
    }
    return plain(child);  // may push: `top` is invalid
  }

  // Writes `v` as its form would be written. A list or map is its own form
  // but for its elements, so it is walked in place; any other kind is
  // expanded one level at a time, as the form is built.
  std::optional<std::string> formed(const Value& v) {
    if (!v.isObject() || v.is(ObjectKind::String)) return plain(v);
    if (const List* l = asList(v)) {
      w_.beginArray();
      FormOpen o;
      o.holder = v;
      o.items = l->items.data();
      o.count = l->items.size();
      formStack_.push_back(std::move(o));
      return std::nullopt;
    }
    if (const Map* m = asMap(v)) {
      w_.beginObject();
      FormOpen o;
      o.holder = v;
      o.map = &m->entries;
      o.next = m->entries.begin();
      formStack_.push_back(std::move(o));
      return std::nullopt;
    }
    Expansion e = expandJsonForm(v, *form_);
    switch (e.shape) {
      case Expansion::Shape::Leaf:
        return plain(e.result);
      case Expansion::Shape::List: {
        w_.beginArray();
        FormOpen o;
        o.ownedItems = std::move(e.children);
        o.items = o.ownedItems.data();
        o.count = o.ownedItems.size();
        formStack_.push_back(std::move(o));
        return std::nullopt;
      }
      case Expansion::Shape::Map: {
        // In key order, a repeated key's last value winning, as the built
        // form's map holds them.
        auto entries = std::make_unique<Map::Entries>();
        for (size_t i = 0; i < e.children.size(); ++i)
          entries->insert_or_assign(std::move(e.keys[i]), std::move(e.children[i]));
        w_.beginObject();
        FormOpen o;
        o.map = entries.get();
        o.next = entries->begin();
        o.ownedMap = std::move(entries);
        formStack_.push_back(std::move(o));
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> stepFormed() {
    FormOpen& top = formStack_.back();
    if (top.map) {
      if (top.next == top.map->end()) {
        w_.endObject();
        formStack_.pop_back();
        return std::nullopt;
      }
      w_.key(top.next->first);
      const Value& child = top.next->second;
      ++top.next;
      return formed(child);
    }
    if (top.index >= top.count) {
      w_.endArray();
      formStack_.pop_back();
      return std::nullopt;
    }
    // Held by `top`, which a push leaves in place.
    return formed(top.items[top.index++]);
  }

  json::Writer& w_;
  const size_t limit_;
  const std::optional<JsonForm> form_;
  // Deques: a deep value opens a container per level, and growing a vector
  // of them would move every one below at each doubling.
  std::deque<Open> plainStack_;
  std::deque<FormOpen> formStack_;
};

}  // namespace

void writeJsonRegister(json::Writer& w, const Value& jsonReady, size_t limit) {
  JsonWalk(w, limit, std::nullopt).run(jsonReady);
}

void writeRegisterJson(json::Writer& w, const Value& reg, size_t limit) {
  JsonWalk(w, limit, JsonForm::Register).run(reg);
}

void writePublicTextJson(json::Writer& w, const Value& reg, size_t limit) {
  JsonWalk(w, limit, JsonForm::PublicText).run(reg);
}

Result<std::string> marshalJSONRegister(const Value& jsonReady) {
  json::Writer w(json::WriterOptions{.indent = false});
  writeJsonRegister(w, jsonReady);
  return w.finish();
}

Value jsonStringify(const Value& reg) {
  json::Writer w(json::WriterOptions{.indent = false});
  if (reg.is(ObjectKind::LazyJson)) {
    // A parsed document written back as it is: straight from its tables.
    if (!static_cast<const LazyJson*>(reg.object())->writeJson(w, static_cast<size_t>(kStringLimit)))
      return resultError(std::string(kTooLong));
  } else {
    writeRegisterJson(w, reg, static_cast<size_t>(kStringLimit));
  }
  auto text = w.finish();
  if (text && text->size() > static_cast<size_t>(kStringLimit)) return resultError(std::string(kTooLong));
  if (!text) return resultError(text.error().message);
  return resultOK(makeString(std::move(*text)));
}

}  // namespace tavrine::value
