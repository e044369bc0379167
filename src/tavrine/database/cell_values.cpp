// Cell conversion by type OID, from the server's text format.
#include <cmath>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include "tavrine/database/pq_api.h"

#include "support/base64.h"
#include "support/float_text.h"
#include "support/quote.h"
#include "tavrine/database/rows.h"
#include "value/plain.h"

namespace tavrine::database {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view text, size_t& pos, size_t n) {
  // The length check comes before any indexing, and pos moves only when all n digits are there.
  if (pos + n > text.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (!isDigit(text[pos + i])) return false;
  pos += n;
  return true;
}

bool literal(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// The three special words are tested before parsing so that they are reported as non-finite rather
// than invalid. The 8 is the size given for the cell, the same as for integers.
Result<ConvertedCell> floatCell(std::string_view text) {
  if (text == "NaN" || text == "Infinity" || text == "-Infinity") return fail("non-finite database Float");
  std::optional<double> d = floattext::parseDecimal(text);
  if (!d) return fail(fmt::format("invalid database Float {}", quote(text)));
  // Catches a non-finite result that came from any other spelling.
  if (!std::isfinite(*d)) return fail("non-finite database Float");
  return ConvertedCell{value::Value::floating(*d), 8};
}

// Only these exact spellings count; "yes" or "tRUE" is an error, not false.
Result<ConvertedCell> boolCell(std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
    if (text == t) return ConvertedCell{value::Value::boolean(true), 1};
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
    if (text == f) return ConvertedCell{value::Value::boolean(false), 1};
  return fail(fmt::format("invalid database Bool {}", quote(text)));
}

Result<ConvertedCell> byteaCell(std::string_view text) {
  // The text is NUL-terminated: it is a cell of a client result, or a
  // test's literal.
  std::string terminated(text);
  size_t length = 0;
  // PQunescapeBytea finds the end of its input by the NUL, which a string_view does not promise,
  // hence the copy above. It allocates the result and returns null on failure.
  unsigned char* bytes = pq().PQunescapeBytea(reinterpret_cast<const unsigned char*>(terminated.c_str()), &length);
  if (!bytes) return fail("invalid database bytea text");
  // The buffer belongs to libpq's allocator and must be released with PQfreemem; the owner does so
  // on every way out, after the encoding has read it.
  std::unique_ptr<unsigned char, decltype(&PQfreemem)> owned(bytes, pq().PQfreemem);
  std::string encoded = base64::encode(std::string_view(reinterpret_cast<const char*>(bytes), length));
  // The size counts the base64 text, not the raw bytes: 3 bytes count as 4.
  int64_t size = static_cast<int64_t>(encoded.size());
  return ConvertedCell{value::makeString(std::move(encoded)), size};
}

ConvertedCell textCell(std::string text) {
  int64_t size = static_cast<int64_t>(text.size());
  return ConvertedCell{value::makeString(std::move(text)), size};
}

}  // namespace

// Walks the text once with pos and gives nullopt at the first mismatch. For a TimestampTz,
// "2024-03-05 07:08:09.120000+05:30" becomes "2024-03-05T07:08:09.12+05:30". Only the shape is
// checked, not the ranges of month, day or hour.
std::optional<std::string> rfc3339FromISO(uint32_t typeOid, std::string_view text) {
  size_t pos = 0;
  size_t yearDigits = 0;
  while (pos < text.size() && isDigit(text[pos])) ++pos, ++yearDigits;
  // Years may have more than four digits. A word such as "infinity" has no leading digit and stops
  // here.
  if (yearDigits < 4 || !literal(text, pos, '-') || !digits(text, pos, 2) || !literal(text, pos, '-') ||
      !digits(text, pos, 2))
    return std::nullopt;
  std::string out(text.substr(0, pos));
  if (typeOid == oid::Date) {
    // Anything after the day, such as " BC", makes the date unconvertible.
    if (pos != text.size()) return std::nullopt;
    return out + "T00:00:00Z";
  }
  // Skips the space, which the output replaces with "T".
  size_t timeStart = pos + 1;
  if (!literal(text, pos, ' ') || !digits(text, pos, 2) || !literal(text, pos, ':') || !digits(text, pos, 2) ||
      !literal(text, pos, ':') || !digits(text, pos, 2))
    return std::nullopt;
  out += 'T';
  out.append(text.substr(timeStart, pos - timeStart));
  if (pos < text.size() && text[pos] == '.') {
    size_t from = ++pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    std::string_view fraction = text.substr(from, pos - from);
    // Trailing zeros count towards the limit of nine digits. They are trimmed afterwards, and a
    // fraction of zeros only vanishes together with its point.
    if (fraction.empty() || fraction.size() > 9) return std::nullopt;
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    if (!fraction.empty()) {
      out += '.';
      out.append(fraction);
    }
  }
  if (typeOid == oid::Timestamp) {
    if (pos != text.size()) return std::nullopt;
    // The value carries no zone of its own and is written as UTC.
    return out + "Z";
  }
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
  char sign = text[pos++];
  size_t hours = pos;
  if (!digits(text, pos, 2)) return std::nullopt;
  // The minutes are optional: "+05" becomes "+05:00".
  std::string_view hh = text.substr(hours, 2), mm = "00";
  if (pos < text.size()) {
    if (!literal(text, pos, ':') || !digits(text, pos, 2)) return std::nullopt;
    mm = text.substr(pos - 2, 2);
    // Seconds of an offset have no place in RFC 3339 and are dropped.
    if (pos < text.size() && (!literal(text, pos, ':') || !digits(text, pos, 2) || pos != text.size()))
      return std::nullopt;
  }
  // A zero offset of either sign is written as "Z".
  if (hh == "00" && mm == "00") return out + "Z";
  out += sign;
  out.append(hh);
  out += ':';
  out.append(mm);
  return out;
}

// Pairs each value with a size: 0 for null, 8 for numbers, 1 for booleans, and the string's length
// otherwise. Null is settled first, so its text is never parsed.
Result<ConvertedCell> databaseValue(uint32_t typeOid, const Cell& cell) {
  if (cell.null) return ConvertedCell{value::Value(), 0};
  std::string_view text = cell.text;
  switch (typeOid) {
    case oid::Int2:
    case oid::Int4:
    case oid::Int8: {
      std::optional<int64_t> i = floattext::parseInt(text);
      if (!i) return fail(fmt::format("invalid database Int {}", quote(text)));
      return ConvertedCell{value::Value::integer(*i), 8};
    }
    case oid::Bool:
      return boolCell(text);
    case oid::Float4:
    case oid::Float8:
      return floatCell(text);
    case oid::Bytea:
      return byteaCell(text);
    case oid::Date:
    case oid::Timestamp:
    case oid::TimestampTz:
      if (auto time = rfc3339FromISO(typeOid, text)) return textCell(std::move(*time));
      // A date or time that cannot be rewritten is passed on as the server sent it, whereas a
      // malformed number or boolean is an error.
      return textCell(std::string(text));
    default:
      return textCell(std::string(text));
  }
}

}  // namespace tavrine::database
