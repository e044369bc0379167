// The start of a view node's JSON, written alike by every engine that shows
// views: the object opened, then "tag", "text" and "key" where not empty.
#pragma once

#include <string_view>

#include "support/json_writer.h"

namespace tavrine::viewtags {

void writeViewJsonHead(json::Writer& w, std::string_view tag, std::string_view text, std::string_view key);

}  // namespace tavrine::viewtags
