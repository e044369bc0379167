// One read view over every storage form of a Vector register.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "value/value.h"

namespace tavrine::value {

class VectorReplacement;

enum class VectorStorage : uint8_t {
  Undecided = 0,
  Generic = 1,
  Int = 2,
  Float = 3,
  Bool = 4,
  String = 5,
  LazyJson = 6,
  Tokens = 7,
};

// Lives for one instruction on the caller's stack. `keep` holds a
// temporary list that the view reads (a materialised register), so the
// view is safe whatever the register does meanwhile.
struct CollectionValues {
  std::span<const int64_t> integers;
  std::span<const double> floats;
  std::span<const uint8_t> booleans;
  std::span<const Value> strings;
  std::span<const Value> values;
  const Object* lazy = nullptr;  // LazyJson (storage 6) or token list (storage 7)
  const VectorReplacement* replacement = nullptr;
  VectorStorage storage = VectorStorage::Undecided;
  bool nonnegative = false;
  bool borrowed = false;
  bool transient = false;
  const Object* source = nullptr;  // the object whose storage is read
  Value keep;

  size_t len() const;
  Value at(size_t i) const;  // a register value
  void assign(size_t i, Value& destination) const { assignRegister(destination, at(i)); }
  // Elements [start, end) as a new plain vector value (the caller clamps
  // and wraps it as an owned register). Int ranges of at least half the
  // view share its memory; shorter ranges and other storages copy.
  Value copyRange(size_t start, size_t end) const;

  static void assignRegister(Value& destination, const Value& value);
};

std::optional<CollectionValues> collectionFromRegister(const Value& reg);

// Stores `value` into `destination`; a scalar over the same marker writes
// only the payload.
inline void assignRegister(Value& destination, const Value& value) {
  CollectionValues::assignRegister(destination, value);
}

enum class JoinFailure : uint8_t { None, NotString, TooLong };
struct JoinResult {
  std::string text;
  JoinFailure failure = JoinFailure::None;
};
JoinResult joinCollectionStrings(const CollectionValues& view, std::string_view separator);

// The text of a String register or a source-token string.
std::optional<std::string_view> stringValue(const Value& reg);

}  // namespace tavrine::value
