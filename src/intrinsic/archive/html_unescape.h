// HTML character-reference unescaping as browsers read text content: named
// references (the legacy ones also without ";"), decimal and hexadecimal
// references, with the Windows-1252 repair of 0x80..0x9F.
#pragma once

#include <string>
#include <string_view>

namespace tavrine::intrinsic::archive {

// Appends `text` with every character reference replaced to `out`.
void appendHtmlUnescaped(std::string& out, std::string_view text);
std::string htmlUnescape(std::string_view text);

}  // namespace tavrine::intrinsic::archive
