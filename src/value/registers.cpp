/*
 * Turns plain values into registers and back, and decides which registers may outlive a run. On
 * the way in, `valueRegister` sets the payload and unpacks function objects, and the captures of a
 * new closure pass through it in turn. On the way back, `shallowPlain` settles what needs no
 * descent, and `deepConvert` walks the rest with `expandMaterialize` naming each node's children.
 * Lazy JSON survives that walk, so a second pass expands it for the callers that need it. No state
 * is kept between calls.
 */
#include "value/registers.h"

#include <limits>

#include "value/deep_convert.h"
#include "value/foreign.h"
#include "value/records.h"
#include "value/replacement.h"
#include "value/tagged_dicts.h"
#include "value/vectors.h"
#include "value/views.h"

namespace tavrine::value {

namespace {

// The order matters: `valueRegister` keeps the borrowed flag of a map, by which
// `persistentRegister` then knows to copy it, so a closure does not hold on to a map lent by a
// host.
Value persistentCapture(const Value& plain) { return persistentRegister(valueRegister(plain)); }

template <class T, class Make>
Value listOf(const TypedVector<T>& v, Make&& makeElement) {
  std::vector<Value> items;
  items.reserve(v.size());
  for (const T& x : v.items()) items.push_back(makeElement(x));
  return makeList(std::move(items));
}

// The plain form of one value, without descending (nil when the value is
// a dictionary or view element vector, which need the deep walk).
std::optional<Value> shallowPlain(const Value& reg) {
  if (reg.isBool()) return Value::boolean(reg.asBool());
  if (!reg.isObject()) return reg;
  const Object* o = reg.object();
  switch (o->kind()) {
    case ObjectKind::IntVector:
    case ObjectKind::NonnegativeIntVector:
    case ObjectKind::TransientIntVector:
      return listOf(*static_cast<const IntVector*>(o), [](int64_t x) { return Value::integer(x); });
    case ObjectKind::FloatVector:
      return listOf(*static_cast<const FloatVector*>(o), [](double x) { return Value::floating(x); });
    case ObjectKind::BoolVector:
      return listOf(*static_cast<const BoolVector*>(o), [](uint8_t x) { return Value::boolean(x != 0); });
    case ObjectKind::StringVector:
      return makeList(std::vector<Value>(static_cast<const StringVector*>(o)->items().begin(),
                                         static_cast<const StringVector*>(o)->items().end()));
    case ObjectKind::VectorReplacement:
      return static_cast<const VectorReplacement*>(o)->materialize();
    case ObjectKind::CapturedFunction:
      // The closure record is wrapped, not copied; `valueRegister` finds it again in `compact` and
      // hands it back with its index as payload.
      return Value::object(make<FunctionValue>(reg.functionIndex(), reg.ref<CapturedFunction>()));
    case ObjectKind::SourceTokenString:
    case ObjectKind::SourceToken:
    case ObjectKind::SourceTokenList:
      return static_cast<const SourceTokenValue*>(o)->materialize();
    case ObjectKind::Dict:
    case ObjectKind::ViewAssemblyVector:
      // An empty optional asks for the deep walk. It is not the same as an optional holding nil,
      // which is how a nil register came back above.
      return std::nullopt;
    case ObjectKind::Map:
      return reg;  // borrowed or not
    default: {
      // Drops register-only flags such as `kOwnedListPayload`, so a list that comes back from here
      // no longer counts as owned.
      Value v = reg;
      v.setPayload(0);
      return v;
    }
  }
}

Expansion expandMaterialize(const Value& reg) {
  if (auto plain = shallowPlain(reg)) return Expansion::leaf(std::move(*plain));
  Expansion e;
  if (const DictValue* d = asDict(reg)) {
    e.shape = Expansion::Shape::Map;
    Map::Entries merged;
    // Entries are gathered in a `Map::Entries` first, so the keys come out in that container's
    // order, whatever order the dictionary visits them in; a name visited twice keeps its last
    // value.
    d->eachInAnyOrder([&](std::string_view k, const Value& v) { merged.insert_or_assign(std::string(k), v); });
    e.keys.reserve(merged.size());
    e.children.reserve(merged.size());
    for (auto& [k, v] : merged) {
      e.keys.push_back(k);
      e.children.push_back(std::move(v));
    }
    return e;
  }
  // Needs no kind test: `shallowPlain` leaves only dictionaries and view element vectors, and
  // dictionaries returned above.
  const auto* vec = reg.as<ViewAssemblyVector>();
  e.shape = Expansion::Shape::List;
  e.children.reserve(vec->count);
  for (size_t i = 0; i < vec->count; ++i) e.children.push_back(vec->at(i));
  return e;
}

Value materializeLazy(Value v) {
  // Lazy JSON expands to plain lists and maps of scalars, whose nesting
  // the jsonvalue package bounds.
  return deepConvert(v, [](const Value& x) -> Expansion {
    if (x.is(ObjectKind::LazyJson)) return Expansion::leaf(x.as<LazyJson>()->materialize());
    if (const List* l = asList(x)) {
      Expansion e;
      e.shape = Expansion::Shape::List;
      e.children = l->items;
      return e;
    }
    if (const Map* m = asMap(x)) {
      Expansion e;
      e.shape = Expansion::Shape::Map;
      for (const auto& [k, val] : m->entries) {
        e.keys.push_back(k);
        e.children.push_back(val);
      }
      return e;
    }
    return Expansion::leaf(x);
  });
}

// Walks with its own stack, so deep nesting does not use up the call stack. It descends into lists
// and maps only, the same containers that `materializeLazy` opens, and stops at the first lazy
// value.
bool containsLazy(const Value& v) {
  std::vector<const Object*> stack;
  if (Object* o = v.object()) stack.push_back(o);
  while (!stack.empty()) {
    const Object* o = stack.back();
    stack.pop_back();
    if (o->kind() == ObjectKind::LazyJson) return true;
    if (o->kind() == ObjectKind::List || o->kind() == ObjectKind::Map)
      o->forEachChild([](const Object* c, void* s) { static_cast<std::vector<const Object*>*>(s)->push_back(c); },
                      &stack);
  }
  return false;
}

}  // namespace

// Undoes `shallowPlain` for functions: a kept closure record is reused, a function without
// captures becomes a bare index, and otherwise a new record is built from the captures.
Value valueRegister(const Value& plain) {
  if (!plain.isObject()) {
    if (plain.isBool()) return Value::boolean(plain.asBool());
    if (plain.isDirectFunction()) return Value::function(plain.functionIndex());
    return plain;
  }
  const Object* o = plain.object();
  switch (o->kind()) {
    case ObjectKind::Function: {
      const auto* f = static_cast<const FunctionValue*>(o);
      if (f->compact) return Value::object(f->compact, f->index);
      if (f->captures.empty()) return Value::function(f->index);
      return functionRegister(f->index, f->captures);
    }
    case ObjectKind::Map:
      return Value::object(plain.ref<Map>(), plain.payload() & kBorrowedMapPayload);
    case ObjectKind::CapturedFunction:
      // The index is read from the record again, since the payload must carry it: the default
      // branch would set it to zero and the register would name function 0.
      return Value::object(plain.ref<CapturedFunction>(), static_cast<const CapturedFunction*>(o)->index);
    default: {
      Value v = plain;
      v.setPayload(0);
      return v;
    }
  }
}

Value ownedCollectionRegister(const Value& plain) {
  Value v = valueRegister(plain);
  // Must follow `valueRegister`, which clears the payload of a list.
  if (v.is(ObjectKind::List)) v.setPayload(kOwnedListPayload);
  return v;
}

Value functionRegister(uint32_t index) { return Value::function(index); }

Value functionRegister(uint32_t index, std::span<const Value> captures) {
  auto record = make<CapturedFunction>();
  record->index = index;
  // Up to two captures sit inside the record and `count` tells how many; more go to the vector.
  // Two captures fill `inlineCaptures[0]` and `[1]` with `count` 2, while three leave `count`
  // alone and make `captures` three long.
  if (captures.size() <= 2) {
    for (size_t i = 0; i < captures.size(); ++i) record->inlineCaptures[i] = persistentCapture(captures[i]);
    record->count = static_cast<uint8_t>(captures.size());
  } else {
    record->captures.reserve(captures.size());
    for (const Value& c : captures) record->captures.push_back(persistentCapture(c));
  }
  return Value::object(std::move(record), index);
}

Value materialize(const Value& reg) {
  if (auto plain = shallowPlain(reg)) return std::move(*plain);
  return deepConvert(reg, expandMaterialize);
}

Value materializeDeepJson(const Value& reg) {
  Value plain = materialize(reg);
  if (plain.is(ObjectKind::LazyJson)) return materializeLazy(plain);
  // The scan comes first because `materializeLazy` rebuilds each list and map it passes; a value
  // without lazy parts is returned as it is, still sharing its containers.
  if ((plain.is(ObjectKind::List) || plain.is(ObjectKind::Map)) && containsLazy(plain)) return materializeLazy(plain);
  return plain;
}

Value persistentRegister(const Value& reg) {
  if (reg.is(ObjectKind::TransientIntVector)) {
    const auto* v = reg.as<IntVector>();
    return makeIntVector(std::vector<int64_t>(v->items().begin(), v->items().end()));
  }
  // Only the entries are copied; the values in them are shared with the lent map.
  if (isBorrowedMap(reg)) return makeMap(reg.as<Map>()->entries);
  return reg;
}

std::optional<Value> cacheableConstantGlobal(const Value& reg) {
  if (!reg.isObject()) {
    if (reg.isFunctionMarker() || reg.isDirectFunction()) return std::nullopt;
    return reg;
  }
  switch (reg.object()->kind()) {
    case ObjectKind::String:
    case ObjectKind::IntVector:
    case ObjectKind::FloatVector:
    case ObjectKind::BoolVector:
    case ObjectKind::StringVector:
      return reg;
    case ObjectKind::TransientIntVector:
      return persistentRegister(reg);
    case ObjectKind::List: {
      // A list qualifies only when the register owns it and each element is a String or a scalar
      // that is no function. So an owned [1, "a"] is returned, [1, [2]] gives nothing, and an
      // empty owned list passes.
      if (reg.payload() != kOwnedListPayload) return std::nullopt;
      for (const Value& v : reg.as<List>()->items) {
        if (v.isFunctionMarker() || v.isDirectFunction()) return std::nullopt;
        if (v.isObject() && !v.is(ObjectKind::String)) return std::nullopt;
      }
      return reg;
    }
    default:
      return std::nullopt;
  }
}

Ref<DictValue> compactDictionary(const Value& reg, DictValueArena& arena) {
  // The caller gets the same dictionary, not a copy, so a later `put` shows through both
  // references.
  if (reg.is(ObjectKind::Dict)) return reg.ref<DictValue>();
  Value plain = materializeDeepJson(compactScreenMap(reg).value_or(reg));
  const Map* map = asMap(plain);
  // Null tells the caller that the register has no map form.
  if (!map) return nullptr;
  auto dict = arena.allocate(map->entries.size());
  // Only the top level becomes a dictionary; a map inside it stays a Map register.
  for (const auto& [k, v] : map->entries) dict->put(k, persistentRegister(valueRegister(v)));
  return dict;
}

std::optional<FunctionRef> functionOfRegister(const Value& reg) {
  // `closure` is a plain pointer into the register's record and adds no reference, so something
  // must hold that record while the `FunctionRef` is in use.
  if (reg.is(ObjectKind::CapturedFunction)) return FunctionRef{reg.functionIndex(), reg.as<CapturedFunction>()};
  if (reg.isFunctionMarker()) return FunctionRef{reg.functionIndex(), nullptr};
  return std::nullopt;
}

bool isViewShaped(const Map& map) {
  const Value* tag = map.find("tag");
  const Value* props = map.find("props");
  const Value* children = map.find("children");
  return tag && tag->is(ObjectKind::String) && props && props->is(ObjectKind::Map) && children &&
         children->is(ObjectKind::List);
}

bool isTerminalTagged(const Map& map) {
  const Value* tag = map.find("$tavrine");
  // A prefix test: "terminal" itself and any longer text beginning with it both match.
  return tag && tag->is(ObjectKind::String) && tag->as<String>()->text().starts_with("terminal");
}

// Only the argument that `kind` selects is used, and a text is copied, so `s` may end after the
// call.
Value constantRegisterValue(uint8_t kind, bool b, int64_t i, std::string_view s, double f) {
  switch (kind) {
    case 1: return Value::boolean(b);
    case 2: return Value::integer(i);
    case 3: return Value::floating(f);
    case 4: return makeString(std::string(s));
    default: return Value();
  }
}

}  // namespace tavrine::value
