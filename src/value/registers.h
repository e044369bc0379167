// Register values and plain values, and the conversions between them.
//
// A register and a plain value are both a `Value`; what differs is which
// forms may appear. Registers may hold the machine's forms (typed vectors,
// dictionaries, closure records, replacements, view element vectors) and
// payload flags (kOwnedListPayload, kBorrowedMapPayload,
// kNonnegativePayload); plain values hold only the plain forms.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "value/dicts.h"
#include "value/dynamic_tag.h"
#include "value/functions.h"
#include "value/plain.h"

namespace tavrine::value {

// Borrowed maps: a Map lent by a host, payload kBorrowedMapPayload.
inline Value borrowedDict(Ref<Map> map) { return Value::object(std::move(map), kBorrowedMapPayload); }
inline bool isBorrowedMap(const Value& v) {
  return v.is(ObjectKind::Map) && (v.payload() & kBorrowedMapPayload) != 0;
}
inline bool isOwnedList(const Value& v) { return v.is(ObjectKind::List) && v.payload() == kOwnedListPayload; }

Value valueRegister(const Value& plain);
// As valueRegister, but a generic list is owned by the register.
Value ownedCollectionRegister(const Value& plain);
Value functionRegister(uint32_t index);
Value functionRegister(uint32_t index, std::span<const Value> captures);

// The plain form: typed vectors become generic lists, dictionaries maps
// (deeply), markers scalars; everything plain stays as it is.
Value materialize(const Value& reg);
// materialize, then every lazy JSON reference in the result materialised too
// (what equality, natives and dictionary storage need).
Value materializeDeepJson(const Value& reg);
// The form that may outlive the run: transient Int vectors copied to an
// IntVector, borrowed maps shallow-copied; everything else unchanged.
Value persistentRegister(const Value& reg);
// The shareable form of a computed global, or nothing when it may not be
// shared between runs.
std::optional<Value> cacheableConstantGlobal(const Value& reg);
// The register as a dictValue: itself, or a new dictionary from the arena
// holding the entries of the map it materialises to.
Ref<DictValue> compactDictionary(const Value& reg, DictValueArena& arena);

struct FunctionRef {
  uint32_t index;
  const CapturedFunction* closure;  // none for a function without captures
};
std::optional<FunctionRef> functionOfRegister(const Value& reg);

bool dynamicValueHasTag(const Value& reg, uint8_t tag);
// A Dict whose "tag" is a String, "props" a map and "children" a list.
bool isViewShaped(const Map& map);
// A Dict whose "$tavrine" is a String starting with "terminal".
bool isTerminalTagged(const Map& map);

// Constant kinds: 1 Bool, 2 Int, 3 Float, 4 String; any other kind is nil.
Value constantRegisterValue(uint8_t kind, bool b, int64_t i, std::string_view s, double f);

}  // namespace tavrine::value
