// Base64: the standard alphabet with padding, and the URL-safe alphabet
// without padding. Decoding is strict: wrong alphabet, bad padding, stray
// bits or whitespace give nullopt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrine::base64 {

std::string encode(std::string_view bytes);
std::optional<std::string> decode(std::string_view text);
std::string encodeUrlUnpadded(std::string_view bytes);
std::optional<std::string> decodeUrlUnpadded(std::string_view text);

}  // namespace tavrine::base64
