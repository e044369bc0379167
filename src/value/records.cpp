#include "value/records.h"

#include <cstring>
#include <memory>

#include "value/plain.h"

namespace tavrine::value {

void RecordShape::add(std::string_view text, const Value& name) {
  names_[count_] = name.isNil() ? makeString(std::string(text)) : name;
  texts_[count_] = asString(names_[count_])->text();
  ++count_;
}

void RecordShape::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  for (uint8_t i = 0; i < count_; ++i)
    if (Object* o = names_[i].object()) visit(o, context);
}

Record::Record(std::string typeName, size_t fieldCount)
    : Object(ObjectKind::Record), shape_(make<RecordShape>(std::move(typeName))) {
  if (fieldCount > kCompactFields) {
    map_ = std::make_unique<FieldMap>();
    map_->reserve(fieldCount);
  }
}

const Value* Record::get(std::string_view name) const {
  if (map_) {
    auto it = map_->find(name);
    return it == map_->end() ? nullptr : &it->second;
  }
  int slot = shape_->find(name);
  return slot < 0 ? nullptr : &values_[slot];
}

bool Record::put(std::string_view name, Value value) {
  if (map_) {
    auto [it, inserted] = map_->try_emplace(std::string(name));
    it->second = std::move(value);
    return !inserted;
  }
  if (int slot = shape_->find(name); slot >= 0) {
    values_[slot] = std::move(value);
    return true;
  }
  const uint8_t n = shape_->count();
  if (n < kCompactFields) {
    // A new name changes the shape: a copy, unless this record alone holds it.
    if (!shape_->uniquelyOwned()) {
      auto copy = make<RecordShape>(shape_->typeName());
      for (uint8_t i = 0; i < n; ++i) copy->add(shape_->name(i), shape_->nameValue(i));
      shape_ = std::move(copy);
    }
    shape_->add(name, Value());
    values_[n] = std::move(value);
  }
  return false;
}

Ref<Record> Record::clone() const {
  if (!map_) {
    auto copy = make<Record>(shape_);
    // The copy's slots are fresh nils, so nothing is released: the slots
    // are copied as one block and only the objects among them counted (a
    // record of numbers holds none).
    // Slots past the count are nil in both, so the whole fixed block goes
    // at once.
    std::memcpy(static_cast<void*>(copy->values_), static_cast<const void*>(values_), sizeof values_);
    for (uint8_t i = 0, n = shape_->count(); i < n; ++i)
      if (const Object* o = values_[i].object()) o->retain();
    return copy;
  }
  auto copy = make<Record>(typeName(), fieldCount());
  each([&](std::string_view name, const Value& v) { copy->put(name, v); });
  return copy;
}

void Record::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  visit(shape_.get(), context);
  each([&](std::string_view, const Value& v) {
    if (Object* o = v.object()) visit(o, context);
  });
}

Ref<Record> RecordValueArena::allocate(std::string typeName, size_t fieldCount) {
  if (fieldCount > Record::kCompactFields) ++count_;
  return make<Record>(std::move(typeName), fieldCount);
}

std::string_view cutName(std::string_view name) {
  size_t at = name.rfind("::");
  return at == std::string_view::npos ? name : name.substr(at + 2);
}

}  // namespace tavrine::value
