/*
 * Gives one way of reading the many objects that can stand for a list, with the slicing and
 * joining built on it. collectionFromRegister goes by the object's kind and fills a view: either a
 * span over items held in memory, or a pointer to an object that is asked for each element. The
 * other methods look at replacement first and at storage second. A view copies no items, so it
 * holds only while the object it was read from, or the one in keep, stays alive and unchanged.
 */
#include "value/collection.h"

#include "value/foreign.h"
#include "value/limits.h"
#include "value/plain.h"
#include "value/registers.h"
#include "value/replacement.h"
#include "value/vectors.h"

namespace tavrine::value {

namespace {

// Sets the one span that matches T and leaves the rest empty, so the caller must set the matching
// storage. A TypedVector of Value is a string vector here; generic items go in `values` instead.
template <class T>
void readTyped(CollectionValues& view, const TypedVector<T>& v) {
  view.source = &v;
  if constexpr (std::is_same_v<T, int64_t>) view.integers = v.items();
  if constexpr (std::is_same_v<T, double>) view.floats = v.items();
  if constexpr (std::is_same_v<T, uint8_t>) view.booleans = v.items();
  if constexpr (std::is_same_v<T, Value>) view.strings = v.items();
}

template <class T>
std::vector<T> copyOf(std::span<const T> items, size_t start, size_t end) {
  return std::vector<T>(items.begin() + start, items.begin() + end);
}

}  // namespace

std::optional<CollectionValues> collectionFromRegister(const Value& reg) {
  CollectionValues view;
  if (!reg.isObject()) return std::nullopt;
  const Object* o = reg.object();
  switch (o->kind()) {
    // No span is filled, so len and at must test replacement before they look at storage.
    case ObjectKind::VectorReplacement:
      view.replacement = static_cast<const VectorReplacement*>(o);
      view.storage = VectorStorage::Generic;
      view.source = o;
      return view;
    case ObjectKind::SourceTokenList:
      view.storage = VectorStorage::Tokens;
      view.lazy = o;
      view.borrowed = true;
      view.source = o;
      return view;
    case ObjectKind::IntVector:
      view.storage = VectorStorage::Int;
      readTyped(view, *static_cast<const IntVector*>(o));
      return view;
    case ObjectKind::TransientIntVector:
      view.storage = VectorStorage::Int;
      view.transient = true;
      // For this kind the mark travels in the register's payload, while NonnegativeIntVector says
      // it by its kind.
      view.nonnegative = reg.payload() != 0;
      readTyped(view, *static_cast<const IntVector*>(o));
      return view;
    case ObjectKind::NonnegativeIntVector:
      view.storage = VectorStorage::Int;
      view.nonnegative = true;
      readTyped(view, *static_cast<const IntVector*>(o));
      return view;
    case ObjectKind::FloatVector:
      view.storage = VectorStorage::Float;
      readTyped(view, *static_cast<const FloatVector*>(o));
      return view;
    case ObjectKind::BoolVector:
      view.storage = VectorStorage::Bool;
      readTyped(view, *static_cast<const BoolVector*>(o));
      return view;
    case ObjectKind::StringVector:
      view.storage = VectorStorage::String;
      readTyped(view, *static_cast<const StringVector*>(o));
      return view;
    case ObjectKind::RayFrame:
      // The list goes into keep so that it lives as long as the span taken from it.
      view.keep = static_cast<const RayFrameValue*>(o)->flatList();
      if (!view.keep.is(ObjectKind::List)) return std::nullopt;
      view.storage = VectorStorage::Generic;
      view.values = view.keep.as<List>()->items;
      view.borrowed = true;
      view.source = view.keep.object();
      return view;
    case ObjectKind::List:
      view.storage = VectorStorage::Generic;
      view.values = static_cast<const List*>(o)->items;
      // Only the owned payload lets movedVectorBuilder take the items; a list with any other
      // payload is read as borrowed.
      view.borrowed = reg.payload() != kOwnedListPayload;
      view.source = o;
      return view;
    case ObjectKind::LazyJson: {
      const auto* lazy = static_cast<const LazyJson*>(o);
      if (!lazy->isArray()) return std::nullopt;
      std::span<const int64_t> packed;
      view.source = o;
      view.borrowed = true;
      // An array that can give packed integers is read like an Int vector, though its source is
      // still the JSON object, which copyRange has to tell apart.
      if (lazy->packedIntegers(packed)) {
        view.storage = VectorStorage::Int;
        view.integers = packed;
      } else {
        view.storage = VectorStorage::LazyJson;
        view.lazy = o;
      }
      return view;
    }
    case ObjectKind::ViewAssemblyVector:
    case ObjectKind::Dict:
    case ObjectKind::CapturedFunction:
    case ObjectKind::SourceTokenString:
    case ObjectKind::SourceToken: {
      // These kinds count as collections only if their plain form is a List; a Dict that stays
      // something else gives nothing.
      Value plain = materialize(reg);
      if (!plain.is(ObjectKind::List)) return std::nullopt;
      // Stored before the span is taken, since the span must point into a list that the view
      // itself keeps alive.
      view.keep = std::move(plain);
      view.storage = VectorStorage::Generic;
      view.values = view.keep.as<List>()->items;
      view.borrowed = true;
      view.source = view.keep.object();
      return view;
    }
    default:
      return std::nullopt;
  }
}

size_t CollectionValues::len() const {
  // Comes first because the Generic label would otherwise lead to the empty values span and a
  // length of 0.
  if (replacement) return replacement->len();
  switch (storage) {
    case VectorStorage::Int: return integers.size();
    case VectorStorage::Float: return floats.size();
    case VectorStorage::Bool: return booleans.size();
    case VectorStorage::String: return strings.size();
    case VectorStorage::LazyJson: return static_cast<const LazyJson*>(lazy)->length();
    case VectorStorage::Tokens: return static_cast<const SourceTokenValue*>(lazy)->tokenCount();
    default: return values.size();
  }
}

// `i` must be below len().
Value CollectionValues::at(size_t i) const {
  if (replacement) return replacement->at(i);
  switch (storage) {
    case VectorStorage::Int: return Value::integer(integers[i]);
    case VectorStorage::Float: return Value::floating(floats[i]);
    case VectorStorage::Bool: return Value::boolean(booleans[i] != 0);
    case VectorStorage::String: return strings[i];
    case VectorStorage::LazyJson: return static_cast<const LazyJson*>(lazy)->index(i);
    case VectorStorage::Tokens: return static_cast<const SourceTokenValue*>(lazy)->token(i);
    default: return valueRegister(values[i]);
  }
}

void CollectionValues::assignRegister(Value& destination, const Value& value) {
  // Same scalar marker: only the payload changes.
  if ((value.isInt() && destination.isInt()) || (value.isFloat() && destination.isFloat()) ||
      (value.isBool() && destination.isBool())) {
    destination.setPayload(value.payload());
    return;
  }
  destination = value;
}

// Takes the half-open range from start to end, with start <= end <= len().
Value CollectionValues::copyRange(size_t start, size_t end) const {
  size_t n = end - start;
  size_t length = len();
  // These have no array to copy from: each element is made through at and put in plain form, and
  // the result is a generic list.
  if (replacement || storage == VectorStorage::LazyJson || storage == VectorStorage::Tokens) {
    std::vector<Value> items;
    items.reserve(n);
    for (size_t i = start; i < end; ++i) items.push_back(materialize(at(i)));
    return makeList(std::move(items));
  }
  switch (storage) {
    case VectorStorage::Int: {
      // Any part of a nonnegative vector is nonnegative too, so a copy keeps that kind.
      ObjectKind kind = nonnegative ? ObjectKind::NonnegativeIntVector : ObjectKind::IntVector;
      // Shares only storage held by a vector object of ours; a lazy JSON
      // document's integers are copied.
      bool shareable = source && isIntVectorKind(source->kind()) && length <= 2 * n;
      // Sharing needs a range of at least half the source, so that a short slice does not keep a
      // long array alive. Of ten integers, a range of five is shared (10 <= 10) and a range of
      // four is copied (10 > 8).
      if (!shareable) return makeIntVector(copyOf(integers, start, end), kind);
      if (transient) kind = ObjectKind::TransientIntVector;
      // The reference to the source keeps the array alive under the new vector, and also stops
      // movedVectorBuilder from taking it, as the source is no longer uniquely owned.
      return Value::object(make<IntVector>(kind, Ref<Object>(const_cast<Object*>(source)), integers.data() + start, n));
    }
    case VectorStorage::Float: return makeFloatVector(copyOf(floats, start, end));
    case VectorStorage::Bool: return makeBoolVector(copyOf(booleans, start, end));
    case VectorStorage::String: return makeStringVector(copyOf(strings, start, end));
    default:
      // Generic lists are always copied: a List owns its items, and a copy
      // can never alias storage that a later move would overwrite.
      return makeList(copyOf(values, start, end));
  }
}

namespace {

// Element by element through the view, for every storage.
JoinResult joinByValue(const CollectionValues& view, std::string_view separator, size_t n) {
  JoinResult result;
  // The first pass checks and measures, the second writes. The elements are kept in between
  // because at may have made them just for this call.
  std::vector<Value> elements;
  elements.reserve(n);
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    Value e = view.at(i);
    auto text = stringValue(e);
    if (!text) {
      result.failure = JoinFailure::NotString;
      return result;
    }
    size_t add = text->size() + (i > 0 ? separator.size() : 0);
    // Written as a subtraction so that the sum cannot overflow; total never exceeds the limit, so
    // the difference cannot wrap. With 8 bytes used of a limit of 10, adding 3 fails because 3 >
    // 2.
    if (add > static_cast<size_t>(kStringLimit) - total) {
      result.failure = JoinFailure::TooLong;
      return result;
    }
    total += add;
    elements.push_back(std::move(e));
  }
  result.text.reserve(total);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) result.text += separator;
    result.text += *stringValue(elements[i]);
  }
  return result;
}

}  // namespace

JoinResult joinCollectionStrings(const CollectionValues& view, std::string_view separator) {
  JoinResult result;
  size_t n = view.len();
  // Tested before any element is read, so an overlong separator fails even when there are too few
  // elements to use it.
  if (n > static_cast<size_t>(kCollectionLimit) || separator.size() > static_cast<size_t>(kStringLimit)) {
    result.failure = JoinFailure::TooLong;
    return result;
  }
  // Generic and String storage hold their elements in place, alive while
  // the view is: their texts are read where they are, with no copy of each.
  std::span<const Value> direct;
  if (view.storage == VectorStorage::String) direct = view.strings;
  else if (view.storage == VectorStorage::Generic && !view.replacement) direct = view.values;
  // For other storages `direct` is empty and cannot match a positive n. An empty collection goes
  // to joinByValue as well, which returns an empty text without a failure.
  if (direct.size() == n && n > 0) {
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
      const String* s = asString(direct[i]);
      // One element that is not a String sends the whole join the slower way, which also accepts
      // token strings and reports NotString for the rest. Nothing has been written yet, so it
      // simply starts over.
      if (!s) return joinByValue(view, separator, n);
      size_t add = s->size() + (i > 0 ? separator.size() : 0);
      if (add > static_cast<size_t>(kStringLimit) - total) {
        result.failure = JoinFailure::TooLong;
        return result;
      }
      total += add;
    }
    // Sized once to the exact total, then filled through `out`: "ab", "c" and "d" joined by ", "
    // need 2 + 3 + 3 = 8 bytes.
    result.text.resize(total);
    char* out = result.text.data();
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) {
        String::copyBytes(out, separator);
        out += separator.size();
      }
      // The cast needs no test, as the first pass found a String at every index.
      std::string_view text = static_cast<const String*>(direct[i].object())->text();
      String::copyBytes(out, text);
      out += text.size();
    }
    return result;
  }
  return joinByValue(view, separator, n);
}

// Nothing means that the value is no text at all; an empty string gives an empty view, which the
// joins accept. The view is not a copy, so the object behind `reg` has to outlive it.
std::optional<std::string_view> stringValue(const Value& reg) {
  if (const String* s = asString(reg)) return s->text();
  if (reg.is(ObjectKind::SourceTokenString)) return reg.as<SourceTokenValue>()->tokenText();
  return std::nullopt;
}

}  // namespace tavrine::value
