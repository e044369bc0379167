// The window's script, embedded in the command at build time.
#pragma once

#include <string_view>

namespace tavrine::desktop {

std::string_view nativeGUIScript();

}  // namespace tavrine::desktop
