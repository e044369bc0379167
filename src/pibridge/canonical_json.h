// The text whose SHA-256 identifies a credential: compact, object members
// sorted by key (the last of repeated keys counting), numbers as 64-bit
// floats in shortest form, strings escaped minimally (no HTML escapes,
// \u00xx in lower case), U+2028 and U+2029 escaped.
#pragma once

#include <string>

#include "jsonvalue/record_tree.h"

namespace tavrine::pibridge {

std::string canonicalJSON(jsonvalue::JsonNode node);

}  // namespace tavrine::pibridge
