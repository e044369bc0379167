// Records and variants.
//
// A record of at most eight fields keeps their values in place and its type
// name and field names in a shape, in the order the fields were first put;
// every record made at one place of a run, and every clone, shares one
// shape, so making a record is one allocation and reading a field whose
// name is the shape's own String is a pointer compare. A larger record
// keeps a hash map. Records are filled by their creator and immutable once
// shared.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "value/value.h"
#include "value/value_words.h"

namespace tavrine::value {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using FieldMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

// The type name and the field names of records (a larger record keeps only
// its type name here). A shape is changed only while one record alone
// holds it.
class RecordShape final : public Object {
 public:
  // Eight: the records programs declare (a body's position, velocity and
  // mass; a row of a table) mostly fit, and each field read stays a slot.
  static constexpr int kFields = 8;

  explicit RecordShape(std::string typeName) : Object(ObjectKind::Other), typeName_(std::move(typeName)) {}

  const std::string& typeName() const { return typeName_; }
  uint8_t count() const { return count_; }
  std::string_view name(int i) const { return texts_[i]; }
  // The slot of a field: first by the name String's identity, then by text.
  [[gnu::always_inline]] int find(std::string_view name, const Object* identity = nullptr) const {
    if (identity)
      for (uint8_t i = 0; i < count_; ++i)
        if (names_[i].object() == identity) return i;
    for (uint8_t i = 0; i < count_; ++i)
      if (texts_[i] == name) return i;
    return -1;
  }
  // The slot whose name is the String `identity` itself (never nil), or
  // -1. Unused names are nil, so the first four tests need no count, and
  // they settle the usual small record.
  [[gnu::always_inline]] int findIdentity(const Object* identity) const {
    static_assert(kFields == 8);
    if (names_[0].refersTo(identity)) return 0;
    if (names_[1].refersTo(identity)) return 1;
    if (names_[2].refersTo(identity)) return 2;
    if (names_[3].refersTo(identity)) return 3;
    if (count_ <= 4) [[likely]] return -1;
    if (names_[4].refersTo(identity)) return 4;
    if (names_[5].refersTo(identity)) return 5;
    if (names_[6].refersTo(identity)) return 6;
    if (names_[7].refersTo(identity)) return 7;
    return -1;
  }
  // Adds a field name (a String value, or nil to make one from `text`).
  void add(std::string_view text, const Value& name);
  const Value& nameValue(int i) const { return names_[i]; }

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;

 private:
  std::string typeName_;
  Value names_[kFields];            // Strings
  std::string_view texts_[kFields];  // their texts
  uint8_t count_ = 0;
};

class Record final : public Object {
 public:
  static constexpr int kCompactFields = RecordShape::kFields;

  // Compact when `fieldCount` is at most eight, with a field map otherwise.
  Record(std::string typeName, size_t fieldCount);
  // A compact record of `shape`'s fields, their values set by `setSlot`.
  explicit Record(Ref<RecordShape> shape) : Object(ObjectKind::Record), shape_(std::move(shape)) {}

  const std::string& typeName() const { return shape_->typeName(); }
  bool compact() const { return !map_; }
  size_t fieldCount() const { return map_ ? map_->size() : shape_->count(); }
  const RecordShape& shape() const { return *shape_; }

  const Value* get(std::string_view name) const;
  // The same, trying the name String's identity first.
  [[gnu::always_inline]] const Value* get(std::string_view name, const Object* identity) const {
    if (map_) return get(name);
    int slot = shape_->find(name, identity);
    return slot < 0 ? nullptr : &values_[slot];
  }
  void setSlot(int slot, Value value) { values_[slot] = std::move(value); }
  // The same for a slot still nil (a record being filled): nothing to release.
  void initSlot(int slot, Value value) { std::construct_at(&values_[slot], std::move(value)); }
  // A scalar (or nil) over whatever the slot held: bit for bit unless the
  // slot held a reference to release.
  void setScalarSlot(int slot, const Value& scalar) {
    if (values_[slot].isObject()) values_[slot] = scalar;
    else storeWords(values_[slot], wordsOf(scalar));
  }
  // The same for a value holding no reference (a scalar or nil): copied
  // bit for bit.
  void initScalarSlot(int slot, const Value& scalar) { storeWords(values_[slot], wordsOf(scalar)); }
  // A compact record's field by its slot in the shape.
  const Value& slot(int i) const { return values_[i]; }
  // Stores a field; true when the name was already there. A compact record
  // takes at most eight names (callers put only the fields it was made for).
  bool put(std::string_view name, Value value);
  // Compact: in put order. Map: the map's order (unspecified).
  template <class F>
  void each(F&& visit) const {
    if (map_) {
      for (const auto& [k, v] : *map_) visit(std::string_view(k), v);
    } else {
      for (uint8_t i = 0; i < shape_->count(); ++i) visit(shape_->name(i), values_[i]);
    }
  }
  // A new record with the same type name and fields (RECORD_WITH).
  Ref<Record> clone() const;
  // True when both are compact records holding the same field set object;
  // records never share one, so this is identity of the records.
  bool sharesFieldsWith(const Record& other) const { return this == &other; }

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;

 private:
  Ref<RecordShape> shape_;
  Value values_[kCompactFields];
  std::unique_ptr<FieldMap> map_;
};

// Records of nine or more fields for one run. The first eight come from
// the run's own slots; every record is a fresh object, so nothing a run
// hands out is ever reused.
class RecordValueArena {
 public:
  Ref<Record> allocate(std::string typeName, size_t fieldCount);
  size_t handedOut() const { return count_; }

 private:
  size_t count_ = 0;
};

// The names of one case of a variant type, shared by every value of the
// case: making a variant copies no text, and the case's name is one String
// that every tag of the case hands out.
class Variant;
struct VariantCase {
  std::string typeName;
  std::string caseName;
  Value caseString;  // caseName, interned
  // The case without a payload, for an interned case: one object, never
  // freed and never counted, that every such value of the case shares (a
  // tree's leaves cost no allocation).
  const Variant* bare = nullptr;
};

// The one case record of these names, kept for the life of the process
// (safe on any thread). Past a budget of kept names it returns nullptr, and
// the variant keeps its own names.
const VariantCase* internVariantCase(std::string_view typeName, std::string_view caseName);

// A variant value: `typeName` and `caseName` as stored (qualified), and an
// optional payload (a persistent register value).
class Variant final : public Object {
  // Set only when the budget of interned cases ran out; declared first, as
  // the members below refer to it.
  std::unique_ptr<VariantCase> owned_;

 public:
  explicit Variant(const VariantCase& c) : Variant(&c, nullptr, Value(), false) {}
  Variant(const VariantCase& c, Value payload) : Variant(&c, nullptr, std::move(payload), true) {}
  Variant(std::string_view typeName, std::string_view caseName) : Variant(namesOf(typeName, caseName), Value(), false) {}
  Variant(std::string_view typeName, std::string_view caseName, Value payload)
      : Variant(namesOf(typeName, caseName), std::move(payload), true) {}

  // Two variants of one case usually share this record (see
  // internVariantCase), so a case test may compare it first.
  const VariantCase* const variantCase;
  const std::string& typeName;
  const std::string& caseName;
  Value payload;
  bool hasPayload = false;

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override {
    if (Object* o = payload.object()) visit(o, context);
  }

 private:
  struct Names {
    const VariantCase* interned;
    std::unique_ptr<VariantCase> owned;
  };
  static Names namesOf(std::string_view typeName, std::string_view caseName);
  Variant(Names names, Value payload, bool hasPayload)
      : Variant(names.interned, std::move(names.owned), std::move(payload), hasPayload) {}
  Variant(const VariantCase* interned, std::unique_ptr<VariantCase> owned, Value payload, bool hasPayload)
      : Object(ObjectKind::Variant),
        owned_(std::move(owned)),
        variantCase(owned_ ? owned_.get() : interned),
        typeName(variantCase->typeName),
        caseName(variantCase->caseName),
        payload(std::move(payload)),
        hasPayload(hasPayload) {}
};

// The case without a payload: the case's shared object when it has one,
// else a new variant.
inline Value bareVariant(const VariantCase& c) {
  if (c.bare) return Value::object(Ref<Variant>(const_cast<Variant*>(c.bare)));
  return Value::object(make<Variant>(c));
}

inline const Record* asRecord(const Value& v) { return v.is(ObjectKind::Record) ? v.as<Record>() : nullptr; }
inline const Variant* asVariant(const Value& v) { return v.is(ObjectKind::Variant) ? v.as<Variant>() : nullptr; }

// The text behind the last "::" of a qualified name (the whole name without one).
std::string_view cutName(std::string_view name);

}  // namespace tavrine::value
