// Value forms defined by packages above the value layer, seen here through
// small interfaces so that the value layer can read, compare, display and
// materialise them without depending on those packages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "value/value.h"

namespace tavrine::json {
class Writer;
}

namespace tavrine::value {

// A `Ref` into a lazily parsed JSON document (package jsonvalue): an array,
// a packed Int array or an object node. Scalars are never lazy.
class LazyJson : public Object {
 public:
  LazyJson() : Object(ObjectKind::LazyJson) {}
  virtual bool isArray() const = 0;   // array or packed Int array
  virtual bool isObject() const = 0;
  virtual size_t length() const = 0;
  // Element i (0 <= i < length()) of an array: a scalar as a plain value,
  // a nested container as another LazyJson.
  virtual Value index(size_t i) const = 0;
  // The member named `key` of an object, if present.
  virtual std::optional<Value> field(std::string_view key) const = 0;
  // The whole subtree as plain Lists and Maps.
  virtual Value materialize() const = 0;
  // A packed Int array exposes its integers in place, so that vector
  // instructions read it as Int storage without copying.
  virtual bool packedIntegers(std::span<const int64_t>& out) const {
    (void)out;
    return false;
  }
  // Writes the value exactly as its plain form would be written (object
  // keys in byte order), straight from the parser's tables; false once the
  // text would pass `limit` bytes.
  virtual bool writeJson(json::Writer& w, size_t limit) const = 0;
};

// A source-token value (package sourcelex): a token string, a token or a
// token list. Its plain form is a String, a Dict or a list of Dicts.
class SourceTokenValue : public Object {
 public:
  explicit SourceTokenValue(ObjectKind kind) : Object(kind) {}
  virtual Value materialize() const = 0;
  // SourceTokenString: its text. Others: empty.
  virtual std::string_view tokenText() const { return {}; }
  // SourceTokenList: the number of tokens and a reference to token i.
  virtual size_t tokenCount() const { return 0; }
  virtual Value token(size_t i) const {
    (void)i;
    return Value();
  }
};

// A ray-cast frame (ObjectKind::RayFrame, package intrinsic): wherever a
// program looks at it, it behaves as its flat Vector of five values per
// column, which is also its JSON and public form.
class RayFrameValue : public Object {
 public:
  RayFrameValue() : Object(ObjectKind::RayFrame) {}
  virtual Value flatList() const = 0;  // a generic List of plain values
};

}  // namespace tavrine::value
