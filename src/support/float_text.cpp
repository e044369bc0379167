/*
 * Turns doubles into text and decimal text into numbers. The writers take the shortest round-trip
 * digits from scientific() and lay them out in plain or exponent form; the display and JSON rules
 * differ in where they switch and in the least number of exponent digits. NaN and infinities have
 * to be dealt with before scientific(), which expects digits and an exponent. The parsers take the
 * whole text or nothing, so a stray character refuses it.
 */
#include "support/float_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace tavrine::floattext {

namespace {

// Shortest round-trip digits of a finite x: the sign, up to 17 digits
// without a point, and the exponent e of d1.d2...dn x 10^e.
struct Scientific {
  bool negative;
  char digits[24];
  int count;
  int exponent;
};

Scientific scientific(double x) {
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  Scientific s{};
  const char* p = buf;
  if (*p == '-') {
    s.negative = true;
    ++p;
  }
  // Drops the point, so "1.25e+01" leaves the digits 125 with exponent 1.
  while (p < res.ptr && *p != 'e') {
    if (*p != '.') s.digits[s.count++] = *p;
    ++p;
  }
  // p is at 'e'; the exponent has a sign and at least two digits.
  ++p;
  const bool negativeExponent = *p == '-';
  ++p;
  int e = 0;
  for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
  s.exponent = negativeExponent ? -e : e;
  return s;
}

void appendExponent(std::string& out, int e, int minDigits) {
  out.push_back(e < 0 ? '-' : '+');
  const unsigned magnitude = static_cast<unsigned>(e < 0 ? -e : e);
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
  // Pads with zeros on the left: 7 with a minimum of two digits becomes "07", while 100 is left as
  // it is.
  for (int n = static_cast<int>(res.ptr - buf); n < minDigits; ++n) out.push_back('0');
  out.append(buf, res.ptr);
}

void appendExponential(std::string& out, const Scientific& s, int minExponentDigits) {
  if (s.negative) out.push_back('-');
  out.push_back(s.digits[0]);
  if (s.count > 1) {
    out.push_back('.');
    out.append(s.digits + 1, s.count - 1);
  }
  out.push_back('e');
  appendExponent(out, s.exponent, minExponentDigits);
}

void appendPlain(std::string& out, const Scientific& s) {
  if (s.negative) out.push_back('-');
  const int e = s.exponent;
  if (e < 0) {
    out += "0.";
    // For 1.5e-3 the exponent -3 gives two zeros after the point, hence 0.0015.
    out.append(static_cast<size_t>(-e - 1), '0');
    out.append(s.digits, s.count);
    return;
  }
  // Digits before the point: 1.234e1 has two, giving 12.34, and 1.5e2 has three, so 15 is filled
  // up to 150.
  const int whole = e + 1;
  if (s.count <= whole) {
    out.append(s.digits, s.count);
    out.append(static_cast<size_t>(whole - s.count), '0');
    return;
  }
  out.append(s.digits, whole);
  out.push_back('.');
  out.append(s.digits + whole, s.count - whole);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void appendDisplay(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x > 0 ? "+Inf" : "-Inf";
    return;
  }
  const Scientific s = scientific(x);
  if (s.exponent < -4 || s.exponent >= 6) {
    appendExponential(out, s, 2);
  } else {
    appendPlain(out, s);
  }
}

std::string display(double x) {
  std::string out;
  appendDisplay(out, x);
  return out;
}

bool appendJson(std::string& out, double x) {
  if (!std::isfinite(x)) return false;
  const Scientific s = scientific(x);
  const double magnitude = std::fabs(x);
  // Zero needs its own test because it lies below the 1e-6 bound.
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    appendPlain(out, s);
  } else {
    appendExponential(out, s, 1);
  }
  return true;
}

std::optional<std::string> json(double x) {
  std::string out;
  if (!appendJson(out, x)) return std::nullopt;
  return out;
}

std::string fixed(double x) {
  std::string out;
  appendPlain(out, scientific(x));
  return out;
}

Digits shortest(double x) {
  const Scientific s = scientific(x);
  // The point moves from after the first digit to before it, which raises the exponent by one: 1.5
  // is 0.15 x 10^1.
  return Digits{std::string(s.digits, s.count), s.exponent + 1, s.negative};
}

std::optional<double> parseDecimal(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* const number = p;

  // The order of magnitude of the first significant digit (value < 1 when
  // it is not positive) tells underflow from overflow when the reader
  // refuses the range.
  long long magnitude = 0;
  // Leading zeros do not count: "0012" ends with magnitude 2, and "0.001" with -2, as it equals
  // 0.1 x 10^-2.
  bool significant = false;
  const char* const intStart = p;
  for (; p < end && isDigit(*p); ++p) {
    if (significant) {
      ++magnitude;
    } else if (*p != '0') {
      significant = true;
      magnitude = 1;
    }
  }
  size_t digitCount = static_cast<size_t>(p - intStart);
  if (p < end && *p == '.') {
    ++p;
    const char* const fracStart = p;
    for (; p < end && isDigit(*p); ++p) {
      if (!significant) {
        if (*p != '0') significant = true;
        else --magnitude;
      }
    }
    digitCount += static_cast<size_t>(p - fracStart);
  }
  if (digitCount == 0) return std::nullopt;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '+' || *p == '-')) {
      negativeExponent = *p == '-';
      ++p;
    }
    const char* const expStart = p;
    long long exponent = 0;
    for (; p < end && isDigit(*p); ++p) {
      // Later digits are still consumed but no longer added, so a very long exponent cannot
      // overflow; the value is by then far outside the range of a double.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (p == expStart) return std::nullopt;
    magnitude += negativeExponent ? -exponent : exponent;
  }
  if (p != end) return std::nullopt;

  double value = 0;
  // Starts after the sign because from_chars does not accept a leading "+".
  const auto res = std::from_chars(number, end, value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // "1e-400" has magnitude -399 and becomes zero, while "1e400" has 401 and is refused.
    if (!significant || magnitude <= 0) return negative ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
  if (std::isinf(value)) return std::nullopt;
  return negative ? -value : value;
}

std::optional<int64_t> parseInt(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulate towards the negative side, which holds one more value.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (!isDigit(c)) return std::nullopt;
    const int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. Division rounds towards zero, so
    // after 922337203685477580 a final 8 still fits and a 9 is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // 2^63 fits only with a minus sign; negating kMin would overflow.
    if (value == kMin) return std::nullopt;
    return -value;
  }
  return value;
}

}  // namespace tavrine::floattext
