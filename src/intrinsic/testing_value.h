// The equality and the value text of the testing natives.
#pragma once

#include <string>

#include "value/value.h"

namespace tavrine::intrinsic {

// Finite Numbers by value (an Int and a Float through Float, two Ints
// exactly); everything else by deep equality.
bool testingEqual(const value::Value& a, const value::Value& b);

// A value as failure messages show it: a String quoted, anything else in
// the generic form (Vectors as [a b], Dicts as map[k:v], nil inside as
// <nil>).
std::string testingValue(const value::Value& v);

}  // namespace tavrine::intrinsic
