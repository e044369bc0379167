// Parameters travel as untyped text and the server infers their types.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "value/value.h"

namespace tavrine::database {

// Plain decimal digits, shortest form that reads back as the same double
// ("0.1", "1e+21" as "1000000000000000000000", -0 as "-0").
std::string floatParameterText(double x);

// The text of each parameter as a C string, or null for nil. Texts that
// are not already terminated are copied into `storage`, which must not be
// touched while the pointers are in use.
std::vector<const char*> parameterTexts(std::span<const value::Value> parameters, std::vector<std::string>& storage);

}  // namespace tavrine::database
