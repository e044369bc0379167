// Records and variants.
//
// A record of at most four fields keeps them in place, in the order they
// were first put, and finds them by a linear scan; a larger record keeps a
// hash map. Records are filled by their creator and immutable once shared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "value/value.h"

namespace tavrine::value {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using FieldMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

class Record final : public Object {
 public:
  static constexpr int kCompactFields = 4;

  // Compact when `fieldCount` is at most four, with a field map otherwise.
  Record(std::string typeName, size_t fieldCount);

  const std::string& typeName() const { return typeName_; }
  bool compact() const { return !map_; }
  size_t fieldCount() const { return map_ ? map_->size() : count_; }

  const Value* get(std::string_view name) const;
  // Stores a field; true when the name was already there. A compact record
  // takes at most four names (callers put only the fields it was made for).
  bool put(std::string_view name, Value value);
  // Compact: in put order. Map: the map's order (unspecified).
  template <class F>
  void each(F&& visit) const {
    if (map_) {
      for (const auto& [k, v] : *map_) visit(std::string_view(k), v);
    } else {
      for (uint8_t i = 0; i < count_; ++i) visit(std::string_view(names_[i]), values_[i]);
    }
  }
  // A new record with the same type name and fields (RECORD_WITH).
  Ref<Record> clone() const;
  // True when both are compact records holding the same field set object;
  // records never share one, so this is identity of the records.
  bool sharesFieldsWith(const Record& other) const { return this == &other; }

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;

 private:
  std::string typeName_;
  std::string names_[kCompactFields];
  Value values_[kCompactFields];
  uint8_t count_ = 0;
  std::unique_ptr<FieldMap> map_;
};

// Records of five or more fields for one run. The first eight come from
// the run's own slots; every record is a fresh object, so nothing a run
// hands out is ever reused.
class RecordValueArena {
 public:
  Ref<Record> allocate(std::string typeName, size_t fieldCount);
  size_t handedOut() const { return count_; }

 private:
  size_t count_ = 0;
};

// A variant value: `typeName` and `caseName` as stored (qualified), and an
// optional payload (a persistent register value).
class Variant final : public Object {
 public:
  Variant(std::string typeName, std::string caseName)
      : Object(ObjectKind::Variant), typeName(std::move(typeName)), caseName(std::move(caseName)) {}
  Variant(std::string typeName, std::string caseName, Value payload)
      : Object(ObjectKind::Variant),
        typeName(std::move(typeName)),
        caseName(std::move(caseName)),
        payload(std::move(payload)),
        hasPayload(true) {}

  std::string typeName;
  std::string caseName;
  Value payload;
  bool hasPayload = false;

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override {
    if (Object* o = payload.object()) visit(o, context);
  }
};

inline const Record* asRecord(const Value& v) { return v.is(ObjectKind::Record) ? v.as<Record>() : nullptr; }
inline const Variant* asVariant(const Value& v) { return v.is(ObjectKind::Variant) ? v.as<Variant>() : nullptr; }

// The text behind the last "::" of a qualified name (the whole name without one).
std::string_view cutName(std::string_view name);

}  // namespace tavrine::value
