// The Strings of one ASCII character, made once for the process: a slice or
// a case change that gives one character (a loop reading a text a
// character at a time) takes one of these instead of making a String.
// They are immortal, so copying or dropping one touches no count, and no
// holder may change them in place (none is uniquely owned).
#pragma once

#include "value/value.h"

namespace tavrine::value {

// The String whose one byte is `c`; `c` is below 128.
const Value& asciiCharacter(unsigned char c);

}  // namespace tavrine::value
