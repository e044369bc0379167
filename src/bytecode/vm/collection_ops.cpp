#include <algorithm>

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/machine_values.h"
#include "bytecode/vm/run.h"
#include "bytecode/vm/value_ops.h"
#include "support/utf8.h"
#include "value/foreign.h"

namespace tavrine::bytecode::vm {

Value sliceText(std::string_view text, int64_t lo, int64_t hi);
bool checkedSliceBounds(OpContext& cx, const Value& start, const Value& end, int64_t& lo, int64_t& hi);

const value::List* vectorOf(const Value& v, Value& holder) {
  if (const value::List* l = value::asList(v)) return l;
  if (!v.isObject()) return nullptr;
  switch (v.object()->kind()) {
    case ObjectKind::LazyJson: {
      const auto* j = static_cast<const value::LazyJson*>(v.object());
      if (!j->isArray()) return nullptr;
      holder = j->materialize();
      return value::asList(holder);
    }
    case ObjectKind::SourceTokenList:
      holder = static_cast<const value::SourceTokenValue*>(v.object())->materialize();
      return value::asList(holder);
    case ObjectKind::RayFrame:
      holder = static_cast<const value::RayFrameValue*>(v.object())->flatList();
      return value::asList(holder);
    default: return nullptr;
  }
}

const value::Map* dictOf(const Value& v, Value& holder) {
  if (const value::Map* m = value::asMap(v)) return m;
  if (v.is(ObjectKind::LazyJson) && static_cast<const value::LazyJson*>(v.object())->isObject()) {
    holder = static_cast<const value::LazyJson*>(v.object())->materialize();
    return value::asMap(holder);
  }
  if (v.is(ObjectKind::SourceToken)) {
    holder = static_cast<const value::SourceTokenValue*>(v.object())->materialize();
    return value::asMap(holder);
  }
  return nullptr;
}

namespace {

// The register's own list when nothing else can see it, so that an update
// into the same register may change it in place.
value::List* ownedList(Value& reg) {
  if (!fastPathsEnabled()) return nullptr;
  if (reg.is(ObjectKind::List) && reg.object()->uniquelyOwned()) return reg.as<value::List>();
  return nullptr;
}
value::Map* ownedMap(Value& reg) {
  if (!fastPathsEnabled()) return nullptr;
  if (reg.is(ObjectKind::Map) && reg.object()->uniquelyOwned()) return reg.as<value::Map>();
  return nullptr;
}

bool lengthOf(const Value& v, int64_t& n) {
  if (const value::Map* m = value::asMap(v)) {
    n = static_cast<int64_t>(m->entries.size());
    return true;
  }
  if (const value::List* l = value::asList(v)) {
    n = static_cast<int64_t>(l->items.size());
    return true;
  }
  if (v.is(ObjectKind::LazyJson)) {
    n = static_cast<int64_t>(static_cast<const value::LazyJson*>(v.object())->length());
    return true;
  }
  std::string_view t;
  if (textOf(v, t)) {
    n = static_cast<int64_t>(utf8::countRunes(t));
    return true;
  }
  Value holder;
  if (const value::List* l = vectorOf(v, holder)) {
    n = static_cast<int64_t>(l->items.size());
    return true;
  }
  if (const value::Map* m = dictOf(v, holder)) {
    n = static_cast<int64_t>(m->entries.size());
    return true;
  }
  return false;
}

bool collectionGet(OpContext& cx, const Instruction& in, Value* r) {
  const Value& b = r[in.B];
  const Value& c = r[in.C];
  if (const value::Map* m = value::asMap(b)) {
    std::string_view key;
    if (!textOf(c, key)) return cx.fail("Dict keys are String values");
    const Value* e = m->find(key);
    r[in.A] = e ? *e : Value();
    return true;
  }
  if (const value::List* l = value::asList(b)) {
    if (!c.isInt() || c.asInt() < 0 || static_cast<uint64_t>(c.asInt()) >= l->items.size())
      return cx.fail("Vector index is out of range");
    r[in.A] = Value(l->items[c.asInt()]);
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
  Value holder;
  if (const value::List* l = vectorOf(b, holder)) {
    if (!c.isInt() || c.asInt() < 0 || static_cast<uint64_t>(c.asInt()) >= l->items.size())
      return cx.fail("Vector index is out of range");
    r[in.A] = Value(l->items[c.asInt()]);
    return true;
  }
  if (const value::Map* m = dictOf(b, holder)) {
    std::string_view key;
    if (!textOf(c, key)) return cx.fail("Dict keys are String values");
    const Value* e = m->find(key);
    r[in.A] = e ? *e : Value();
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

bool makeDict(OpContext& cx, const Instruction& in, Value* r) {
  value::Map::Entries entries;
  for (int32_t k = 0; k < in.Imm; ++k) {
    const value::String* key = stringOf(r[static_cast<uint8_t>(in.B + 2 * k)]);
    if (!key) return cx.fail("Dict keys are String values");
    auto [it, added] = entries.emplace(std::string(key->text()), r[static_cast<uint8_t>(in.B + 2 * k + 1)]);
    if (!added) return cx.fail("Dict keys must be unique");
  }
  r[in.A] = value::makeMap(std::move(entries));
  ++cx.dictionariesMade;
  return true;
}

bool dictAssoc(OpContext& cx, const Instruction& in, Value* r) {
  Value holder;
  const value::Map* m = dictOf(r[in.B], holder);
  if (!m) return cx.fail("assoc expects a Dict, key, and value");
  std::string_view key;
  if (!textOf(r[in.C], key)) return cx.fail("assoc expects a String key");
  Value v = r[in.Imm & 0xFF];
  if (in.A == in.B) {
    if (value::Map* own = ownedMap(r[in.A])) {
      own->entries.insert_or_assign(std::string(key), std::move(v));
      return true;
    }
  }
  auto next = value::make<value::Map>(m->entries);
  next->entries.insert_or_assign(std::string(key), std::move(v));
  r[in.A] = Value::object(std::move(next));
  ++cx.dictionariesMade;
  return true;
}

bool dictMerge(OpContext& cx, const Instruction& in, Value* r) {
  Value hb, hc;
  const value::Map* base = dictOf(r[in.B], hb);
  const value::Map* patch = dictOf(r[in.C], hc);
  if (!base || !patch) return cx.fail("dict.merge expects two Dict values");
  // A register that holds the only reference to its dictionary may be
  // updated in place: nothing else can observe the change.
  if (in.A == in.B && base != patch) {
    if (value::Map* own = ownedMap(r[in.A])) {
      for (const auto& [k, v] : patch->entries) own->entries.insert_or_assign(k, v);
      return true;
    }
  }
  if (in.A == in.C && base != patch) {
    if (value::Map* own = ownedMap(r[in.A])) {
      for (const auto& [k, v] : base->entries) own->entries.emplace(k, v);
      return true;
    }
  }
  auto next = value::make<value::Map>(base->entries);
  for (const auto& [k, v] : patch->entries) next->entries.insert_or_assign(k, v);
  r[in.A] = Value::object(std::move(next));
  ++cx.dictionariesMade;
  return true;
}

bool slice(OpContext& cx, const Instruction& in, Value* r) {
  int64_t lo, hi;
  if (!checkedSliceBounds(cx, r[in.C], r[in.Imm & 0xFF], lo, hi)) return false;
  Value holder;
  if (const value::List* l = vectorOf(r[in.B], holder)) {
    size_t n = l->items.size();
    size_t s = std::min<uint64_t>(static_cast<uint64_t>(lo), n);
    size_t e = std::min<uint64_t>(static_cast<uint64_t>(hi), n);
    r[in.A] = value::makeList(std::vector<Value>(l->items.begin() + s, l->items.begin() + e));
    return true;
  }
  std::string_view t;
  if (textOf(r[in.B], t)) {
    r[in.A] = sliceText(t, lo, hi);
    return true;
  }
  return cx.fail("slice expects a String or Vector");
}

}  // namespace

bool execCollection(OpContext& cx, const Instruction& in, Value* r) {
  switch (in.Op) {
    case Opcode::MAKE_VECTOR: {
      std::vector<Value> items;
      items.reserve(in.Imm);
      for (int32_t k = 0; k < in.Imm; ++k) items.push_back(r[static_cast<uint8_t>(in.B + k)]);
      r[in.A] = value::makeList(std::move(items));
      return true;
    }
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
      Value holder;
      const value::List* l = vectorOf(r[in.B], holder);
      if (!l || l->items.empty()) return cx.fail("first expects a non-empty Vector");
      r[in.A] = Value(l->items[0]);
      return true;
    }
    case Opcode::VECTOR_REST: {
      Value holder;
      const value::List* l = vectorOf(r[in.B], holder);
      if (!l) return cx.fail("rest expects one Vector");
      if (l->items.size() <= 1) {
        r[in.A] = value::makeList({});
        return true;
      }
      r[in.A] = value::makeList(std::vector<Value>(l->items.begin() + 1, l->items.end()));
      return true;
    }
    case Opcode::VECTOR_APPEND: {
      Value holder;
      const value::List* l = vectorOf(r[in.B], holder);
      if (!l) return cx.fail("append expects a Vector and a value");
      Value v = r[in.C];
      if (in.A == in.B) {
        if (value::List* own = ownedList(r[in.A])) {
          own->items.push_back(std::move(v));
          return true;
        }
      }
      std::vector<Value> items;
      items.reserve(l->items.size() + 1);
      items = l->items;
      items.push_back(std::move(v));
      r[in.A] = value::makeList(std::move(items));
      return true;
    }
    case Opcode::VECTOR_GET: {
      Value holder;
      const value::List* l = vectorOf(r[in.B], holder);
      const Value& c = r[in.C];
      if (!l || !c.isInt() || c.asInt() < 0 || static_cast<uint64_t>(c.asInt()) >= l->items.size())
        return cx.fail("Vector index is out of range");
      r[in.A] = Value(l->items[c.asInt()]);
      return true;
    }
    case Opcode::MAKE_DICT: return makeDict(cx, in, r);
    case Opcode::COLLECTION_GET:
    case Opcode::DYNAMIC_GET: return collectionGet(cx, in, r);
    case Opcode::DICT_ASSOC: return dictAssoc(cx, in, r);
    case Opcode::RANGE: {
      const Value& b = r[in.B];
      const Value& c = r[in.C];
      if (!b.isInt() || !c.isInt()) return cx.fail("range expects start and end Int values");
      int64_t start = b.asInt(), end = c.asInt();
      uint64_t count = end >= start ? static_cast<uint64_t>(end) - static_cast<uint64_t>(start)
                                    : static_cast<uint64_t>(start) - static_cast<uint64_t>(end);
      if (count > kCollectionLimit) return cx.fail("range result exceeds VM collection limit");
      std::vector<Value> items;
      items.reserve(count);
      int64_t step = end >= start ? 1 : -1;
      for (uint64_t i = 0; i < count; ++i) items.push_back(Value::integer(start + step * static_cast<int64_t>(i)));
      r[in.A] = value::makeList(std::move(items));
      return true;
    }
    case Opcode::SLICE:
    case Opcode::DYNAMIC_SLICE: return slice(cx, in, r);
    case Opcode::VECTOR_CONCAT: {
      Value hb, hc;
      const value::List* a = vectorOf(r[in.B], hb);
      const value::List* b = vectorOf(r[in.C], hc);
      if (!a || !b) return cx.fail("vector.concat expects two Vectors");
      if (in.A == in.B && a != b) {
        if (value::List* own = ownedList(r[in.A])) {
          own->items.insert(own->items.end(), b->items.begin(), b->items.end());
          return true;
        }
      }
      std::vector<Value> items;
      items.reserve(a->items.size() + b->items.size());
      items.insert(items.end(), a->items.begin(), a->items.end());
      items.insert(items.end(), b->items.begin(), b->items.end());
      r[in.A] = value::makeList(std::move(items));
      return true;
    }
    case Opcode::DICT_MERGE: return dictMerge(cx, in, r);
    default: {  // VECTOR_REPLACE
      Value holder;
      const value::List* l = vectorOf(r[in.B], holder);
      const Value& c = r[in.C];
      if (!l || !c.isInt() || c.asInt() < 0 || static_cast<uint64_t>(c.asInt()) >= l->items.size())
        return cx.fail("Vector index is out of range");
      Value v = r[in.Imm & 0xFF];
      if (in.A == in.B) {
        if (value::List* own = ownedList(r[in.A])) {
          own->items[c.asInt()] = std::move(v);
          return true;
        }
      }
      std::vector<Value> items = l->items;
      items[c.asInt()] = std::move(v);
      r[in.A] = value::makeList(std::move(items));
      return true;
    }
  }
}

}  // namespace tavrine::bytecode::vm
