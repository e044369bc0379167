// Declaration text written straight into a caller's buffer, so a stylesheet
// is built in one buffer without a copy per rule.
#pragma once

#include <string>

#include "support/error.h"
#include "value/plain.h"

namespace tavrine::viewstyle {

// Appends "name:value;" per entry (null counts as empty); the bounds of
// one `:style` Dict apply to what this call appends.
Result<void> appendDict(std::string& out, const value::Map* map);
// About the size of what appendDict writes for `map`.
size_t dictSizeEstimate(const value::Map* map);

}  // namespace tavrine::viewstyle
