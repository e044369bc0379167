/*
 * Turns statement parameters into the C strings that the PostgreSQL client takes. Numbers are
 * formatted into storage owned by the caller, while constants and terminated strings are pointed
 * to in place. The parameters must therefore outlive the returned pointers, just as the storage
 * must.
 */
#include "tavrine/database/parameter_text.h"

#include <charconv>
#include <cmath>

#include "support/float_text.h"
#include "value/plain.h"

namespace tavrine::database {

// The digits stand behind a decimal point that `exponent` shifts: `15` with exponent 1 gives 1.5,
// with 0 gives 0.15, with -1 gives 0.015 and with 3 gives 150.
std::string floatParameterText(double x) {
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  floattext::Digits d = floattext::shortest(x);
  std::string out = d.negative ? "-" : "";
  int n = static_cast<int>(d.digits.size());
  if (d.exponent <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.exponent), '0');
    out += d.digits;
  } else if (d.exponent >= n) {
    out += d.digits;
    out.append(static_cast<size_t>(d.exponent - n), '0');
  } else {
    out.append(d.digits, 0, static_cast<size_t>(d.exponent));
    out += '.';
    out.append(d.digits, static_cast<size_t>(d.exponent), std::string::npos);
  }
  return out;
}

std::vector<const char*> parameterTexts(std::span<const value::Value> parameters, std::vector<std::string>& storage) {
  storage.clear();
  // Prevents reallocation, which would move short strings and leave the pointers already handed
  // out dangling.
  storage.reserve(parameters.size());
  std::vector<const char*> out;
  out.reserve(parameters.size());
  for (const value::Value& p : parameters) {
    if (p.isNil()) {
      out.push_back(nullptr);
    } else if (p.isBool()) {
      out.push_back(p.asBool() ? "true" : "false");
    } else if (p.isInt()) {
      char buffer[24];
      auto end = std::to_chars(buffer, buffer + sizeof buffer, p.asInt()).ptr;
      out.push_back(storage.emplace_back(buffer, end).c_str());
    } else if (p.isFloat()) {
      out.push_back(storage.emplace_back(floatParameterText(p.asFloat())).c_str());
    } else if (const value::String* s = value::asString(p)) {
      // A string that owns its bytes holds them in a std::string, which is
      // terminated; a slice of another string is not.
      if (s->ownsBytes()) out.push_back(s->text().data());
      else out.push_back(storage.emplace_back(s->text()).c_str());
    } else {
      out.push_back(nullptr);  // refused by the request contract before this
    }
  }
  return out;
}

}  // namespace tavrine::database
