// Several byte strings kept as one: their count and lengths, then the
// strings themselves, so that one of them is found without reading the
// others.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::support {

std::string WriteByteBundle(std::span<const std::string> parts);

// The parts, pointing into `bytes`; nothing when the bundle is cut short or
// has bytes past its last part.
std::optional<std::vector<std::string_view>> ReadByteBundle(std::string_view bytes);

}  // namespace tavrine::support
