/*
 * Reads view values without the caller having to know which storage they use: lists come back as
 * an indexable set of host values, keys as text, and entry lookups work on both plain and machine
 * dictionaries. childItemsOf picks the storage once, and ChildItems::at follows that choice. An
 * input of the wrong shape is answered with an empty optional, false, null or empty text, not with
 * an error.
 */
#include "appvm/view_values.h"

#include <charconv>

#include "screenmodel/view_events.h"
#include "value/dicts.h"
#include "value/functions.h"
#include "value/public_values.h"
#include "value/vectors.h"
#include "value/views.h"

namespace tavrine::appvm {

using value::ObjectKind;
using value::Value;

bool isCompactElementList(const Value& v) { return v.is(ObjectKind::ViewAssemblyVector); }

std::optional<ChildItems> childItemsOf(const Value& v) {
  ChildItems items;
  if (v.is(ObjectKind::ViewAssemblyVector)) {
    items.holder_ = v;
    items.compact_ = v.as<value::ViewAssemblyVector>();
    items.count_ = items.compact_->count;
    return items;
  }
  value::Object* o = v.object();
  if (!o) return std::nullopt;
  if (!value::isMachineVectorKind(o->kind())) return std::nullopt;
  items.view_ = value::collectionFromRegister(v);
  if (!items.view_) return std::nullopt;
  items.holder_ = v;
  items.count_ = items.view_->len();
  return items;
}

Value ChildItems::at(size_t i) const {
  // The index is not tested against size() here, so callers keep i below it.
  if (compact_) return value::hostRegisterValue(compact_->at(i));
  return value::hostRegisterValue(view_->at(i));
}

bool isKeyValue(const Value& v) { return v.isInt() || value::stringValue(v).has_value(); }

bool setKey(std::string& key, const Value& v) {
  if (auto s = value::stringValue(v)) {
    key.assign(*s);
    return true;
  }
  if (!v.isInt()) return false;
  // The longest 64-bit Int, -9223372036854775808, takes 20 characters, so the conversion cannot
  // run out of room and ec needs no test. Int 7 and String "7" both give the key 7.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v.asInt());
  key.assign(digits, end);
  return true;
}

std::optional<uint32_t> functionIndexOf(const Value& v) {
  if (v.isFunctionMarker() || v.isDirectFunction()) return v.functionIndex();
  if (v.is(ObjectKind::Function)) return v.as<value::FunctionValue>()->index;
  if (v.is(ObjectKind::CapturedFunction)) return v.as<value::CapturedFunction>()->index;
  return std::nullopt;
}

unsigned eventActionArity(std::string_view event) { return screenmodel::eventActionArity(event); }

bool isDictionary(const Value& v) { return v.is(ObjectKind::Map) || v.is(ObjectKind::Dict); }

const Value* dictEntry(const Value& v, std::string_view key) {
  if (const value::Map* m = value::asMap(v)) return m->find(key);
  if (const value::DictValue* d = value::asDict(v)) return d->get(key);
  return nullptr;
}

std::string_view taggedKind(const Value& v) {
  const Value* tag = dictEntry(v, "$tavrine");
  if (!tag) return {};
  const value::String* s = value::asString(*tag);
  return s ? s->text() : std::string_view();
}

}  // namespace tavrine::appvm
