// Lazily parsed JSON documents. `ParseLazy` checks a text against exactly
// the grammar of `Parse`, with the same messages at the same positions
// (except that the two range faults carry a position, not the number's
// text), records it once in flat tables and gives scalars as plain values
// and every array or object as a `Ref` (a value::LazyJson) into the
// document. The document is immutable once parsed, so Refs may be read
// from any number of threads.
//
// The read operations take any value; only a Ref gives them something to
// read (a flag, or nullopt, says when there is nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"
#include "value/plain.h"

namespace tavrine::jsonvalue {

// How a node of a document is stored.
enum class LazyKind : uint8_t {
  Null = 0,
  False = 1,
  True = 2,
  Int = 3,
  Float = 4,
  PlainString = 5,    // content without escapes, valid UTF-8: a view of the text
  EscapedString = 6,  // the raw text, decoded on every read
  Array = 7,
  IntArray = 8,       // every element an Int: one run of integers
  Object = 9,
};

// Copies `text` into the document.
Result<value::Value> ParseLazy(std::string_view text);
// Shares `text`, which the document keeps alive.
Result<value::Value> ParseLazy(value::Ref<value::String> text);

// The element count of an array or object Ref.
std::optional<size_t> Length(const value::Value& v);
// Element n of an array Ref; nullopt for anything else or n out of range.
std::optional<value::Value> Index(const value::Value& v, int64_t n);
// The member `key` of an object Ref (nil when it has no such key); nullopt
// for anything that is not an object Ref.
std::optional<value::Value> Field(const value::Value& v, std::string_view key);
bool IsArray(const value::Value& v);
bool IsObject(const value::Value& v);
// A Ref as a new tree of plain Lists and Maps; any other value unchanged.
value::Value Materialize(const value::Value& v);
// The compact JSON text of Materialize(v), keys in byte order.
Result<std::string> MarshalJSON(const value::Value& v);

// The storage kind of a Ref's node (Array, IntArray or Object).
std::optional<LazyKind> KindOf(const value::Value& v);

}  // namespace tavrine::jsonvalue
