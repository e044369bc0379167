// Float and integer text: shortest round-trip digits laid out by the two
// rules of the system, and the decimal parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrine::floattext {

// Display rule (%v): shortest digits; exponent form when the decimal
// exponent e of d.ddd x 10^e is below -4 or at least 6, with a sign and at
// least two exponent digits (1e+06, 1.5e-07, 1e+100; but 100000 and
// 0.0001 stay plain); "-0", "+Inf", "-Inf", "NaN".
std::string display(double x);
void appendDisplay(std::string& out, double x);

// JSON rule: plain decimal when x is 0 or 1e-6 <= |x| < 1e21 (1.0 as "1"),
// else exponent form with a sign and no leading zeros ("1e+21", "1e-7").
// NaN and infinities have no JSON text: json() gives nullopt and
// appendJson() false, appending nothing.
std::optional<std::string> json(double x);
bool appendJson(std::string& out, double x);

// Plain decimal of the shortest round-trip digits, never an exponent form
// (2.5e-7 as 0.00000025, 1e22 as a 1 and 22 zeros). For finite x only.
std::string fixed(double x);

// Shortest decimal digits of |x| and the decimal exponent, so that
// x = 0.DIGITS * 10^exponent. For finite x only.
struct Digits {
  std::string digits;
  int exponent;
  bool negative;
};
Digits shortest(double x);

// Decimal float: [+-] digits [. digits] [(e|E) [+-] digits], at least one
// digit before or after the point, nothing around it (callers trim).
// Correctly rounded. Overflow is refused (nullopt); underflow gives the
// nearest subnormal or a zero of the text's sign.
std::optional<double> parseDecimal(std::string_view text);
// Int: optional leading + or -, decimal digits, within int64 (-2^63 allowed).
std::optional<int64_t> parseInt(std::string_view text);

}  // namespace tavrine::floattext
