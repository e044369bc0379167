// How the JSON forms of a register expand one value, for the writer that
// walks a register as its form without building that form first (a
// 200,000-deep vector would otherwise be copied whole, with a table of
// every object met, before one byte is written).
#pragma once

#include <cstdint>

#include "value/deep_convert.h"

namespace tavrine::value {

enum class JsonForm : uint8_t {
  Register,    // jsonRegisterValue's form
  PublicText,  // publicTextValue's form
};

// What the form makes of `v`: a value written as it stands, or the children
// (and keys) of the array or object it becomes.
Expansion expandJsonForm(const Value& v, JsonForm form);

}  // namespace tavrine::value
