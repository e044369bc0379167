// What a view's CSS means for a Tk widget, read as the HTML that `render`
// writes is read by a browser: colours and fonts are inherited by the
// elements inside (a background shows through an element that has none),
// padding becomes the widget's inner padding, margins its packing, a
// border a highlight ring of that width and colour. A widget kind is given
// only the options it has, so nothing a frame asks of it is refused for
// want of the option.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tavrine/desktop/gui_styles.h"

namespace tavrine::desktop {

// What an element passes on to those inside it.
struct nativeGUIInherited {
  std::string background;  // Tk colour; empty: the toolkit's own
  std::string foreground;
  std::string fontFamily;
  int64_t fontSize = 0;  // pixels; 0: unset
  bool bold = false;
  bool italic = false;
  bool fontSet = false;  // some font-* was given on the way down
};

// The element's own style over what it inherits.
nativeGUIInherited nativeGUIInherit(const nativeGUIInherited& outer, const nativeGUIStyle& style);

struct nativeGUIOptionText {
  std::string name;
  std::string value;
};

enum class nativeGUIWidgetClass { Label, Button, Entry, Text, Check, Frame };

// The Tk options of an element of this class with its style and what it
// inherits (`own` is `nativeGUIInherit` of the two); `baseFont` is the font
// the tag gives when no font-* is set ("" for the toolkit's default).
void appendNativeGUIStyleOptions(std::vector<nativeGUIOptionText>& options, nativeGUIWidgetClass kind,
                                 const nativeGUIStyle& style, const nativeGUIInherited& own);

// The Tk font of an element whose font was set by CSS: the family, the
// negative size in pixels, bold and italic.
std::string nativeGUITkFont(const nativeGUIInherited& own);

// The pack options of the element's margin: " -padx {L R} -pady {T B}",
// or nothing.
std::string nativeGUIMarginPack(const nativeGUIStyle& style);

}  // namespace tavrine::desktop
