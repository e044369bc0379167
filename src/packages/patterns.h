// The two patterns every part of the package layer checks names and
// versions against, compiled once on first use.
#pragma once

#include <string_view>

namespace tavrine::packages {

// At least two "/"-separated segments of lower-case letters, digits, ".",
// "_" and "-", each beginning with a letter or digit.
bool IsPackageName(std::string_view name);
// An exact Semantic Versioning 2.0.0 version; ranges are not versions.
bool IsVersion(std::string_view version);
// 64 lower-case hexadecimal characters.
bool IsDigestText(std::string_view digest);

}  // namespace tavrine::packages
