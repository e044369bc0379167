// Vector and dictionary instructions. Every vector is read through the one
// collection view and every new vector comes from a builder, which keeps
// typed storage while the elements allow it; dictionaries are the run's
// layered DictValues.
#include <algorithm>

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/machine_values.h"
#include "bytecode/vm/run.h"
#include "bytecode/vm/transient_arena.h"
#include "bytecode/vm/value_ops.h"
#include "bytecode/vm/vector_loop_paths.h"
#include "support/huge_page_heap.h"
#include "support/utf8.h"
#include "value/builders.h"
#include "value/foreign.h"
#include "value/limits.h"
#include "value/registers.h"
#include "value/replacement.h"
#include "value/tagged_dicts.h"
#include "value/transient.h"

namespace tavrine::bytecode::vm {

bool sliceString(OpContext& cx, const Value& source, std::string_view text, int64_t lo, int64_t hi, Value& out);
bool checkedSliceBounds(OpContext& cx, const Value& start, const Value& end, int64_t& lo, int64_t& hi);

using value::CollectionValues;
using value::DictValue;
using value::VectorBuilder;
using value::VectorStorage;

const value::Map* dictOf(const Value& v, Value& holder) {
  if (const value::Map* m = value::asMap(v)) return m;
  if (v.is(ObjectKind::LazyJson) && static_cast<const value::LazyJson*>(v.object())->isObject()) {
    holder = static_cast<const value::LazyJson*>(v.object())->materialize();
    return value::asMap(holder);
  }
  if (v.is(ObjectKind::Dict) || v.is(ObjectKind::SourceToken)) {
    holder = value::materialize(v);
    return value::asMap(holder);
  }
  if (auto literal = value::compactScreenMap(v)) {
    holder = std::move(*literal);
    return value::asMap(holder);
  }
  return nullptr;
}

Value compactModel(const Value& map, value::DictValueArena& arena) {
  return Value::object(value::compactDictionary(map, arena));
}

bool assocInPlace(const OpContext& cx, Value& reg, std::string_view key, const Value& value) {
  if (!cx.fastPaths || !reg.is(ObjectKind::Dict) || !reg.object()->uniquelyOwned()) return false;
  auto* dict = reg.as<DictValue>();
  // A layer's size counts its bases' keys too: only its own keys are
  // replaced in place.
  if (dict->base() && !dict->hasOwnKey(key)) return false;
  dict->put(key, value::persistentRegister(value));
  return true;
}

const Value& emptyGenericVector() {
  static const Value empty = [] {
    auto list = value::make<value::List>();
    list->makeImmortal();
    return Value::object(std::move(list), value::kOwnedListPayload);
  }();
  return empty;
}

const Value& emptyViewElements() {
  static const Value empty = [] {
    auto elements = value::make<value::ViewAssemblyVector>();
    elements->makeImmortal();
    return Value::object(std::move(elements));
  }();
  return empty;
}

VectorStorage builderStorage(VectorStorage s) {
  return s >= VectorStorage::Generic && s <= VectorStorage::String ? s : VectorStorage::Generic;
}

Value sliceVector(const CollectionValues& view, size_t start, size_t end, bool shareStorage) {
  // A slice consumed at once may read its source's String storage in place.
  if (shareStorage && view.storage == VectorStorage::String && !view.replacement && view.source &&
      view.source->kind() == ObjectKind::StringVector) {
    return Value::object(value::make<value::StringVector>(ObjectKind::StringVector,
                                                          Ref<Object>(const_cast<Object*>(view.source)),
                                                          view.strings.data() + start, end - start));
  }
  return value::ownedCollectionRegister(view.copyRange(start, end));
}

namespace {

// The register's own typed or generic vector when nothing else can see it
// and it owns its whole storage, so an update into the same register may
// change it in place.
Object* ownedVector(const OpContext& cx, Value& reg) {
  if (!cx.fastPaths || !reg.isObject() || !reg.object()->uniquelyOwned()) return nullptr;
  Object* o = reg.object();
  switch (o->kind()) {
    case ObjectKind::List: return reg.payload() == value::kOwnedListPayload ? o : nullptr;
    case ObjectKind::IntVector: return static_cast<value::IntVector*>(o)->ownsStorage() ? o : nullptr;
    case ObjectKind::FloatVector: return static_cast<value::FloatVector*>(o)->ownsStorage() ? o : nullptr;
    case ObjectKind::BoolVector: return static_cast<value::BoolVector*>(o)->ownsStorage() ? o : nullptr;
    case ObjectKind::StringVector: return static_cast<value::StringVector*>(o)->ownsStorage() ? o : nullptr;
    default: return nullptr;
  }
}

template <class T>
void pushTyped(Object* o, T x) {
  auto* v = static_cast<value::TypedVector<T>*>(o);
  beforeGrowth(v->storage());
  v->storage().push_back(std::move(x));
  v->sync();
}

// Appends `v` to the owned vector `o` when its storage can hold it.
bool appendInPlace(Object* o, const Value& v) {
  switch (o->kind()) {
    case ObjectKind::List: {
      auto& items = static_cast<value::List*>(o)->items;
      beforeGrowth(items);
      // Ints and Floats are already plain.
      if (v.isInt() || v.isFloat()) items.push_back(v);
      else items.push_back(value::materialize(v));
      return true;
    }
    case ObjectKind::IntVector:
      if (!v.isInt()) return false;
      pushTyped<int64_t>(o, v.asInt());
      return true;
    case ObjectKind::FloatVector:
      if (!v.isFloat()) return false;
      pushTyped<double>(o, v.asFloat());
      return true;
    case ObjectKind::BoolVector:
      if (!v.isBool()) return false;
      pushTyped<uint8_t>(o, v.asBool() ? 1 : 0);
      return true;
    case ObjectKind::StringVector: {
      if (!v.is(ObjectKind::String)) return false;
      Value s = v;
      s.setPayload(0);
      pushTyped<Value>(o, std::move(s));
      return true;
    }
    default: return false;
  }
}

template <class T>
void appendRangeTyped(Object* o, std::span<const T> items) {
  auto* v = static_cast<value::TypedVector<T>*>(o);
  auto& storage = v->storage();
  const size_t grown = storage.size() + items.size();
  if (grown > storage.capacity() && grown >= value::kLargeVector) support::largeHeapAhead();
  storage.insert(storage.end(), items.begin(), items.end());
  v->sync();
}

// Appends every element of `view` to the owned vector `o` when both keep
// their elements in the same storage, as the builder of a fresh
// concatenation would copy them. The view must not read `o`'s storage.
bool appendRangeInPlace(Object* o, const CollectionValues& view) {
  if (view.replacement) return false;
  switch (o->kind()) {
    case ObjectKind::List:
      if (view.storage != VectorStorage::Generic) return false;
      {
        auto& items = static_cast<value::List*>(o)->items;
        const size_t grown = items.size() + view.values.size();
        if (grown > items.capacity() && grown >= value::kLargeVector) support::largeHeapAhead();
        items.insert(items.end(), view.values.begin(), view.values.end());
      }
      return true;
    case ObjectKind::IntVector:
      if (view.storage != VectorStorage::Int) return false;
      appendRangeTyped<int64_t>(o, view.integers);
      return true;
    case ObjectKind::FloatVector:
      if (view.storage != VectorStorage::Float) return false;
      appendRangeTyped<double>(o, view.floats);
      return true;
    case ObjectKind::BoolVector:
      if (view.storage != VectorStorage::Bool) return false;
      appendRangeTyped<uint8_t>(o, view.booleans);
      return true;
    case ObjectKind::StringVector:
      if (view.storage != VectorStorage::String) return false;
      appendRangeTyped<Value>(o, view.strings);
      return true;
    default: return false;
  }
}

// The element count of a vector ownedVector gave.
size_t ownedLength(const Object* o) {
  switch (o->kind()) {
    case ObjectKind::List: return static_cast<const value::List*>(o)->items.size();
    case ObjectKind::IntVector: return static_cast<const value::IntVector*>(o)->size();
    case ObjectKind::FloatVector: return static_cast<const value::FloatVector*>(o)->size();
    case ObjectKind::BoolVector: return static_cast<const value::BoolVector*>(o)->size();
    case ObjectKind::StringVector: return static_cast<const value::StringVector*>(o)->size();
    default: return 0;
  }
}

// Replaces element i of the owned vector `o` when its storage can hold `v`.
bool replaceInPlace(Object* o, size_t i, const Value& v) {
  switch (o->kind()) {
    case ObjectKind::List: static_cast<value::List*>(o)->items[i] = value::materialize(v); return true;
    case ObjectKind::IntVector:
      if (!v.isInt()) return false;
      static_cast<value::IntVector*>(o)->storage()[i] = v.asInt();
      return true;
    case ObjectKind::FloatVector:
      if (!v.isFloat()) return false;
      static_cast<value::FloatVector*>(o)->storage()[i] = v.asFloat();
      return true;
    case ObjectKind::BoolVector:
      if (!v.isBool()) return false;
      static_cast<value::BoolVector*>(o)->storage()[i] = v.asBool() ? 1 : 0;
      return true;
    default: return false;  // String vectors take a replacement layer
  }
}

bool validIndex(const CollectionValues& view, const Value& index) {
  return index.isInt() && index.asInt() >= 0 && static_cast<uint64_t>(index.asInt()) < view.len();
}

bool lengthOf(const Value& v, int64_t& n) {
  // Vectors first, generic and Int: a merge or a loop over indexes asks at
  // every step, and the view below costs more than the answer.
  if (v.is(ObjectKind::List)) {
    n = static_cast<int64_t>(v.as<value::List>()->items.size());
    return true;
  }
  if (const value::IntVector* ints = value::asIntVector(v)) {
    n = static_cast<int64_t>(ints->size());
    return true;
  }
  if (const DictValue* d = value::asDict(v)) {
    n = static_cast<int64_t>(d->len());
    return true;
  }
  if (const value::String* s = value::asString(v); s && s->ascii()) {
    n = static_cast<int64_t>(s->size());
    return true;
  }
  std::string_view t;
  if (textOf(v, t)) {
    n = static_cast<int64_t>(utf8::countRunes(t));
    return true;
  }
  if (v.is(ObjectKind::LazyJson)) {
    n = static_cast<int64_t>(static_cast<const value::LazyJson*>(v.object())->length());
    return true;
  }
  if (auto view = value::collectionFromRegister(v)) {
    n = static_cast<int64_t>(view->len());
    return true;
  }
  Value holder;
  if (const value::Map* m = dictOf(v, holder)) {
    n = static_cast<int64_t>(m->entries.size());
    return true;
  }
  return false;
}

bool collectionGet(OpContext& cx, const Instruction& in, Value* r) {
  const Value& b = r[in.B];
  const Value& c = r[in.C];
  if (const DictValue* d = value::asDict(b)) {
    std::string_view key;
    if (!textOf(c, key)) return cx.fail("Dict keys are String values");
    const Value* e = d->get(key);
    r[in.A] = e ? *e : Value();
    return true;
  }
  if (b.is(ObjectKind::LazyJson)) {
    const auto* j = static_cast<const value::LazyJson*>(b.object());
    std::string_view key;
    if (c.isInt() && j->isArray()) {
      if (c.asInt() < 0 || static_cast<uint64_t>(c.asInt()) >= j->length())
        return cx.fail("Vector index is out of range");
      r[in.A] = j->index(static_cast<size_t>(c.asInt()));
      return true;
    }
    if (textOf(c, key) && j->isObject()) {
      auto e = j->field(key);
      r[in.A] = e ? *e : Value();
      return true;
    }
  }
  if (auto view = value::collectionFromRegister(b)) {
    if (!validIndex(*view, c)) return cx.fail("Vector index is out of range");
    Value e = view->at(static_cast<size_t>(c.asInt()));
    r[in.A] = std::move(e);
    return true;
  }
  Value holder;
  if (const value::Map* m = dictOf(b, holder)) {
    std::string_view key;
    if (!textOf(c, key)) return cx.fail("Dict keys are String values");
    const Value* e = m->find(key);
    r[in.A] = e ? value::valueRegister(*e) : Value();
    return true;
  }
  if (const value::Record* rec = value::asRecord(b)) {
    std::string_view key;
    if (!textOf(c, key)) return cx.fail("Record fields are named by String values");
    const Value* e = rec->get(key);
    if (!e) return cx.fail("unknown " + rec->typeName() + " field " + std::string(key));
    r[in.A] = *e;
    return true;
  }
  return cx.fail("get expects a Vector, Dict, or Record");
}

// Tagged literals of the compact screen shapes become their records; only
// where the ordinary dictionary would be made (every key a plain String).
std::optional<Value> compactScreenDictionary(OpContext& cx, const Instruction& in, const Value* r) {
  if (in.Imm < 2 || in.Imm > 5) return std::nullopt;
  std::span<const Value> entries(r + in.B, static_cast<size_t>(in.Imm) * 2);
  for (size_t k = 0; k < entries.size(); k += 2)
    if (!entries[k].is(ObjectKind::String)) return std::nullopt;
  return compactScreenRecord(cx, entries);
}

bool makeDict(OpContext& cx, const Instruction& in, Value* r) {
  // A record that could not keep every field of its literal is declined:
  // the ordinary dictionary loses nothing.
  if (auto compact = compactScreenDictionary(cx, in, r); compact && value::compactScreenValueValid(*compact)) {
    r[in.A] = std::move(*compact);
    return true;
  }
  Ref<DictValue> dict = cx.dicts->allocate(static_cast<size_t>(std::max<int32_t>(in.Imm, 0)));
  for (int32_t k = 0; k < in.Imm; ++k) {
    const value::String* key = stringOf(r[static_cast<uint8_t>(in.B + 2 * k)]);
    if (!key) return cx.fail("Dict keys are String values");
    if (dict->put(key->text(), value::persistentRegister(r[static_cast<uint8_t>(in.B + 2 * k + 1)])))
      return cx.fail("Dict keys must be unique");
  }
  r[in.A] = Value::object(std::move(dict));
  return true;
}

bool dictAssoc(OpContext& cx, const Instruction& in, Value* r) {
  std::string_view key;
  // A copy: a dictionary put into itself is then shared, never changed.
  const Value value = r[in.Imm & 0xFF];
  if ((in.A == in.B || cx.deadSource) && r[in.B].is(ObjectKind::Dict)) {
    if (!textOf(r[in.C], key)) return cx.fail("assoc expects a String key");
    if (assocInPlace(cx, r[in.B], key, value)) return takeOverSource(in, r);
  }
  Ref<DictValue> source = value::compactDictionary(r[in.B], *cx.dicts);
  if (!source) return cx.fail("assoc expects a Dict, key, and value");
  if (!textOf(r[in.C], key)) return cx.fail("assoc expects a String key");
  Ref<DictValue> next = value::dictAssoc(*cx.dicts, source, key, value::persistentRegister(value));
  r[in.A] = Value::object(std::move(next));
  return true;
}

bool dictMerge(OpContext& cx, const Instruction& in, Value* r) {
  Ref<DictValue> base = value::compactDictionary(r[in.B], *cx.dicts);
  if (!base) return cx.fail("dict.merge expects two Dict values");
  // The patch literal made into this very register just before may become
  // the result; the value layer still requires that nothing else holds it.
  bool fresh = cx.freshPatch && in.A == in.C && cx.fastPaths && r[in.C].is(ObjectKind::Dict);
  Ref<DictValue> patch;
  if (fresh) {
    patch = r[in.C].ref<DictValue>();
    r[in.C] = Value();
  } else {
    patch = value::compactDictionary(r[in.C], *cx.dicts);
    if (!patch) return cx.fail("dict.merge expects two Dict values");
  }
  Ref<DictValue> merged = value::dictMerge(*cx.dicts, base, std::move(patch), fresh);
  r[in.A] = Value::object(std::move(merged));
  return true;
}

// As the read view's copyRange would: at least half the vector shares its
// memory, a shorter range is copied. Register B holds an IntVector or a
// NonnegativeIntVector; lo and hi are valid bounds.
void sliceIntRange(const Instruction& in, Value* r, int64_t lo, int64_t hi) {
  const auto* ints = r[in.B].as<value::IntVector>();
  const ObjectKind kind = ints->kind();
  const size_t n = ints->size();
  const size_t s = std::min<uint64_t>(static_cast<uint64_t>(lo), n);
  const size_t e = std::min<uint64_t>(static_cast<uint64_t>(hi), n);
  const int64_t* data = ints->items().data();
  Value out = n <= 2 * (e - s)
                  ? Value::object(value::make<value::IntVector>(kind, Ref<Object>(r[in.B].object()), data + s, e - s))
                  : value::makeIntVector(std::vector<int64_t>(data + s, data + e), kind);
  r[in.A] = std::move(out);
}

bool slice(OpContext& cx, const Instruction& in, Value* r) {
  int64_t lo, hi;
  if (!checkedSliceBounds(cx, r[in.C], r[in.Imm & 0xFF], lo, hi)) return false;
  if (r[in.B].is(ObjectKind::List)) {
    // A generic list is copied, as sliceVector does, without a read view.
    const std::vector<Value>& items = r[in.B].as<value::List>()->items;
    size_t s = std::min<uint64_t>(static_cast<uint64_t>(lo), items.size());
    size_t e = std::min<uint64_t>(static_cast<uint64_t>(hi), items.size());
    Value out = Value::object(value::make<value::List>(std::vector<Value>(items.begin() + s, items.begin() + e)),
                              value::kOwnedListPayload);
    r[in.A] = std::move(out);
    return true;
  }
  if (cx.fastPaths && (r[in.B].is(ObjectKind::IntVector) || r[in.B].is(ObjectKind::NonnegativeIntVector))) {
    sliceIntRange(in, r, lo, hi);
    return true;
  }
  if (auto view = value::collectionFromRegister(r[in.B])) {
    size_t n = view->len();
    size_t s = std::min<uint64_t>(static_cast<uint64_t>(lo), n);
    size_t e = std::min<uint64_t>(static_cast<uint64_t>(hi), n);
    Value out = sliceVector(*view, s, e, cx.ephemeral);
    r[in.A] = std::move(out);
    return true;
  }
  std::string_view t;
  if (textOf(r[in.B], t)) return sliceString(cx, r[in.B], t, lo, hi, r[in.A]);
  return cx.fail("slice expects a String or Vector");
}

// The kinds whose plain form is the object itself, its payload cleared.
bool plainAsItStands(const Value& v) {
  switch (v.isObject() ? v.object()->kind() : ObjectKind::Other) {
    case ObjectKind::String:
    case ObjectKind::List:
    case ObjectKind::Record:
    case ObjectKind::Variant: return true;
    default: return false;
  }
}

bool makeVector(OpContext& cx, const Instruction& in, Value* r) {
  if (in.Imm <= 0) {
    r[in.A] = in.C == 1 ? emptyViewElements() : emptyGenericVector();
    return true;
  }
  if (in.C == 1) {  // the properties or children of a view
    Ref<value::ViewAssemblyVector> elements = newViewElements(cx, static_cast<uint32_t>(in.Imm));
    for (int32_t k = 0; k < in.Imm; ++k)
      elements->set(static_cast<size_t>(k), value::persistentRegister(r[static_cast<uint8_t>(in.B + k)]));
    r[in.A] = Value::object(std::move(elements));
    return true;
  }
  const Value& first = r[in.B];
  if (!first.isInt() && !first.isFloat() && !first.isBool()) {
    // What the builder makes when the first element has no typed storage
    // (a node's children, a row of records): a generic list of the
    // elements' plain forms, made at once. The element in the register the
    // list replaces is moved, not copied, when it is plain as it stands.
    // (A Bool's plain form has its payload made 0 or 1: materialised.)
    std::vector<Value> items;
    items.reserve(static_cast<size_t>(in.Imm));
    for (int32_t k = 0; k < in.Imm; ++k) {
      const uint8_t reg = static_cast<uint8_t>(in.B + k);
      Value& e = r[reg];
      if (!e.isObject() && !e.isBool()) {
        items.push_back(e);  // a scalar or nil is its own plain form
      } else if (plainAsItStands(e)) {
        Value plain = reg == in.A ? std::move(e) : Value(e);
        plain.setPayload(0);
        items.push_back(std::move(plain));
      } else {
        items.push_back(value::materialize(e));
      }
    }
    r[in.A] = Value::object(value::make<value::List>(std::move(items)), value::kOwnedListPayload);
    return true;
  }
  VectorBuilder builder(static_cast<size_t>(in.Imm), VectorStorage::Undecided);
  for (int32_t k = 0; k < in.Imm; ++k) builder.append(r[static_cast<uint8_t>(in.B + k)]);
  r[in.A] = builder.registerValue();
  return true;
}

bool range(OpContext& cx, const Instruction& in, Value* r) {
  const Value& b = r[in.B];
  const Value& c = r[in.C];
  if (!b.isInt() || !c.isInt()) return cx.fail("range expects start and end Int values");
  int64_t start = b.asInt(), end = c.asInt();
  uint64_t count = end >= start ? static_cast<uint64_t>(end) - static_cast<uint64_t>(start)
                                : static_cast<uint64_t>(start) - static_cast<uint64_t>(end);
  if (count > kCollectionLimit) return cx.fail("range result exceeds VM collection limit");
  Ref<value::IntVector> slot = cx.integers->integerSlot(static_cast<size_t>(count));
  if (count > 0) {
    int64_t* out = slot->storage().data();
    if (end >= start) {
      for (uint64_t i = 0; i < count; ++i) out[i] = start + static_cast<int64_t>(i);
    } else {
      for (uint64_t i = 0; i < count; ++i) out[i] = start - static_cast<int64_t>(i);
    }
  }
  bool nonnegative = start >= 0 && end >= 0;
  r[in.A] = Value::object(std::move(slot), nonnegative ? value::kNonnegativePayload : 0);
  return true;
}

}  // namespace

Value intVectorOfOne(int64_t x) {
  // Room for a short merge or filter's whole result: most grow no further.
  std::vector<int64_t> items;
  items.reserve(16);
  items.push_back(x);
  return value::makeIntVector(std::move(items));
}

namespace {

bool append(OpContext& cx, const Instruction& in, Value* r) {
  // An owned vector takes the value without a read view, which costs more
  // than the append itself; at the limit the general path below fails.
  if (in.A == in.B || cx.deadSource) {
    // The value is taken first: appending a vector to itself leaves it shared.
    Value v = r[in.C];
    if (Object* own = ownedVector(cx, r[in.B]))
      if (ownedLength(own) + 1 <= static_cast<size_t>(kCollectionLimit) && appendInPlace(own, v))
        return takeOverSource(in, r);
  }
  // The first append to `[]` (every merge starts one) needs no read view.
  const bool emptyList = r[in.B].is(ObjectKind::List) && r[in.B].as<value::List>()->items.empty();
  std::optional<CollectionValues> view;
  if (!emptyList) {
    view = value::collectionFromRegister(r[in.B]);
    if (!view) return cx.fail("append expects a Vector and a value");
    // Growing vectors keep the collection limit, or a doubling loop would
    // exhaust memory long before the instruction limit stops it.
    if (view->len() + 1 > static_cast<size_t>(kCollectionLimit))
      return cx.fail("append result exceeds VM collection limit");
  }
  Value v = r[in.C];
  if (emptyList || (view->len() == 0 && view->storage == VectorStorage::Generic)) {
    if (v.isInt() && cx.fastPaths) {
      r[in.A] = intVectorOfOne(v.asInt());
      return true;
    }
    // The first append to `[]`: a generic list of one, with room to grow.
    std::vector<Value> items;
    items.reserve(4);
    items.push_back(value::materialize(v));
    r[in.A] = Value::object(value::make<value::List>(std::move(items)), value::kOwnedListPayload);
    return true;
  }
  VectorBuilder builder(view->len() + 1, builderStorage(view->storage));
  builder.appendCollection(*view);
  builder.append(v);
  r[in.A] = builder.registerValue();
  return true;
}

bool concat(OpContext& cx, const Instruction& in, Value* r) {
  auto left = value::collectionFromRegister(r[in.B]);
  auto right = value::collectionFromRegister(r[in.C]);
  if (!left || !right) return cx.fail("vector.concat expects two Vectors");
  size_t ln = left->len(), rn = right->len();
  if (ln + rn > static_cast<size_t>(kCollectionLimit)) return cx.fail("vector.concat result exceeds VM collection limit");
  VectorStorage ls = builderStorage(left->storage), rs = builderStorage(right->storage);
  VectorStorage kind = rn == 0 ? ls : ln == 0 ? rs : ls == rs ? ls : VectorStorage::Generic;
  // In place only where that keeps the result's storage kind.
  if ((in.A == in.B || cx.deadSource) && left->source != right->source &&
      (rn == 0 || (rn == 1 && ln > 0 && ls == rs))) {
    if (Object* own = ownedVector(cx, r[in.B])) {
      if (rn == 0) return takeOverSource(in, r);
      if (appendInPlace(own, right->at(0))) return takeOverSource(in, r);
    }
  }
  // A run joined onto an owned vector of the same storage (a merge's
  // result taking the rest of a run) grows it in place. A right side that
  // reads the left's storage holds a reference to it, so the left is then
  // not owned.
  if ((in.A == in.B || cx.deadSource) && left->source != right->source && rn > 1 && ls == rs &&
      !left->replacement) {
    if (Object* own = ownedVector(cx, r[in.B]))
      if (appendRangeInPlace(own, *right)) return takeOverSource(in, r);
  }
  VectorBuilder builder(ln + rn, kind);
  builder.appendCollection(*left);
  builder.appendCollection(*right);
  r[in.A] = builder.registerValue();
  return true;
}

}  // namespace

bool sliceIntVector(const Instruction& in, Value* r) {
  const Value& start = r[in.C];
  const Value& end = r[in.Imm & 0xFF];
  if (!start.isInt() || !end.isInt() || start.asInt() < 0 || end.asInt() < start.asInt()) return false;
  if (!r[in.B].is(ObjectKind::IntVector) && !r[in.B].is(ObjectKind::NonnegativeIntVector)) return false;
  sliceIntRange(in, r, start.asInt(), end.asInt());
  return true;
}

// What slice() then concat() would make, without the slice: concat()
// appends a run of two or more, or one onto a nonempty vector, in place;
// the one case it builds afresh (one element onto an empty vector) and
// every failure are left to the two instructions.
bool sliceOntoDyingVector(OpContext& cx, const Instruction& slice, const Instruction& concat, bool deadSource,
                          Value* r) {
  if (concat.C != slice.A || concat.A != slice.A || concat.B == slice.A || !deadSource) return false;
  const Value& source = r[slice.B];
  const Value& start = r[slice.C];
  const Value& end = r[slice.Imm & 0xFF];
  if (!start.isInt() || !end.isInt() || start.asInt() < 0 || end.asInt() < start.asInt()) return false;
  if (!source.is(ObjectKind::IntVector) && !source.is(ObjectKind::NonnegativeIntVector)) return false;
  Object* own = ownedVector(cx, r[concat.B]);
  if (!own || own->kind() != ObjectKind::IntVector || own == source.object()) return false;
  const auto* ints = source.as<value::IntVector>();
  const size_t n = ints->size();
  const size_t s = std::min<uint64_t>(static_cast<uint64_t>(start.asInt()), n);
  const size_t e = std::min<uint64_t>(static_cast<uint64_t>(end.asInt()), n);
  const size_t ln = ownedLength(own);
  if (ln + (e - s) > static_cast<size_t>(kCollectionLimit) || (e - s == 1 && ln == 0)) return false;
  const int64_t* data = ints->items().data();
  if (e - s == 1) pushTyped<int64_t>(own, data[s]);
  else if (e > s) appendRangeTyped<int64_t>(own, std::span<const int64_t>(data + s, e - s));
  r[concat.A] = std::move(r[concat.B]);
  return true;
}

namespace {

bool replace(OpContext& cx, const Instruction& in, Value* r) {
  auto view = value::collectionFromRegister(r[in.B]);
  const Value& c = r[in.C];
  if (!view || !validIndex(*view, c)) return cx.fail("Vector index is out of range");
  size_t i = static_cast<size_t>(c.asInt());
  Value v = r[in.Imm & 0xFF];
  if (in.A == in.B || cx.deadSource) {
    if (Object* own = ownedVector(cx, r[in.B]))
      if (replaceInPlace(own, i, v)) return takeOverSource(in, r);
  }
  bool layered = view->replacement || view->storage == VectorStorage::Generic || view->storage == VectorStorage::String;
  if (layered && !view->borrowed && !view->transient) {
    if (Ref<value::VectorReplacement> next = value::newVectorReplacement(i, v, *view)) {
      r[in.A] = Value::object(std::move(next));
      return true;
    }
  }
  VectorBuilder builder(view->len(), builderStorage(view->storage));
  builder.appendCollection(*view);
  builder.replace(i, v);
  r[in.A] = builder.registerValue();
  return true;
}

}  // namespace

bool execCollection(OpContext& cx, const Instruction& in, Value* r) {
  switch (in.Op) {
    case Opcode::MAKE_VECTOR: return makeVector(cx, in, r);
    case Opcode::LENGTH:
    case Opcode::EMPTY:
    case Opcode::DYNAMIC_LENGTH:
    case Opcode::DYNAMIC_EMPTY: {
      int64_t n;
      if (!lengthOf(r[in.B], n)) return cx.fail(std::string(String(in.Op)) + " expects a String, Vector, or Dict");
      bool length = in.Op == Opcode::LENGTH || in.Op == Opcode::DYNAMIC_LENGTH;
      r[in.A] = length ? Value::integer(n) : Value::boolean(n == 0);
      return true;
    }
    case Opcode::VECTOR_FIRST: {
      auto view = value::collectionFromRegister(r[in.B]);
      if (!view || view->len() == 0) return cx.fail("first expects a non-empty Vector");
      Value e = view->at(0);
      r[in.A] = std::move(e);
      return true;
    }
    case Opcode::VECTOR_REST: {
      auto view = value::collectionFromRegister(r[in.B]);
      if (!view) return cx.fail("rest expects one Vector");
      size_t n = view->len();
      // Only an empty input gives the shared generic vector; the rest of a
      // one-element vector keeps the input's storage kind.
      Value out = n == 0 ? emptyGenericVector() : value::ownedCollectionRegister(view->copyRange(1, n));
      r[in.A] = std::move(out);
      return true;
    }
    case Opcode::VECTOR_APPEND: return append(cx, in, r);
    case Opcode::VECTOR_GET: {
      if (r[in.B].is(ObjectKind::List)) {
        const std::vector<Value>& items = r[in.B].as<value::List>()->items;
        const Value& c = r[in.C];
        if (!c.isInt() || c.asInt() < 0 || static_cast<uint64_t>(c.asInt()) >= items.size())
          return cx.fail("Vector index is out of range");
        Value e = value::valueRegister(items[static_cast<size_t>(c.asInt())]);  // A may be B
        r[in.A] = std::move(e);
        return true;
      }
      auto view = value::collectionFromRegister(r[in.B]);
      if (!view || !validIndex(*view, r[in.C])) return cx.fail("Vector index is out of range");
      Value e = view->at(static_cast<size_t>(r[in.C].asInt()));
      r[in.A] = std::move(e);
      return true;
    }
    case Opcode::MAKE_DICT: return makeDict(cx, in, r);
    case Opcode::COLLECTION_GET:
    case Opcode::DYNAMIC_GET: return collectionGet(cx, in, r);
    case Opcode::DICT_ASSOC: return dictAssoc(cx, in, r);
    case Opcode::RANGE: return range(cx, in, r);
    case Opcode::SLICE:
    case Opcode::DYNAMIC_SLICE: return slice(cx, in, r);
    case Opcode::VECTOR_CONCAT: return concat(cx, in, r);
    case Opcode::DICT_MERGE: return dictMerge(cx, in, r);
    case Opcode::VECTOR_REPLACE: return replace(cx, in, r);
    default: break;
  }
  // Never an update for an opcode this file does not know: a prepared form
  // reaching here under its own opcode is a fault of the loop, and must not
  // write into a vector.
  return cx.fail(std::string(String(in.Op)) + " is not a collection instruction");
}

}  // namespace tavrine::bytecode::vm
