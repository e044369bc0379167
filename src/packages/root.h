// The project root: the nearest directory at or above a path that holds
// "tavrine.json".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrine::packages {

// The absolute root, or nullopt when no directory up to the file-system
// root holds a manifest.
std::optional<std::string> FindRoot(std::string_view path);

}  // namespace tavrine::packages
