// Deep equality of plain values as the natives define it: the same form and
// equal contents at every level. An Int never equals a Float, a NaN equals
// nothing, -0.0 equals 0.0, and Strings compare byte for byte.
#pragma once

#include "value/value.h"

namespace tavrine::intrinsic {

bool deepEqual(const value::Value& a, const value::Value& b);

}  // namespace tavrine::intrinsic
