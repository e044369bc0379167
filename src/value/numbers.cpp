/*
 * Converts, computes with and compares Int and Float registers, and holds a few helpers for type
 * names and slices. Failures travel as a message in the result, with an empty message meaning
 * success, so callers test the message before using the value. Two Ints stay in checked integer
 * arithmetic; a Float on either side moves arithmetic to double. Mixed comparisons go through
 * compareNumberRegisters on the raw payloads instead, and both the comparison instructions and
 * scalar equality rest on it.
 */
#include "value/numbers.h"

#include <array>
#include <cmath>

#include "support/checked_math.h"
#include "support/float_text.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "value/collection.h"
#include "value/foreign.h"
#include "value/kind_names.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::value {

namespace {

// 2^63 is exact as a double while the largest Int, 2^63 - 1, is not, so range tests use x >=
// kTwo63 as the exclusive upper end. -2^63 is itself a valid Int and passes.
constexpr double kTwo63 = 9223372036854775808.0;

// Indexed by NumberOp, so the order must match the enum.
constexpr std::array<std::string_view, 7> kNumberOpNames{
    "ADD_NUMBER", "SUBTRACT_NUMBER", "MULTIPLY_NUMBER", "DIVIDE_NUMBER",
    "EQUAL_NUMBER", "LESS_NUMBER", "LESS_EQUAL_NUMBER"};


bool isNumber(const Value& v) { return v.isInt() || v.isFloat(); }

double asDouble(const Value& v) { return v.isInt() ? static_cast<double>(v.asInt()) : v.asFloat(); }

}  // namespace

std::string_view numberOpName(NumberOp op) { return kNumberOpNames[static_cast<size_t>(op)]; }

std::string numberOperandsMessage(NumberOp op) { return std::string(numberOpName(op)) + " operands must be Number"; }

// A Float is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. A String may have space around it
// and one leading sign, but "1.5" and "1e3" are refused, not truncated.
IntResult convertToInt(const Value& value) {
  IntResult r;
  if (value.isInt()) {
    r.value = value.asInt();
  } else if (value.isFloat()) {
    double x = value.asFloat();
    // Must come before the cast: converting a NaN or an out-of-range double to int64_t is
    // undefined behaviour in C++.
    if (!std::isfinite(x) || x < -kTwo63 || x >= kTwo63) {
      r.message = "cannot convert Float to Int";
    } else {
      r.value = static_cast<int64_t>(x);
    }
  } else if (auto text = stringValue(value)) {
    std::string_view t = unicode::trimSpace(*text);
    bool digitsOnly = !t.empty();
    for (size_t i = 0; i < t.size(); ++i) {
      char c = t[i];
      if ((c == '+' || c == '-') && i == 0) continue;
      if (c < '0' || c > '9') digitsOnly = false;
    }
    auto parsed = digitsOnly ? floattext::parseInt(t) : std::nullopt;
    if (parsed) {
      r.value = *parsed;
    } else {
      r.message = "cannot convert String to Int";
    }
  } else {
    r.message = "int expects one Int, Float, or String value";
  }
  return r;
}

// Checks spelling only, over the whole text: optional sign, digits with an optional point,
// optional exponent. "5." and ".5" pass, since one digit on either side is enough; ".", "1e",
// "inf" and "0x10" fail.
bool validDecimalFloat(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t before = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++before;
  size_t after = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++after;
  }
  if (before + after == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == t.size();
}

std::optional<double> ParseFloatString(std::string_view text) {
  std::string_view t = unicode::trimSpace(text);
  if (!validDecimalFloat(t)) return std::nullopt;
  auto x = floattext::parseDecimal(t);
  // A valid spelling can still be too large for a double, as "1e999" is; it counts as a failed
  // conversion.
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

FloatResult convertToFloat(const Value& value) {
  FloatResult r;
  if (value.isFloat()) {
    if (!std::isfinite(value.asFloat())) {
      r.message = "cannot convert non-finite Float";
    } else {
      r.value = value.asFloat();
    }
  } else if (value.isInt()) {
    // Ints beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
    r.value = static_cast<double>(value.asInt());
  } else if (auto text = stringValue(value)) {
    if (auto x = ParseFloatString(*text)) {
      r.value = *x;
    } else {
      r.message = "cannot convert String to Float";
    }
  } else {
    r.message = "float expects one Int, Float, or String value";
  }
  return r;
}

Order compareIntFloat(int64_t a, double x) {
  const checked::IntFloatOrder o = checked::orderIntFloat(a, x);
  return {o.order, o.unordered};
}

// Takes raw 64-bit payloads; the flags say whether each holds an integer or the bits of a double.
// Both readings are made up front, and only the one matching the flag is used.
Order compareNumberRegisters(uint64_t left, bool leftIsInt, uint64_t right, bool rightIsInt) {
  auto li = static_cast<int64_t>(left);
  auto ri = static_cast<int64_t>(right);
  double lf = std::bit_cast<double>(left);
  double rf = std::bit_cast<double>(right);
  if (leftIsInt && rightIsInt) return {li < ri ? -1 : li > ri ? 1 : 0, false};
  if (leftIsInt) return compareIntFloat(li, rf);
  if (rightIsInt) {
    Order o = compareIntFloat(ri, lf);
    // The operands went in swapped, so the sign is turned back: 2.5 against 5 asks for 5 against
    // 2.5, gets 1 and returns -1. The unordered flag needs no change.
    o.order = -o.order;
    return o;
  }
  if (std::isnan(lf) || std::isnan(rf)) return {0, true};
  return {lf < rf ? -1 : lf > rf ? 1 : 0, false};
}

RegisterResult executeNumberRegisterOperation(NumberOp op, const Value& left, const Value& right) {
  RegisterResult r;
  // Every operation on two Ints returns inside this switch, so an Int overflow is reported as a
  // fault and never falls through to double arithmetic.
  if (left.isInt() && right.isInt()) {
    int64_t a = left.asInt(), b = right.asInt(), out = 0;
    switch (op) {
      case NumberOp::Add:
      case NumberOp::Subtract:
      case NumberOp::Multiply:
      case NumberOp::Divide: {
        const auto intOp = op == NumberOp::Add        ? checked::IntOperation::Add
                           : op == NumberOp::Subtract ? checked::IntOperation::Subtract
                           : op == NumberOp::Multiply ? checked::IntOperation::Multiply
                                                      : checked::IntOperation::Divide;
        const checked::IntFault fault = checked::apply(intOp, a, b, out);
        if (fault != checked::IntFault::None) {
          r.message = checked::faultMessage(fault);
        } else {
          r.value = Value::integer(out);
        }
        return r;
      }
      case NumberOp::Equal: r.value = Value::boolean(a == b); return r;
      case NumberOp::Less: r.value = Value::boolean(a < b); return r;
      case NumberOp::LessEqual: r.value = Value::boolean(a <= b); return r;
    }
  }
  if (!isNumber(left) || !isNumber(right)) {
    r.message = numberOperandsMessage(op);
    return r;
  }
  // Compared from the payloads before asDouble is applied, so a large Int is not rounded here
  // first. With a NaN operand all three operations give false, LessEqual included.
  if (op == NumberOp::Equal || op == NumberOp::Less || op == NumberOp::LessEqual) {
    Order o = compareNumberRegisters(left.payload(), left.isInt(), right.payload(), right.isInt());
    bool result = !o.unordered && (op == NumberOp::Equal  ? o.order == 0
                                   : op == NumberOp::Less ? o.order < 0
                                                          : o.order <= 0);
    r.value = Value::boolean(result);
    return r;
  }
  double a = asDouble(left), b = asDouble(right), x = 0;
  switch (op) {
    case NumberOp::Add: x = a + b; break;
    case NumberOp::Subtract: x = a - b; break;
    case NumberOp::Multiply: x = a * b; break;
    default:
      // Only Divide reaches this arm, as comparisons have returned. The test also catches -0.0,
      // which equals 0.
      if (b == 0) {
        r.message = checked::kDivideByZeroMessage;
        return r;
      }
      x = a / b;
      break;
  }
  // Infinity and NaN never become a result: 1e308 * 10 gives the message instead of a value.
  if (!checked::finite(x)) {
    r.message = checked::kNotFiniteMessage;
    return r;
  }
  r.value = Value::floating(x);
  return r;
}

// Decides equality when both sides are numbers, or when either is a Bool, text or nil; a mismatch
// such as true against 1 is decided as unequal. Other pairs, such as two lists or an Int and a
// list, come back undecided, and then `equal` means nothing.
Decision primitiveRegistersEqual(const Value& left, const Value& right) {
  if (isNumber(left) && isNumber(right)) {
    Order o = compareNumberRegisters(left.payload(), left.isInt(), right.payload(), right.isInt());
    return {o.order == 0 && !o.unordered, true};
  }
  if (left.isBool()) return {right.isBool() && left.asBool() == right.asBool(), true};
  if (right.isBool()) return {false, true};
  if (auto l = stringValue(left)) {
    auto r = stringValue(right);
    return {r && *l == *r, true};
  }
  if (stringValue(right)) return {false, true};
  if (left.isNil()) return {right.isNil(), true};
  if (right.isNil()) return {false, true};
  return {false, false};
}

// Storage forms collapse into the type a program sees, so an Int vector and a generic list are
// both "Vector". Records and variants give their own type name, and forms without a portable name,
// such as closures, fall back to the opaque one.
std::string portableTypeName(const Value& value) {
  if (value.isNil()) return "Nil";
  if (value.isBool()) return "Bool";
  if (value.isInt()) return "Int";
  if (value.isFloat()) return "Float";
  if (!value.isObject()) return std::string(opaqueTypeName(value));
  const Object* o = value.object();
  switch (o->kind()) {
    // A lazy document is named by what it holds, unlike in kindName, which calls it "Ref".
    case ObjectKind::LazyJson: {
      const auto* lazy = static_cast<const LazyJson*>(o);
      if (lazy->isArray()) return "Vector";
      if (lazy->isObject()) return "Dict";
      return std::string(opaqueTypeName(value));
    }
    case ObjectKind::String:
    case ObjectKind::SourceTokenString:
      return "String";
    case ObjectKind::List:
    case ObjectKind::IntVector:
    case ObjectKind::NonnegativeIntVector:
    case ObjectKind::TransientIntVector:
    case ObjectKind::FloatVector:
    case ObjectKind::BoolVector:
    case ObjectKind::StringVector:
    case ObjectKind::VectorReplacement:
    case ObjectKind::RayFrame:
    case ObjectKind::SourceTokenList:
      return "Vector";
    case ObjectKind::Map:
    case ObjectKind::Dict:
    case ObjectKind::SourceToken:
      return "Dict";
    case ObjectKind::View:
      return "View";
    case ObjectKind::Record:
      return static_cast<const Record*>(o)->typeName();
    case ObjectKind::Variant:
      return static_cast<const Variant*>(o)->typeName;
    default:
      return std::string(opaqueTypeName(value));
  }
}

// Each end is clamped alone, so -3 and 10 over length 5 give 0 and 5, but 4 and 2 stay inverted;
// callers must handle start > end.
Bounds clampedBounds(int64_t start, int64_t end, size_t length) {
  // The sign is tested before the cast, since -1 as size_t would be huge and clamp to the length
  // instead of 0.
  auto clamp = [&](int64_t x) { return x < 0 ? size_t{0} : std::min(static_cast<size_t>(x), length); };
  return {clamp(start), clamp(end)};
}

std::string copiedRuneSlice(std::string_view text, int64_t start, int64_t end) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  // In pure ASCII a byte offset is a character offset, so the slice is one copy without decoding.
  if (ascii) {
    Bounds b = clampedBounds(start, end, text.size());
    // Inverted bounds give an empty String; without the test the unsigned difference would wrap
    // and substr would return the rest of the text.
    return std::string(text.substr(b.start, b.end > b.start ? b.end - b.start : 0));
  }
  std::string out;
  size_t index = 0;
  for (size_t pos = 0; pos < text.size();) {
    auto d = utf8::decode(text, pos);
    // Counts characters, not bytes: for "aéb" with 1 and 2, "a" is skipped, "é" is appended and
    // the loop stops at "b". A negative or inverted range yields an empty String.
    if (static_cast<int64_t>(index) >= end) break;
    if (static_cast<int64_t>(index) >= start) utf8::append(out, d.rune);
    pos += d.length;
    ++index;
  }
  return out;
}

}  // namespace tavrine::value
