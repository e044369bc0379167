// Server route patterns: parsing one pattern into segments, and checking a
// set of routes for pairs that some request path could match both ways.
// Used at compile and check time only; requests are matched elsewhere.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrine::serverroute {

struct Route {
  std::string method;  // compared byte for byte: "GET" and "get" differ
  std::string pattern;
};

enum class segmentKind : uint8_t {
  Literal = 0,
  String = 1,
  Int = 2,
  Float = 3,
  Bool = 4,
  Wildcard = 5,
};

struct segment {
  segmentKind kind = segmentKind::Literal;
  std::string text;  // a literal's text, else empty
  std::string name;  // a parameter's or wildcard's name, else empty
};

// Every part between slashes is one segment, empty ones included, so a
// parsed pattern always begins with an empty literal.
Result<std::vector<segment>> parse(std::string_view method, std::string_view pattern);

// The first parse error in list order, else the first ambiguous pair of
// routes of one method, else success.
Result<void> ValidateSet(std::span<const Route> routes);

// Whether some request path could match both segment lists.
bool overlap(std::span<const segment> a, std::span<const segment> b);
// Whether some path segment could match both (neither is a wildcard).
bool segmentsOverlap(const segment& a, const segment& b);
// Whether a parameter of `kind` accepts the literal `text`.
bool accepts(segmentKind kind, std::string_view text);
// A plain decimal number: [+-] digits [. digits] [(e|E) [+-] digits] with a
// digit before or after the point.
bool validDecimalFloat(std::string_view text);

}  // namespace tavrine::serverroute
