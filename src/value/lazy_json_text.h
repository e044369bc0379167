// The JSON text of a lazily parsed document, written straight from the
// parser's tables. The parsing package sits above this one, so it hands
// its writer down here when it makes its first lazy value; until then no
// lazy value exists to write.
#pragma once

#include <cstddef>

#include "value/foreign.h"

namespace tavrine::json {
class Writer;
}

namespace tavrine::value {

// Writes `lazy` exactly as its plain form would be written (object keys in
// byte order); false once the text would pass `limit` bytes.
using LazyJsonWriter = bool (*)(const LazyJson& lazy, json::Writer& w, size_t limit);

void setLazyJsonWriter(LazyJsonWriter writer);
// The writer handed down, or null.
LazyJsonWriter lazyJsonWriter();

}  // namespace tavrine::value
