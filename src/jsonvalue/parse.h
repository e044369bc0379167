// The strict eager parser: one complete JSON text into plain values (nil,
// Bool, Int, Float, String, List, Map). Numbers without a fraction or an
// exponent are Ints; invalid UTF-8 inside strings is repaired to U+FFFD.
// Faults read "invalid JSON at byte N: reason" (N from 1), except the two
// range faults "JSON Int is out of range: TEXT" and
// "JSON Float is out of range: TEXT". Safe to call from many threads.
#pragma once

#include <string_view>

#include "support/error.h"
#include "value/value.h"

namespace tavrine::jsonvalue {

Result<value::Value> Parse(std::string_view text);

// The protocol servers' reading of one message under the wide number rule
// (NumberRule::Wide in record_tree.h): an integer outside the Int range is
// the nearest Float; a Float beyond the range is read as nil and counted,
// so the server can still find the message's id and refuse it under that
// id rather than answer a parse error nobody can match.
struct WideParse {
  value::Value value;
  size_t outOfRange = 0;
};
Result<WideParse> ParseWide(std::string_view text);

}  // namespace tavrine::jsonvalue
