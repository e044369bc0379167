/*
 * Converts between duration text and a signed 64-bit count of nanoseconds. Parsing reads number
 * and unit pairs from the left and sums them as an unsigned magnitude, applying the sign last;
 * formatting fills a buffer from its end towards its start, smallest unit first. Both work on
 * unsigned magnitudes because the most negative value, -2^63, has no positive counterpart in the
 * signed type.
 */
#include "tavrine/serve/durations.h"

#include <array>
#include <limits>

#include "support/quote.h"

namespace tavrine::cmd::serve {

namespace {

struct Unit {
  std::string_view name;
  uint64_t nanoseconds;
};

// Microseconds have two spellings: "us" and the micro sign, which is two bytes in UTF-8.
constexpr std::array<Unit, 7> kUnits = {{
    {"ns", 1},
    {"us", 1'000},
    {"\xC2\xB5s", 1'000},
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
}};

constexpr uint64_t kMagnitudeLimit = uint64_t(1) << 63;  // one past the largest positive value

bool digit(char c) { return c >= '0' && c <= '9'; }

// Leading digits as an integer; false on overflow past 2^63.
bool leadingInt(std::string_view& s, uint64_t& out) {
  size_t i = 0;
  uint64_t x = 0;
  for (; i < s.size() && digit(s[i]); ++i) {
    // Tested before multiplying, so the product cannot wrap. 922337203685477580 may take one more
    // digit: an 8 gives exactly 2^63 and passes, a 9 is refused below.
    if (x > (kMagnitudeLimit - 1) / 10) return false;
    x = x * 10 + uint64_t(s[i] - '0');
    if (x > kMagnitudeLimit) return false;
  }
  // Without any digit this stores 0 and leaves the text as it was; the caller tells that from a
  // real "0" by the unchanged length.
  out = x;
  s.remove_prefix(i);
  return true;
}

// Leading fraction digits as a value and its scale; digits beyond what
// fits are dropped, which loses only precision.
void leadingFraction(std::string_view& s, uint64_t& value, double& scale) {
  size_t i = 0;
  bool overflow = false;
  value = 0;
  scale = 1;
  for (; i < s.size() && digit(s[i]); ++i) {
    // Surplus digits are still consumed, or they would be taken for the start of the unit.
    if (overflow) continue;
    if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) {
      overflow = true;
      continue;
    }
    value = value * 10 + uint64_t(s[i] - '0');
    scale *= 10;
  }
  s.remove_prefix(i);
}

}  // namespace

// In "1.5h" the whole part gives 3,600,000,000,000 and the fraction 5 at scale 10 adds
// 1,800,000,000,000. Units may come in any order and may repeat.
Result<Nanoseconds> ParseDuration(std::string_view text) {
  const std::string invalid = "invalid duration " + quote(text);
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Only a lone zero, signed or not, may go without a unit; "00" fails for a missing one.
  if (s == "0") return 0;
  if (s.empty()) return fail(invalid);
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || digit(s[0]))) return fail(invalid);
    size_t before = s.size();
    uint64_t whole = 0;
    if (!leadingInt(s, whole)) return fail(invalid);
    bool wholeDigits = s.size() != before;
    uint64_t fraction = 0;
    double scale = 1;
    bool fractionDigits = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t at = s.size();
      leadingFraction(s, fraction, scale);
      fractionDigits = s.size() != at;
    }
    // "1.s" and ".5s" are valid, but a dot with no digit on either side is not.
    if (!wholeDigits && !fractionDigits) return fail(invalid);
    // The unit runs up to the next digit or dot, so "1h 30m" fails on the unknown unit "h ".
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !digit(s[u])) ++u;
    if (u == 0) return fail("missing unit in duration " + quote(text));
    std::string_view unitName = s.substr(0, u);
    s.remove_prefix(u);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits)
      if (candidate.name == unitName) unit = &candidate;
    if (!unit) return fail("unknown unit " + quote(unitName) + " in duration " + quote(text));
    // Dividing the limit first keeps the multiplication below from wrapping.
    if (whole > kMagnitudeLimit / unit->nanoseconds) return fail(invalid);
    uint64_t v = whole * unit->nanoseconds;
    if (fraction > 0) {
      // The cast drops anything below a nanosecond, so "0.5ns" adds nothing.
      v += uint64_t(double(fraction) * (double(unit->nanoseconds) / scale));
      if (v > kMagnitudeLimit) return fail(invalid);
    }
    total += v;
    if (total > kMagnitudeLimit) return fail(invalid);
  }
  // A magnitude of 2^63 fits only as the minimum, which is returned directly because it cannot be
  // converted and then negated.
  if (negative) return total == kMagnitudeLimit ? std::numeric_limits<int64_t>::min() : -int64_t(total);
  if (total > kMagnitudeLimit - 1) return fail(invalid);
  return int64_t(total);
}

namespace {

// Writes v / 10^precision with the fraction's trailing zeros dropped, into
// the buffer from `w` downwards; answers the new start.
size_t formatFraction(char* buf, size_t w, uint64_t& v, int precision) {
  // Takes digits off the low end of `v` and leaves the whole part there for the caller: 1500 at
  // precision 3 writes ".5" and leaves 1. If all the digits are zero, no dot is written.
  bool print = false;
  for (int i = 0; i < precision; ++i) {
    uint64_t d = v % 10;
    print = print || d != 0;
    if (print) buf[--w] = char('0' + d);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

size_t formatInt(char* buf, size_t w, uint64_t v) {
  // The loop below would write nothing for zero.
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = char('0' + v % 10);
    v /= 10;
  }
  return w;
}

}  // namespace

std::string FormatDuration(Nanoseconds d) {
  // Large enough for the longest result, "-2562047h47m16.854775808s", which has 25 characters.
  char buf[40];
  size_t w = sizeof buf;
  bool negative = d < 0;
  // Unsigned subtraction yields the magnitude of the minimum value too, where negating the signed
  // number would overflow.
  uint64_t u = negative ? uint64_t(0) - uint64_t(d) : uint64_t(d);
  if (u < uint64_t(kSecond)) {
    int precision = 0;
    std::string_view unit;
    if (u == 0) return "0s";
    if (u < 1'000) {
      unit = "ns";
    } else if (u < 1'000'000) {
      precision = 3;
      unit = "\xC2\xB5s";
    } else {
      precision = 6;
      unit = "ms";
    }
    w -= unit.size();
    unit.copy(buf + w, unit.size());
    w = formatFraction(buf, w, u, precision);
    w = formatInt(buf, w, u);
  } else {
    buf[--w] = 's';
    // Afterwards `u` holds whole seconds. For 90,500,000,000 the buffer gets ".5s", then 30, then
    // "1m", which reads "1m30.5s".
    w = formatFraction(buf, w, u, 9);
    w = formatInt(buf, w, u % 60);
    u /= 60;
    // Minutes and hours appear only when reached, but the smaller units then stay even at zero, as
    // in "1h0m0s".
    if (u > 0) {
      buf[--w] = 'm';
      w = formatInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = formatInt(buf, w, u);
      }
    }
  }
  if (negative) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

}  // namespace tavrine::cmd::serve
