// Strings that live as long as the process: the machine's constant
// registers, read by every run of every module on any thread. They are
// immortal, so loading one touches no count, and interned by text, so
// preparing the same program again keeps nothing more. A budget bounds what
// the process keeps; past it, constants are shared strings counted
// atomically.
#pragma once

#include <string_view>

#include "value/value.h"

namespace tavrine::value {

Value internedString(std::string_view text);

}  // namespace tavrine::value
