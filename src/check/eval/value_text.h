// Every text the evaluator makes of a runtime value: the value text of
// `str` and interpolation, the display text of composite values, the type
// names of run-time type messages and the two call mismatch messages, and
// JSON reading and writing. All of it is pure: results or a message text,
// never a diagnostic; the callers turn messages into diagnostics or `Error`
// results. Every walk over nested values runs on an explicit stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "check/session/session.h"
#include "support/error.h"
#include "value/object.h"
#include "value/plain.h"
#include "value/value.h"

namespace tavrine::check {

// A session kind that another part of the package defines (views, view
// sequences, terminal screens and drawings, syntax objects) says here how it
// is named and shown; the text operations need nothing else of it.
class SessionObject : public value::Object {
 public:
  SessionObject() : value::Object(value::ObjectKind::Other) {}
  // The kind's internal name, as "cannot encode %T as JSON" shows it:
  // "phase0.View", "phase0.TerminalScreen", "phase0.Syntax"...
  virtual std::string_view internalTypeName() const = 0;
  // Its value and display text ("<View div>", "<Terminal 80x24>").
  virtual std::string displayText() const = 0;
  // Its name in type mismatch messages ("Terminal", "Syntax"; "value" for
  // kinds no type names).
  virtual std::string_view messageTypeName() const { return "value"; }
};

// The message of a `str` (or interpolation) result past the String limit.
inline constexpr std::string_view kStringifyTooLong = "stringify result exceeds VM string limit";

// The value text: a String unquoted, scalars as written, composites as
// their display text.
std::string stringValue(const value::Value& v);
// The same, or nullopt when it would be longer than `limit` bytes; the walk
// stops there, so a value sharing itself down to billions of leaves costs
// only the limit.
std::optional<std::string> stringValueWithin(const value::Value& v, size_t limit);

// The display text: Strings quoted and escaped, Vectors in brackets, Dicts
// and records as {:key value ...} in key order, variants as Case(payload).
std::string displayValue(const value::Value& v);
// `prefix` followed by the display text of `fields`.
std::string displayFields(std::string_view prefix, const value::Map& fields);

// The type name of a value in messages ("Int", "Vector[Int]", "Ok[String]",
// "Point", "Nil", "value").
std::string runtimeSourceTypeName(const value::Value& v);
// A declared type reference as source writes it (Vector[Int], qualifiers
// dropped); the parts joined by "." when it does not read.
std::string sourceTypeReferenceName(const TypeRef& type);
// A type name text (Name<A,B>, qualified) in source form; the part after the
// last "::" when it does not read.
std::string sourceFormTypeName(std::string_view typeName);

// "NAME must return TYPE, but its body returns VALUE-TYPE".
std::string runtimeReturnTypeMessage(std::string_view functionName, const TypeRef& declared,
                                     const value::Value& result);
// "argument N to NAME must be TYPE, got VALUE-TYPE"; `index` counts from 0.
std::string runtimeArgumentTypeMessage(std::string_view functionName, size_t index, const TypeRef& declared,
                                       const value::Value& argument);

// The internal name of a value's kind, as "cannot encode %T as JSON" shows
// it ("phase0.variantValue", "phase0.taskValue"...).
std::string_view internalTypeName(const value::Value& v);

// The deepest nesting JSON text is written for: the outermost value is at
// depth 0, each element or field one deeper.
inline constexpr size_t kJsonDepthLimit = 512;

// JSON text to a value (the strict reader's result or message).
Result<value::Value> parseJSON(std::string_view text);
// A value to compact JSON text, Dict and record members in key order; the
// preparation's message when some part has no JSON form or nests deeper
// than 512 levels.
Result<std::string> stringifyJSON(const value::Value& v);

}  // namespace tavrine::check
