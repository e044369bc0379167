// CSS colours as Tk reads them. Tk knows the CSS colour names and six-digit
// hexadecimal colours, but reads "#abc" as four bits a channel and knows
// neither the functional forms nor transparency, so those are turned into
// "#rrggbb" here; an alpha channel is laid over the white of a page, as a
// browser shows it over the document's background.
#pragma once

#include <string>
#include <string_view>

namespace tavrine::desktop {

// The Tk colour of a CSS colour value: empty for "transparent" (nothing to
// paint); a value this does not recognise is handed on as it is, for Tk to
// take or refuse.
std::string nativeGUIColour(std::string_view css);

}  // namespace tavrine::desktop
