/*
 * Gives host code typed access to register values: it takes variants, records, dictionaries and
 * keyed sequences apart into plain or public forms, and compares values. Accessors check the kind
 * first and return an empty result or false on a mismatch. Conversions into a caller's map reuse
 * that map when possible, and a PublicValueCache can spare repeated conversion of the same
 * aggregate. Equality tries cheap answers, from scalars and shared storage, before it materialises
 * both sides.
 */
#include "value/host_access.h"

#include "value/collection.h"
#include "value/kind_names.h"
#include "value/numbers.h"
#include "value/public_values.h"
#include "value/registers.h"
#include "value/replacement.h"
#include "value/strings.h"
#include "value/vectors.h"

namespace tavrine::value {

namespace {

void emptyOrMake(Ref<Map>& map) {
  // A map is emptied in place only when nobody else holds it; clearing a shared one would change
  // it under its other holders. The caller's reference then points to a new map instead.
  if (map && map->uniquelyOwned()) {
    map->entries.clear();
  } else {
    map = make<Map>();
  }
}

bool recordValueInto(const Value& value, Ref<Map>& map, bool publicForm) {
  const Record* r = asRecord(value);
  // Returns before the map is touched, so on a mismatch the caller keeps its old contents.
  if (!r) return false;
  emptyOrMake(map);
  r->each([&](std::string_view k, const Value& v) {
    map->entries.insert_or_assign(std::string(k), publicForm ? publicRegisterValue(v) : materialize(v));
  });
  return true;
}

bool dictValueInto(const Value& value, Ref<Map>& map, bool publicForm, PublicValueCache* cache) {
  const DictValue* d = asDict(value);
  if (!d) return false;
  emptyOrMake(map);
  d->eachInAnyOrder([&](std::string_view k, const Value& v) {
    Value converted = cache ? cache->materialize(v, publicForm) : publicForm ? publicRegisterValue(v) : materialize(v);
    // The walk may meet a key more than once when layers replace it, so the entry is assigned
    // again rather than only inserted. A cache, when given, takes over the conversion in either
    // form.
    map->entries.insert_or_assign(std::string(k), std::move(converted));
  });
  return true;
}

}  // namespace

std::optional<CaseAndPayload> ResultValue(const Value& value) {
  const Variant* v = asVariant(value);
  // All conditions are needed: an "Ok" without a payload, or a case of another type, gives
  // nothing.
  if (!v || v->typeName != "Result" || !v->hasPayload || (v->caseName != "Ok" && v->caseName != "Error"))
    return std::nullopt;
  return CaseAndPayload{v->caseName, materialize(v->payload)};
}

std::optional<VariantParts> VariantValue(const Value& value) {
  const Variant* v = asVariant(value);
  if (!v) return std::nullopt;
  // hasPayload tells a payload that is Nil from no payload at all, as both leave the payload value
  // Nil.
  VariantParts p{v->typeName, v->caseName, Value(), v->hasPayload};
  if (v->hasPayload) p.payload = materialize(v->payload);
  return p;
}

std::optional<std::string_view> RecordType(const Value& value) {
  const Record* r = asRecord(value);
  if (!r) return std::nullopt;
  return std::string_view(r->typeName());
}

std::optional<RecordParts> RecordValue(const Value& value) {
  Ref<Map> map;
  // The map starts null, so a fresh one is made and belongs to the result alone.
  if (!recordValueInto(value, map, false)) return std::nullopt;
  return RecordParts{asRecord(value)->typeName(), std::move(map)};
}

bool RecordValueInto(const Value& value, Ref<Map>& map) { return recordValueInto(value, map, false); }
bool PublicRecordValueInto(const Value& value, Ref<Map>& map) { return recordValueInto(value, map, true); }

bool DictValueInto(const Value& value, Ref<Map>& map) { return dictValueInto(value, map, false, nullptr); }

bool PublicDictValueInto(const Value& value, Ref<Map>& map, std::span<PublicValueCache*> caches) {
  // Only the first cache of the span is used; an empty span converts without one.
  return dictValueInto(value, map, true, caches.empty() ? nullptr : caches[0]);
}

Value PublicValueCache::materialize(const Value& reg, bool publicForm) {
  if (publicForm)
    if (auto hit = aggregate(reg)) return std::move(*hit);
  // Integers outside 0 to 255 share a one-entry box. Converting 300 twice fills it once and
  // returns it the second time; 7 skips it and leaves it as it was.
  if (reg.isInt() && (reg.asInt() < 0 || reg.asInt() > 255)) {
    if (integerBox_.isNil() || integer_ != reg.asInt()) {
      integer_ = reg.asInt();
      integerBox_ = reg;
    }
    return integerBox_;
  }
  return publicForm ? publicRegisterValue(reg) : ::tavrine::value::materialize(reg);
}

std::optional<Value> PublicValueCache::aggregate(const Value& reg) {
  const List* list = isOwnedList(reg) ? reg.as<List>() : nullptr;
  bool replacement = reg.is(ObjectKind::VectorReplacement);
  // Empty lists are left out, as their storage address would not identify them. Scalars and other
  // kinds also give nothing, and the caller converts them itself.
  if ((!list || list->items.empty()) && !replacement) return std::nullopt;
  for (const Entry& e : aggregates_) {
    // A list is recognised by storage address and length. The entry holds a reference to the
    // source list, so that address cannot be freed and taken by another list while the entry
    // lives.
    if (list && e.genericSource && e.genericFirst == list->items.data() && e.genericLength == list->items.size())
      return e.publicValue;
    if (replacement && e.replacement.get() == reg.object()) return e.publicValue;
  }
  // The four entries are replaced in turn, so a fifth conversion overwrites the first. Clearing
  // the entry drops the old source, so list fields never remain beside a replacement.
  Entry& slot = aggregates_[nextAggregate_ % 4];
  slot = Entry();
  slot.publicValue = publicRegisterValue(reg);
  if (list) {
    slot.genericSource = reg.ref<Object>();
    slot.genericFirst = list->items.data();
    slot.genericLength = list->items.size();
  } else {
    slot.replacement = reg.ref<Object>();
  }
  ++nextAggregate_;
  return slot.publicValue;
}

Value NewRecordValue(std::string typeName, const Map::Entries& fields) {
  auto r = make<Record>(std::move(typeName), fields.size());
  for (const auto& [k, v] : fields) r->put(k, persistentRegister(valueRegister(v)));
  return Value::object(std::move(r));
}

DictInspection InspectDict(const Value& value) {
  const DictValue* d = asDict(value);
  if (!d) return {};
  const Value* tag = d->get("$tavrine");
  // The first flag says that the value is a dictionary, the second that its "$tavrine" entry is a
  // String reading exactly "command".
  return {true, tag && tag->is(ObjectKind::String) && tag->as<String>()->text() == "command"};
}

size_t KeyedSequenceReader::Count() const {
  if (compact_) return compact_->count;
  const List* l = asList(plain_);
  return l ? l->items.size() : 0;
}

std::optional<KeyedSequenceReader::Item> KeyedSequenceReader::ItemAt(size_t index) const {
  // The index is not checked here: it must be below Count(). An item that is not a keyed view
  // gives nothing.
  Value item = compact_ ? compact_->at(index) : asList(plain_)->items[index];
  return KeyedViewValue(item);
}

std::optional<KeyedSequenceReader> InspectKeyedSequence(const Value& value) {
  const auto* seq = asCompact<KeyedSequence>(value, CompactKind::KeyedSequence);
  if (!seq) return std::nullopt;
  // An assembly vector is kept by reference and read in place. Other items are first turned into
  // host form, and only a List is accepted, which ItemAt() relies on.
  if (seq->items.is(ObjectKind::ViewAssemblyVector))
    return KeyedSequenceReader(seq->items.ref<ViewAssemblyVector>(), Value());
  Value host = hostRegisterValue(seq->items);
  if (!host.is(ObjectKind::List)) return std::nullopt;
  return KeyedSequenceReader(nullptr, std::move(host));
}

std::optional<KeyedSequenceReader::Item> KeyedViewValue(const Value& value) {
  const auto* kv = asCompact<KeyedView>(value, CompactKind::KeyedView);
  if (!kv) return std::nullopt;
  return KeyedSequenceReader::Item{materialize(kv->key), hostRegisterValue(kv->value)};
}

const TerminalValue* TerminalValueOf(const Value& v) { return asCompact<TerminalValue>(v, CompactKind::Terminal); }
const TerminalWorkspace* TerminalWorkspaceValue(const Value& v) {
  return asCompact<TerminalWorkspace>(v, CompactKind::Workspace);
}
const TerminalPane* TerminalPaneValue(const Value& v) { return asCompact<TerminalPane>(v, CompactKind::Pane); }
const TerminalSplit* TerminalSplitValue(const Value& v) { return asCompact<TerminalSplit>(v, CompactKind::Split); }

bool identicalAggregateRegisters(const Value& x, const Value& y) {
  if (!x.isObject() || !y.isObject()) return false;
  ObjectKind k = x.object()->kind();
  // Kinds must match before the casts below. False means only that identity was not shown: equal
  // contents in separate storage also give false, so callers go on to compare contents.
  if (k != y.object()->kind()) return false;
  switch (k) {
    case ObjectKind::Dict:
    case ObjectKind::VectorReplacement:
      return x.object() == y.object();
    case ObjectKind::List: {
      const auto& a = x.as<List>()->items;
      const auto& b = y.as<List>()->items;
      // The same start and the same length mean the same elements, even when two objects share the
      // storage.
      return a.size() == b.size() && a.data() == b.data();
    }
    case ObjectKind::IntVector:
    case ObjectKind::NonnegativeIntVector: {
      auto a = x.as<IntVector>()->items(), b = y.as<IntVector>()->items();
      return a.size() == b.size() && a.data() == b.data();
    }
    case ObjectKind::FloatVector: {
      auto a = x.as<FloatVector>()->items(), b = y.as<FloatVector>()->items();
      return a.size() == b.size() && a.data() == b.data();
    }
    case ObjectKind::BoolVector: {
      auto a = x.as<BoolVector>()->items(), b = y.as<BoolVector>()->items();
      return a.size() == b.size() && a.data() == b.data();
    }
    case ObjectKind::StringVector: {
      auto a = x.as<StringVector>()->items(), b = y.as<StringVector>()->items();
      return a.size() == b.size() && a.data() == b.data();
    }
    default:
      return false;
  }
}

bool ValuesEqual(const Value& a, const Value& b) { return runtimeValuesEqual(a, b); }

bool compactRegistersEqual(const Value& x, const Value& y) {
  // The order runs from cheap to costly: scalars, then shared storage, then a full comparison of
  // both plain forms.
  Decision d = primitiveRegistersEqual(x, y);
  if (d.decided) return d.equal;
  if (identicalAggregateRegisters(x, y)) return true;
  return ValuesEqual(materialize(x), materialize(y));
}

std::optional<bool> CompactModelsEqual(const Value& a, const Value& b) {
  if (const DictValue* da = asDict(a)) {
    const DictValue* db = asDict(b);
    // No value means undecided, not unequal: the two sides are of different kinds, or neither form
    // is handled here.
    if (!db) return std::nullopt;
    if (da == db) return true;
    // With equal lengths, finding each key of one side in the other is enough. {a, b} against {a,
    // c} passes this test and fails when b is looked up.
    if (da->len() != db->len()) return false;
    bool equal = true;
    da->eachInAnyOrder([&](std::string_view k, const Value& v) {
      // The walk cannot be stopped, so after a mismatch the remaining visits return at once.
      if (!equal || da->get(k) != &v) return;  // replaced by a later layer
      const Value* other = db->get(k);
      equal = other && compactRegistersEqual(v, *other);
    });
    return equal;
  }
  if (const Record* ra = asRecord(a)) {
    const Record* rb = asRecord(b);
    if (!rb) return std::nullopt;
    if (ra == rb) return true;
    if (ra->typeName() != rb->typeName() || ra->fieldCount() != rb->fieldCount()) return false;
    bool equal = true;
    ra->each([&](std::string_view k, const Value& v) {
      if (!equal) return;
      const Value* other = rb->get(k);
      equal = other && compactRegistersEqual(v, *other);
    });
    return equal;
  }
  return std::nullopt;
}

std::string ValueTypeIdentity(const Value& value) { return std::string(opaqueTypeName(value)); }

const Object* ImmutableValueIdentity(const Value& value) {
  // The address identifies the value only while something holds it; the returned pointer does not
  // keep it alive.
  if (value.is(ObjectKind::Dict) || value.is(ObjectKind::Record)) return value.object();
  return nullptr;
}

}  // namespace tavrine::value
