// The builtins of strings, conversions, JSON, `Result` and `nil?`. Strings
// are UTF-8; a result past the machine's String or collection limit fails
// with the machine's own message instead of being built.
#include <string>
#include <vector>

#include "check/eval/builtin_families.h"
#include "check/eval/value_text.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "value/limits.h"
#include "value/numbers.h"
#include "value/plain.h"
#include "value/strings.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using value::Value;

// Unsigned copies of the machine limits, for comparison with container sizes. `replace` uses the
// original constant, because its computed length is signed.
constexpr size_t kStringLimit = static_cast<size_t>(value::kStringLimit);
constexpr size_t kCollectionLimit = static_cast<size_t>(value::kCollectionLimit);

// The view borrows the String's bytes, so it must not outlive the value. An empty String gives an
// empty view, which is not the same as nullopt for another kind.
std::optional<std::string_view> text(const Value& v) {
  if (const value::String* s = value::asString(v)) return s->text();
  return std::nullopt;
}

Value str(std::string s) { return value::makeString(std::move(s)); }

BuiltinOutcome concat(BuiltinArgs args, const Span& span) {
  size_t total = 0;
  // The first pass checks every kind and adds up the bytes, so nothing is built for a call that
  // fails. The second pass can then dereference `text` without a test. No arguments at all give an
  // empty String.
  for (const Value& a : args) {
    std::optional<std::string_view> t = text(a);
    if (!t) return builtinFails("concat expects String values", span);
    total += t->size();
  }
  if (total > kStringLimit) return builtinFails("concat result exceeds VM string limit", span);
  std::string out;
  out.reserve(total);
  for (const Value& a : args) out += *text(a);
  return builtinGives(str(std::move(out)));
}

BuiltinOutcome join(BuiltinArgs args, const Span& span) {
  const value::List* list = args.size() == 2 ? value::asList(args[0]) : nullptr;
  std::optional<std::string_view> separator = args.size() == 2 ? text(args[1]) : std::nullopt;
  if (!list || !separator) return builtinFails("join expects a Vector of String values and a separator", span);
  size_t total = 0;
  for (size_t i = 0; i < list->items.size(); ++i) {
    std::optional<std::string_view> t = text(list->items[i]);
    if (!t) return builtinFails("join expects a Vector of String values", span);
    // The separator counts from the second item on: three items of 2 bytes with a 1-byte separator
    // make 2 + 3 + 3 = 8. Testing the limit inside the loop stops the sum at the first item that
    // passes it.
    total += t->size() + (i > 0 ? separator->size() : 0);
    if (total > kStringLimit) return builtinFails("join result exceeds VM string limit", span);
  }
  std::string out;
  out.reserve(total);
  for (size_t i = 0; i < list->items.size(); ++i) {
    if (i > 0) out += *separator;
    out += *text(list->items[i]);
  }
  return builtinGives(str(std::move(out)));
}

BuiltinOutcome split(BuiltinArgs args, const Span& span) {
  std::optional<std::string_view> s = args.size() == 2 ? text(args[0]) : std::nullopt;
  std::optional<std::string_view> sep = args.size() == 2 ? text(args[1]) : std::nullopt;
  if (!s || !sep) return builtinFails("split expects a String and separator", span);
  std::vector<Value> pieces;
  // Refuses a piece once the limit is reached and leaves the message to the caller, so both ways
  // of splitting keep the same bound.
  auto add = [&](std::string piece) {
    if (pieces.size() >= kCollectionLimit) return false;
    pieces.push_back(str(std::move(piece)));
    return true;
  };
  // An empty separator cuts the text into its runes, so an empty text gives an empty Vector. With
  // any other separator an empty text gives one empty piece.
  if (sep->empty()) {
    for (size_t pos = 0; pos < s->size();) {
      utf8::Decoded d = utf8::decode(*s, pos);
      if (!add(utf8::encode(d.rune))) return builtinFails("split result exceeds VM collection limit", span);
      // The step is the decoded length in bytes; the loop ends only because each decode moves
      // forward.
      pos += d.length;
    }
  } else {
    size_t from = 0;
    for (;;) {
      size_t at = s->find(*sep, from);
      // Without a further match the piece runs to the end of the text and is added before the loop
      // stops. So "a,,b" gives "a", "" and "b", and a separator at the end leaves a last empty
      // piece.
      std::string_view piece = s->substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
      if (!add(std::string(piece))) return builtinFails("split result exceeds VM collection limit", span);
      if (at == std::string_view::npos) break;
      from = at + sep->size();
    }
  }
  return builtinGives(value::makeList(std::move(pieces)));
}

BuiltinOutcome replace(BuiltinArgs args, const Span& span) {
  if (args.size() != 3) return builtinFails("replace expects a String, old text, and new text", span);
  std::optional<std::string_view> s = text(args[0]), old = text(args[1]), with = text(args[2]);
  if (!s || !old || !with) return builtinFails("replace expects three String values", span);
  std::optional<int64_t> length = value::replacedStringLength(*s, *old, *with);
  // The length is worked out before any text is built. No length at all is treated as too long.
  if (!length || *length > value::kStringLimit) return builtinFails("replace result exceeds VM string limit", span);
  std::string out;
  out.reserve(static_cast<size_t>(*length));
  // An empty old text matches before each rune and once at the end: "ab" with "-" gives "-a-b-",
  // and an empty text gives "-".
  if (old->empty()) {
    for (size_t pos = 0; pos < s->size();) {
      utf8::Decoded d = utf8::decode(*s, pos);
      out += *with;
      // Copies the original bytes instead of encoding the rune again, so the text between
      // insertions stays as it was.
      out.append(s->substr(pos, d.length));
      pos += d.length;
    }
    out += *with;
  } else {
    size_t from = 0;
    // Matches run from left to right without overlap, and the search goes on in the source, so
    // inserted text is not searched again. Replacing "aa" by "b" in "aaa" gives "ba".
    for (size_t at = s->find(*old); at != std::string_view::npos; at = s->find(*old, from)) {
      out.append(s->substr(from, at - from));
      out += *with;
      from = at + old->size();
    }
    // The tail after the last match. With no match `from` is still 0, and this copies the whole
    // text.
    out.append(s->substr(from));
  }
  return builtinGives(str(std::move(out)));
}

BuiltinOutcome oneString(BuiltinId id, std::string_view name, BuiltinArgs args, const Span& span) {
  std::optional<std::string_view> s = args.size() == 1 ? text(args[0]) : std::nullopt;
  if (!s) return builtinFails(named(name, " expects one String"), span);
  if (id == BuiltinId::Trim) return builtinGives(str(std::string(unicode::trimSpace(*s))));
  bool upper = id == BuiltinId::Upper;
  std::string mapped = value::caseMappedText(*s, upper);
  // Case mapping can change the byte length of a text, so the limit is tested on the mapped result
  // and not on the argument.
  if (mapped.size() > kStringLimit)
    return builtinFails(upper ? "upper result exceeds VM string limit" : "lower result exceeds VM string limit", span);
  return builtinGives(str(std::move(mapped)));
}

BuiltinOutcome conversion(BuiltinId id, std::string_view name, BuiltinArgs args, const Span& span) {
  switch (id) {
    case BuiltinId::Str:
    case BuiltinId::String: {
      if (args.size() != 1) return builtinFails(named(name, " expects one value"), span);
      // The limit goes into the conversion, which gives no text when it would be passed; that
      // becomes a failure here.
      std::optional<std::string> t = stringValueWithin(args[0], kStringLimit);
      if (!t) return builtinFails(std::string(kStringifyTooLong), span);
      return builtinGives(str(std::move(*t)));
    }
    case BuiltinId::Int:
    case BuiltinId::IntTry: {
      if (args.size() != 1)
        return builtinFails(id == BuiltinId::Int ? std::string("int expects one Int, Float, or String value")
                                                 : named(name, " expects one Int, Float, or String value"),
                            span);
      value::IntResult r = value::convertToInt(args[0]);
      // An empty message marks success. The `try` form turns a failed conversion into an Error
      // value that the program can inspect, while the plain form fails the call. A wrong argument
      // count fails both.
      if (id == BuiltinId::IntTry)
        return builtinGives(r.message.empty() ? resultOk(Value::integer(r.value)) : resultError(str(r.message)));
      if (!r.message.empty()) return builtinFails(std::move(r.message), span);
      return builtinGives(Value::integer(r.value));
    }
    // Takes the Float pair, with the same split between the plain and the `try` form as for Int.
    default: {
      if (args.size() != 1)
        return builtinFails(id == BuiltinId::Float ? std::string("float expects one Int, Float, or String value")
                                                   : named(name, " expects one Int, Float, or String value"),
                            span);
      value::FloatResult r = value::convertToFloat(args[0]);
      if (id == BuiltinId::FloatTry)
        return builtinGives(r.message.empty() ? resultOk(Value::floating(r.value)) : resultError(str(r.message)));
      if (!r.message.empty()) return builtinFails(std::move(r.message), span);
      return builtinGives(Value::floating(r.value));
    }
  }
}

}  // namespace

BuiltinOutcome textBuiltin(BuiltinId id, std::string_view name, BuiltinArgs args, const Span& span) {
  switch (id) {
    case BuiltinId::Concat:
      return concat(args, span);
    case BuiltinId::Join:
      return join(args, span);
    case BuiltinId::Split:
      return split(args, span);
    case BuiltinId::Trim:
    case BuiltinId::Upper:
    case BuiltinId::Lower:
      return oneString(id, name, args, span);
    case BuiltinId::Replace:
      return replace(args, span);
    case BuiltinId::Contains: {
      std::optional<std::string_view> s = args.size() == 2 ? text(args[0]) : std::nullopt;
      std::optional<std::string_view> part = args.size() == 2 ? text(args[1]) : std::nullopt;
      if (!s || !part) return builtinFails("contains? expects two String values", span);
      // An empty part is found at position 0, so it is contained in every String.
      return builtinGives(Value::boolean(s->find(*part) != std::string_view::npos));
    }
    case BuiltinId::Str:
    case BuiltinId::String:
    case BuiltinId::Int:
    case BuiltinId::Float:
    case BuiltinId::IntTry:
    case BuiltinId::FloatTry:
      return conversion(id, name, args, span);
    case BuiltinId::JsonParse: {
      std::optional<std::string_view> s = args.size() == 1 ? text(args[0]) : std::nullopt;
      if (!s) return builtinFails("json.parse expects one String", span);
      Result<Value> parsed = parseJSON(*s);
      // Malformed JSON is an Error value and not a failure of the call; only a wrong count or kind
      // of argument makes a diagnostic. `json.stringify` keeps the same split.
      return builtinGives(parsed ? resultOk(std::move(*parsed)) : resultError(str(parsed.error().message)));
    }
    case BuiltinId::JsonStringify: {
      if (args.size() != 1) return builtinFails("json.stringify expects one value", span);
      Result<std::string> written = stringifyJSON(args[0]);
      return builtinGives(written ? resultOk(str(std::move(*written))) : resultError(str(written.error().message)));
    }
    case BuiltinId::Ok:
    case BuiltinId::Error:
      if (args.size() != 1) return builtinFails(named(name, " expects one value"), span);
      return builtinGives(id == BuiltinId::Ok ? resultOk(args[0]) : resultError(args[0]));
    case BuiltinId::IsNil:
      if (args.size() != 1) return builtinFails("nil? expects one value", span);
      return builtinGives(Value::boolean(args[0].isNil()));
    default:
      // Not handled: an id sent here by its family but without a case above reads as no builtin.
      return {};
  }
}

}  // namespace tavrine::check
