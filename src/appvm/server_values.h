// Reading what server main and stream steps give back.
#pragma once

#include <string_view>

#include "support/error.h"
#include "value/host_access.h"
#include "value/value.h"

namespace tavrine::appvm {

// `Ok` of a Result gives its payload and `Error` fails with `prefix` and
// the payload's plain text; any other value is answered as it is.
Result<value::Value> unwrappedResult(const value::Value& outcome, std::string_view prefix);

// The entries of a Dict (a plain map or the machine's own), or null.
value::Ref<value::Map> dictEntries(const value::Value& dict);

}  // namespace tavrine::appvm
