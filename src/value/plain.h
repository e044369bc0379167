// The three plain containers every layer builds: String, generic List and
// String-keyed Map. They are filled by their creator and immutable once the
// value is shared; `uniquelyOwned` tells when in-place change is still safe.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "value/value.h"

namespace tavrine::value {

class String final : public Object {
 public:
  explicit String(std::string text)
      : Object(ObjectKind::String), own_(std::move(text)), view_(own_) {}
  // The pieces one after another (`total` bytes), written straight into
  // the String's own buffer, with no temporary text to move in.
  String(std::span<const std::string_view> pieces, size_t total) : Object(ObjectKind::String) {
    own_.reserve(total);
    for (std::string_view piece : pieces) own_.append(piece);
    view_ = own_;
  }
  // A substring that shares the bytes of `source`.
  String(Ref<String> source, std::string_view slice)
      : Object(ObjectKind::String), source_(std::move(source)), view_(slice) {}

  std::string_view text() const { return view_; }
  size_t size() const { return view_.size(); }

  // In-place change keeping the buffer, for a holder that knows no one else
  // can see this string (uniquely owned, or every other holder is dead).
  bool ownsBytes() const { return !source_; }
  void appendOwned(std::string_view tail) {
    own_.append(tail);
    view_ = own_;
  }
  void assignOwned(std::string_view text) {
    own_.assign(text);
    view_ = own_;
  }

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override {
    if (source_) visit(source_.get(), context);
  }

 private:
  std::string own_;
  Ref<String> source_;
  std::string_view view_;
};

class List final : public Object {
 public:
  List() : Object(ObjectKind::List) {}
  explicit List(std::vector<Value> items) : Object(ObjectKind::List), items(std::move(items)) {}

  std::vector<Value> items;

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override {
    for (const Value& v : items)
      if (Object* o = v.object()) visit(o, context);
  }
};

class Map final : public Object {
 public:
  using Entries = std::map<std::string, Value, std::less<>>;
  Map() : Object(ObjectKind::Map) {}
  explicit Map(Entries entries) : Object(ObjectKind::Map), entries(std::move(entries)) {}

  Entries entries;

  const Value* find(std::string_view key) const {
    auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
  }

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override {
    for (const auto& [k, v] : entries)
      if (Object* o = v.object()) visit(o, context);
  }
};

// Payload flags of references (see the register table of the value layer).
inline constexpr uint64_t kOwnedListPayload = 1;     // on a List: this register owns it
inline constexpr uint64_t kNonnegativePayload = 1;   // on a transient Int vector by reference
inline constexpr uint64_t kBorrowedMapPayload = 2;   // on a Map: lent by a host

inline Value makeString(std::string text) { return Value::object(make<String>(std::move(text))); }
// A String of `text` copied once, straight into the new String.
inline Value makeStringOf(std::string_view text) {
  return Value::object(make<String>(std::span<const std::string_view>(&text, 1), text.size()));
}
inline Value makeList(std::vector<Value> items) { return Value::object(make<List>(std::move(items))); }
inline Value makeMap(Map::Entries entries) { return Value::object(make<Map>(std::move(entries))); }

inline const String* asString(const Value& v) { return v.is(ObjectKind::String) ? v.as<String>() : nullptr; }
inline bool isString(const Value& v) { return v.is(ObjectKind::String); }
inline const List* asList(const Value& v) { return v.is(ObjectKind::List) ? v.as<List>() : nullptr; }
inline const Map* asMap(const Value& v) { return v.is(ObjectKind::Map) ? v.as<Map>() : nullptr; }

}  // namespace tavrine::value
