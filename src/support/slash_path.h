// Lexical cleaning of slash-separated paths, shared by every place that
// compares or checks paths without touching the file system.
#pragma once

#include <string>
#include <string_view>

namespace tavrine {

// Repeated slashes collapse, "." elements go, each ".." removes the element
// before it (at the root it is dropped), no trailing slash; the empty path
// cleans to ".".
std::string CleanSlashPath(std::string_view path);

}  // namespace tavrine
