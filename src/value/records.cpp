#include "value/records.h"

namespace tavrine::value {

Record::Record(std::string typeName, size_t fieldCount)
    : Object(ObjectKind::Record), typeName_(std::move(typeName)) {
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
  for (uint8_t i = 0; i < count_; ++i)
    if (names_[i] == name) return &values_[i];
  return nullptr;
}

bool Record::put(std::string_view name, Value value) {
  if (map_) {
    auto [it, inserted] = map_->try_emplace(std::string(name));
    it->second = std::move(value);
    return !inserted;
  }
  for (uint8_t i = 0; i < count_; ++i) {
    if (names_[i] == name) {
      values_[i] = std::move(value);
      return true;
    }
  }
  if (count_ < kCompactFields) {
    names_[count_] = std::string(name);
    values_[count_] = std::move(value);
    ++count_;
  }
  return false;
}

Ref<Record> Record::clone() const {
  auto copy = make<Record>(typeName_, fieldCount());
  each([&](std::string_view name, const Value& v) { copy->put(name, v); });
  return copy;
}

void Record::forEachChild(void (*visit)(const Object*, void*), void* context) const {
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
