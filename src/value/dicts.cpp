#include "value/dicts.h"

#include <vector>

namespace tavrine::value {

DictValue::DictValue(size_t hint) : Object(ObjectKind::Dict) { reset(hint); }

void DictValue::reset(size_t hint) {
  for (uint8_t i = 0; i < count_; ++i) entry(i) = DictEntry();
  count_ = 0;
  size_ = 0;
  depth_ = 0;
  base_ = nullptr;
  fields_.reset();
  block_.reset();
  blockCapacity_ = 0;
  if (hint > 16) {
    fields_ = std::make_unique<FieldMap>();
    fields_->reserve(hint);
  } else if (hint >= 5) {
    block_ = std::make_unique<DictEntry[]>(14);
    blockCapacity_ = 14;
  } else if (hint >= 3) {
    block_ = std::make_unique<DictEntry[]>(2);
    blockCapacity_ = 2;
  }
}

DictValue::Form DictValue::form() const {
  if (fields_) return Form::Map;
  if (blockCapacity_ == 14) return Form::MediumBlock;
  if (blockCapacity_ == 2) return Form::SmallTail;
  return Form::Inline;
}

size_t DictValue::len() const {
  if (base_) return size_;
  return localCount();
}

bool DictValue::hasOwnKey(std::string_view key) const {
  if (fields_) return fields_->find(key) != fields_->end();
  for (uint8_t i = 0; i < count_; ++i)
    if (entry(i).name == key) return true;
  return false;
}

const Value* DictValue::get(std::string_view key) const {
  for (const DictValue* d = this; d; d = d->base_.get()) {
    if (d->fields_) {
      auto it = d->fields_->find(key);
      if (it != d->fields_->end()) return &it->second;
      continue;
    }
    for (uint8_t i = 0; i < d->count_; ++i) {
      const DictEntry& e = d->entry(i);
      if (e.name.size() == key.size() && e.name == key) return &e.value;
    }
  }
  return nullptr;
}

bool DictValue::put(std::string_view key, Value value) {
  if (fields_) {
    auto [it, inserted] = fields_->try_emplace(std::string(key));
    it->second = std::move(value);
    return !inserted;
  }
  for (uint8_t i = 0; i < count_; ++i) {
    if (entry(i).name == key) {
      entry(i).value = std::move(value);
      return true;
    }
  }
  if (count_ == 2 && blockCapacity_ == 0) {
    block_ = std::make_unique<DictEntry[]>(2);
    blockCapacity_ = 2;
  }
  if (count_ >= 2 + blockCapacity_) {
    // Past the capacity fixed at creation: callers never get here, but
    // grow into map form rather than lose the entry.
    auto map = std::make_unique<FieldMap>();
    for (uint8_t i = 0; i < count_; ++i) map->emplace(std::move(entry(i).name), std::move(entry(i).value));
    map->insert_or_assign(std::string(key), std::move(value));
    inline_[0] = DictEntry();
    inline_[1] = DictEntry();
    block_.reset();
    blockCapacity_ = 0;
    count_ = 0;
    fields_ = std::move(map);
    return false;
  }
  DictEntry& e = entry(count_++);
  e.name = std::string(key);
  e.value = std::move(value);
  return false;
}

void DictValue::layerOver(Ref<DictValue> base, uint32_t size) {
  depth_ = static_cast<uint8_t>(base->depth_ + 1);
  size_ = static_cast<uint8_t>(size);
  base_ = std::move(base);
}

void DictValue::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  eachLocal([&](std::string_view, const Value& v) {
    if (Object* o = v.object()) visit(o, context);
  });
  if (base_) visit(base_.get(), context);
}

DictValueArena::DictValueArena(size_t preallocated) {
  for (size_t i = 0; i < preallocated && i < 5; ++i) preallocated_.push_back(make<DictValue>(0));
}

Ref<DictValue> DictValueArena::allocate(size_t hint) {
  uint32_t k = count_++;
  if (k < preallocated_.size()) {
    Ref<DictValue> d = std::move(preallocated_[k]);
    d->reset(hint);
    return d;
  }
  return make<DictValue>(hint);
}

namespace {

// A flat copy of `source` (every key once, in order of first appearance
// from the bottom of the chain up) with room for `hint` keys.
Ref<DictValue> flatten(DictValueArena& arena, const DictValue& source, size_t hint) {
  auto flat = arena.allocate(hint);
  source.each([&](std::string_view k, const Value& v) { flat->put(k, v); });
  return flat;
}

}  // namespace

Ref<DictValue> dictAssoc(DictValueArena& arena, const Ref<DictValue>& source, std::string_view key, Value value) {
  size_t size = source->len() + (source->get(key) ? 0 : 1);
  if (size <= DictValue::kMaxLayerSize && source->depth() <= DictValue::kMaxDepth - 1) {
    auto layer = arena.allocate(0);
    layer->put(key, std::move(value));
    layer->layerOver(source, static_cast<uint32_t>(size));
    return layer;
  }
  auto flat = flatten(arena, *source, size);
  flat->put(key, std::move(value));
  return flat;
}

Ref<DictValue> dictMerge(DictValueArena& arena, const Ref<DictValue>& left, Ref<DictValue> right, bool rightIsFresh) {
  if (right->base()) {
    right = flatten(arena, *right, right->len());
    rightIsFresh = true;
  }
  size_t shared = 0;
  right->eachLocal([&](std::string_view k, const Value&) {
    if (left->get(k)) ++shared;
  });
  size_t merged = left->len() + right->len() - shared;
  bool layerable = merged <= DictValue::kMaxLayerSize && left->depth() <= DictValue::kMaxDepth - 1;
  if (rightIsFresh && right->uniquelyOwned()) {
    if (shared == left->len()) return right;
    if (layerable) {
      right->layerOver(left, static_cast<uint32_t>(merged));
      return right;
    }
  }
  if (layerable && right->localCount() <= 4 && right->form() != DictValue::Form::Map) {
    auto layer = arena.allocate(right->localCount());
    right->eachLocal([&](std::string_view k, const Value& v) { layer->put(k, v); });
    layer->layerOver(left, static_cast<uint32_t>(merged));
    return layer;
  }
  auto flat = arena.allocate(merged);
  left->each([&](std::string_view k, const Value& v) { flat->put(k, v); });
  right->eachLocal([&](std::string_view k, const Value& v) { flat->put(k, v); });
  return flat;
}

}  // namespace tavrine::value
