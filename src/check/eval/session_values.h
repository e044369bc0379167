// The values the session itself makes for its module tables: a declared
// function, constructor, protocol method or host task named as a value, a
// record type as a value, and a case of a variant without payload.
#pragma once

#include <string>

#include "phase0/syntax/syntax_tree.h"
#include "value/value.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// A function value carrying only its name; calling it calls that name.
value::Value namedFunctionValue(std::string name);
// A builtin named as a value at `at`.
value::Value builtinFunctionValue(std::string name, const Span& at);
// A record type named as a value; calling it constructs a record.
value::Value recordTypeValue(std::string name);
// A payload-less case: its qualified variant type name and case name.
value::Value variantCaseValue(std::string typeName, std::string caseName);

}  // namespace tavrine::check
