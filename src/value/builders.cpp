/*
 * Collects the elements of a new vector in one of five arrays, picked by storage_, and moves the
 * finished array out as a register value. An undecided builder settles its storage by the first
 * element; a typed one keeps it until an element does not fit, when promote turns everything into
 * a generic list. The element count is written_, not the array's size, because movedVectorBuilder
 * can start a builder on an array still full of old elements. registerValue cuts off what is left
 * of those and gives the array away, so it must be the last call.
 */
#include "value/builders.h"

#include "support/huge_page_heap.h"
#include "value/limits.h"
#include "value/plain.h"
#include "value/registers.h"

namespace tavrine::value {

namespace {

// A range test: it relies on the enum keeping the storages that have an array here between Generic
// and String.
bool isTypedStorage(VectorStorage s) { return s >= VectorStorage::Generic && s <= VectorStorage::String; }

// Writes at the next position: over the front of a taken-over array, or
// at the end.
template <class T>
void put(std::vector<T>& list, size_t& written, T x) {
  // With three old elements and written at 1, the next two calls overwrite indexes 1 and 2, and
  // the one after that grows the list.
  if (written < list.size()) {
    list[written] = std::move(x);
  } else {
    list.push_back(std::move(x));
  }
  ++written;
}

template <class T>
void appendAll(std::vector<T>& list, size_t& written, std::span<const T> items) {
  // The bulk insert is right only when no old elements remain past written. Otherwise, with five
  // in the list, written at 3 and four items, two overwrite indexes 3 and 4, two are pushed, and
  // written ends at 7.
  if (written == list.size()) {
    list.insert(list.end(), items.begin(), items.end());
    written = list.size();
    return;
  }
  for (const T& x : items) put(list, written, x);
}

}  // namespace

VectorBuilder::VectorBuilder(size_t capacity, VectorStorage storage) : storage_(storage), capacity_(capacity) {
  if (capacity >= kLargeVector) support::largeHeapAhead();
  // Undecided storage reserves nothing yet; capacity_ keeps the figure for decide or promote.
  switch (storage) {
    case VectorStorage::Generic: values_.reserve(capacity); break;
    case VectorStorage::Int: integers_.reserve(capacity); break;
    case VectorStorage::Float: floats_.reserve(capacity); break;
    case VectorStorage::Bool: booleans_.reserve(capacity); break;
    case VectorStorage::String: strings_.reserve(capacity); break;
    default: break;
  }
}

size_t VectorBuilder::size() const { return written_; }

void VectorBuilder::decide(VectorStorage storage) {
  storage_ = storage;
  switch (storage) {
    case VectorStorage::Int: integers_.reserve(capacity_); break;
    case VectorStorage::Float: floats_.reserve(capacity_); break;
    case VectorStorage::Bool: booleans_.reserve(capacity_); break;
    default: break;
  }
}

// Numbers are not converted to fit: after 1 and 2 the storage is Int, and a 2.5 promotes the
// builder to the generic list 1, 2, 2.5. A first element that is no Int, Float or Bool leaves the
// storage undecided and so goes to promote as well; String storage is not chosen here, it has to
// be asked for.
void VectorBuilder::append(const Value& value) {
  switch (storage_) {
    case VectorStorage::Generic:
      put(values_, written_, materialize(value));
      return;
    case VectorStorage::Undecided:
      if (value.isInt()) decide(VectorStorage::Int);
      else if (value.isFloat()) decide(VectorStorage::Float);
      else if (value.isBool()) decide(VectorStorage::Bool);
      break;
    default:
      break;
  }
  if (storage_ == VectorStorage::Int && value.isInt()) return put(integers_, written_, value.asInt());
  if (storage_ == VectorStorage::Float && value.isFloat()) return put(floats_, written_, value.asFloat());
  if (storage_ == VectorStorage::Bool && value.isBool())
    return put(booleans_, written_, static_cast<uint8_t>(value.asBool()));
  if (storage_ == VectorStorage::String && value.is(ObjectKind::String)) {
    // The stored copy has payload 0, whatever payload the register carried.
    Value s = value;
    s.setPayload(0);
    return put(strings_, written_, std::move(s));
  }
  promote();
  put(values_, written_, materialize(value));
}

void VectorBuilder::appendCollection(const CollectionValues& view) {
  // A replacement view is labelled Generic but its values span is empty, so it has to take the
  // loop below. An undecided builder takes the loop too, and decides on the first element.
  if (!view.replacement && view.storage == storage_ && isTypedStorage(storage_)) {
    switch (storage_) {
      case VectorStorage::Generic: appendAll(values_, written_, view.values); return;
      case VectorStorage::Int: appendAll(integers_, written_, view.integers); return;
      case VectorStorage::Float: appendAll(floats_, written_, view.floats); return;
      case VectorStorage::Bool: appendAll(booleans_, written_, view.booleans); return;
      case VectorStorage::String: appendAll(strings_, written_, view.strings); return;
      default: break;
    }
  }
  size_t n = view.len();
  for (size_t i = 0; i < n; ++i) append(view.at(i));
}

// `index` must be below size(). The count stays the same, but a value that does not fit promotes
// the whole builder.
void VectorBuilder::replace(size_t index, const Value& value) {
  if (storage_ == VectorStorage::Int && value.isInt()) {
    integers_[index] = value.asInt();
  } else if (storage_ == VectorStorage::Float && value.isFloat()) {
    floats_[index] = value.asFloat();
  } else if (storage_ == VectorStorage::Bool && value.isBool()) {
    booleans_[index] = value.asBool();
  } else if (storage_ == VectorStorage::String && value.is(ObjectKind::String)) {
    Value s = value;
    s.setPayload(0);
    strings_[index] = std::move(s);
  } else {
    promote();
    values_[index] = materialize(value);
  }
}

void VectorBuilder::promote() {
  if (storage_ == VectorStorage::Generic) return;
  // The typed list is left as it is: a taken-over array may still be read
  // by the operation that is filling this builder.
  std::vector<Value> values;
  // More elements may have been appended than the capacity foretold, hence the larger of the two.
  values.reserve(std::max(capacity_, written_));
  // Copies just the first written_ elements; old ones behind them in a taken-over array are not
  // part of the result.
  switch (storage_) {
    case VectorStorage::Int:
      for (size_t i = 0; i < written_; ++i) values.push_back(Value::integer(integers_[i]));
      break;
    case VectorStorage::Float:
      for (size_t i = 0; i < written_; ++i) values.push_back(Value::floating(floats_[i]));
      break;
    case VectorStorage::Bool:
      for (size_t i = 0; i < written_; ++i) values.push_back(Value::boolean(booleans_[i] != 0));
      break;
    case VectorStorage::String:
      for (size_t i = 0; i < written_; ++i) values.push_back(strings_[i]);
      break;
    default:
      break;
  }
  values_ = std::move(values);
  storage_ = VectorStorage::Generic;
  transient_ = false;
}

Value VectorBuilder::registerValue() {
  switch (storage_) {
    case VectorStorage::Generic:
      // Drops the old elements not overwritten: ten taken over and four written leaves four. For a
      // builder that started empty the size already matches.
      values_.resize(written_);
      return Value::object(make<List>(std::move(values_)), kOwnedListPayload);
    case VectorStorage::Int:
      integers_.resize(written_);
      return makeIntVector(std::move(integers_),
                           transient_ ? ObjectKind::TransientIntVector : ObjectKind::IntVector);
    case VectorStorage::Float:
      floats_.resize(written_);
      return makeFloatVector(std::move(floats_));
    case VectorStorage::Bool:
      booleans_.resize(written_);
      return makeBoolVector(std::move(booleans_));
    case VectorStorage::String:
      strings_.resize(written_);
      return makeStringVector(std::move(strings_));
    default:
      // Still undecided means that nothing was appended, so the result is an empty generic list.
      return Value::object(make<List>(), kOwnedListPayload);
  }
}

std::optional<VectorBuilder> movedVectorBuilder(VectorStorage storage, const CollectionValues& view, Value&& source) {
  // A refusal, here or further down, leaves `source` untouched, so the caller can still build by
  // copying.
  if (view.borrowed || view.replacement || view.storage != storage || !isTypedStorage(storage)) return std::nullopt;
  Object* o = source.object();
  // The storage may be rewritten only when nothing else can see it: the
  // caller gave up the one reference, and the vector is no sub-range of
  // another one (a sub-range's owner is still live elsewhere).
  if (!o || o != view.source || !o->uniquelyOwned()) return std::nullopt;
  VectorBuilder b;
  b.storage_ = storage;
  b.capacity_ = view.len();
  switch (storage) {
    case VectorStorage::Generic:
      // Moving a vector hands over its buffer without moving the elements, so the view's span
      // still points at them. The caller can go on reading the view while it overwrites from the
      // front, provided that no write gets ahead of the reading.
      b.values_ = std::move(source.as<List>()->items);
      break;
    case VectorStorage::Int: {
      auto* v = source.as<IntVector>();
      // A sub-range made by copyRange reads another vector's array and has none of its own to
      // give.
      if (!v->ownsStorage()) return std::nullopt;
      b.integers_ = std::move(v->storage());
      // Carried over so that registerValue gives back the same kind of vector.
      b.transient_ = view.transient;
      break;
    }
    case VectorStorage::Float: {
      auto* v = source.as<FloatVector>();
      if (!v->ownsStorage()) return std::nullopt;
      b.floats_ = std::move(v->storage());
      break;
    }
    case VectorStorage::Bool: {
      auto* v = source.as<BoolVector>();
      if (!v->ownsStorage()) return std::nullopt;
      b.booleans_ = std::move(v->storage());
      break;
    }
    case VectorStorage::String: {
      auto* v = source.as<StringVector>();
      if (!v->ownsStorage()) return std::nullopt;
      b.strings_ = std::move(v->storage());
      break;
    }
    default:
      return std::nullopt;
  }
  source = Value();  // the emptied vector object goes; its array lives on in the builder
  return b;
}

}  // namespace tavrine::value
