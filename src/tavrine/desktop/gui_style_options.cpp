/*
 * Turns an element's CSS declarations into Tk widget options and pack options. Colours and fonts
 * are first laid over what the surrounding elements pass down, and that result goes both to the
 * options of the element itself and to the elements inside it. Padding, border, width and margin
 * are read from the element's own style alone and are not passed on. Sizes become whole pixels,
 * and a colour that cannot be read is treated as not given.
 */
#include "tavrine/desktop/gui_style_options.h"

#include <array>
#include <vector>

#include "support/unicode.h"
#include "tavrine/desktop/gui_colours.h"
#include "tavrine/desktop/tcl_words.h"

namespace tavrine::desktop {

namespace {

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t at = 0;
  // Stops at eight words, and the rest of the text is dropped. The words are views into the text,
  // which has to outlive them.
  while (at < text.size() && out.size() < 8) {
    size_t start = text.find_first_not_of(" \t\n\r\f\v", at);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t\n\r\f\v", start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

// The four sides of a box shorthand ("padding: 4px 8px" and so on), each
// side then replaced by its own property ("padding-top") when given.
std::array<int64_t, 4> boxSides(const nativeGUIStyle& style, std::string_view name) {
  std::array<int64_t, 4> sides{0, 0, 0, 0};  // top, right, bottom, left
  std::vector<std::string_view> w = words(nativeGUIStyleValue(&style, name));
  std::vector<int64_t> v;
  // A word that is no number, such as "auto", counts as 0, and so does a negative length.
  for (std::string_view x : w) v.push_back(std::max<int64_t>(0, nativeGUISize(x, 0)));
  // "8 rem" written as two words is one length.
  if (w.size() == 2 && w[1] == "rem") v = {std::max<int64_t>(0, nativeGUISize(nativeGUIStyleValue(&style, name), 0))};
  // Sides left out are copied from those given: "4px 8px" makes {4, 8, 4, 8}, and with three
  // values the left side repeats the right. Values after the fourth are ignored.
  switch (v.size()) {
    case 0: break;
    case 1: sides = {v[0], v[0], v[0], v[0]}; break;
    case 2: sides = {v[0], v[1], v[0], v[1]}; break;
    case 3: sides = {v[0], v[1], v[2], v[1]}; break;
    default: sides = {v[0], v[1], v[2], v[3]}; break;
  }
  static constexpr std::array<std::string_view, 4> kSides{"-top", "-right", "-bottom", "-left"};
  // The style is a map and keeps no order of declaration, so a side's own property wins over the
  // shorthand wherever it was written.
  for (size_t i = 0; i < 4; ++i) {
    std::string side = std::string(name) + std::string(kSides[i]);
    if (std::string_view one = nativeGUIStyleValue(&style, side); !one.empty())
      sides[i] = std::max<int64_t>(0, nativeGUISize(one, 0));
  }
  return sides;
}

// The width and colour of a border ("1px solid red", or border-width and
// border-color); no width when its style is none or hidden.
struct Border {
  int64_t width = 0;
  std::string colour;
};

Border borderOf(const nativeGUIStyle& style) {
  Border b;
  std::string_view shorthand = nativeGUIStyleValue(&style, "border");
  bool none = false;
  // The words may come in any order. The fallback of -1 tells a word that is no length from a
  // width of 0, and what is neither a length nor a line style is tried as a colour: "1px solid
  // red" gives width 1 and red, "solid red" gives width 3.
  for (std::string_view w : words(shorthand)) {
    if (w == "none" || w == "hidden") none = true;
    else if (int64_t n = nativeGUISize(w, -1); n >= 0) b.width = n;
    else if (w == "solid" || w == "dashed" || w == "dotted" || w == "double" || w == "groove" || w == "ridge" ||
             w == "inset" || w == "outset") {
      if (b.width == 0) b.width = 3;  // a browser's "medium"
    } else b.colour = nativeGUIColour(w);
  }
  if (std::string_view w = nativeGUIStyleValue(&style, "border-width"); !w.empty()) b.width = nativeGUISize(w, 0);
  if (std::string_view c = nativeGUIStyleValue(&style, "border-color"); !c.empty()) b.colour = nativeGUIColour(c);
  // Applied last, so that "none" in the shorthand also cancels a width from border-width.
  if (none) b.width = 0;
  // A border with no colour of its own takes the text colour, as on a page.
  return b;
}

// Only the first family of the list is used, without its quotes; there is no falling back to the
// later ones. The generic CSS names become Times, Helvetica and Courier, the families Tk provides
// on every platform.
std::string familyOf(std::string_view list) {
  std::string_view first = list.substr(0, list.find(','));
  first = unicode::trimSpace(first);
  while (!first.empty() && (first.front() == '"' || first.front() == '\'')) first.remove_prefix(1);
  while (!first.empty() && (first.back() == '"' || first.back() == '\'')) first.remove_suffix(1);
  if (first == "serif") return "Times";
  if (first == "sans-serif" || first == "system-ui" || first == "ui-sans-serif") return "Helvetica";
  if (first == "monospace" || first == "ui-monospace") return "Courier";
  return std::string(first);
}

}  // namespace

nativeGUIInherited nativeGUIInherit(const nativeGUIInherited& outer, const nativeGUIStyle& style) {
  // Starts from a copy of the outer values, so a property that is missing or unreadable leaves the
  // inherited one standing.
  nativeGUIInherited own = outer;
  if (std::string_view bg = firstNativeGUIStyle(&style, {"background-color", "background"}); !bg.empty()) {
    std::string colour = nativeGUIColour(bg);
    if (!colour.empty()) own.background = std::move(colour);
  }
  if (std::string_view fg = firstNativeGUIStyle(&style, {"color", "foreground"}); !fg.empty()) {
    std::string colour = nativeGUIColour(fg);
    if (!colour.empty()) own.foreground = std::move(colour);
  }
  if (std::string_view family = nativeGUIStyleValue(&style, "font-family"); !family.empty()) {
    own.fontFamily = familyOf(family);
    own.fontSet = true;
  }
  if (std::string_view size = nativeGUIStyleValue(&style, "font-size"); !size.empty()) {
    // An em here is the inherited size, as in a browser.
    std::string_view s = unicode::trimSpace(size);
    // With no size set on the way down, the page's 16 pixels are the base.
    int64_t base = own.fontSize > 0 ? own.fontSize : 16;
    int64_t px = 0;
    // nativeGUISize takes an em as 16 pixels, so its result is rescaled to the base: "1.5em"
    // inside 20 pixels is 24 * 20 / 16 = 30. "rem" also ends in "em" but stays relative to the
    // page, hence the second test.
    if (s.ends_with("em") && !s.ends_with("rem")) px = nativeGUISize(s, 0) * base / 16;
    else if (s.ends_with('%')) px = nativeGUISize(std::string(s.substr(0, s.size() - 1)), 0) * base / 100;
    else px = nativeGUISize(s, 0);
    // A size outside 1 to 999 is ignored and the inherited one stays.
    if (px > 0 && px < 1000) {
      own.fontSize = px;
      own.fontSet = true;
    }
  }
  if (std::string_view weight = nativeGUIStyleValue(&style, "font-weight"); !weight.empty()) {
    // Words give 0 here, so "normal" inside a bold element turns bold off again; numeric weights
    // are bold from 600 up.
    int64_t n = nativeGUISize(weight, 0);
    own.bold = weight == "bold" || weight == "bolder" || n >= 600;
    own.fontSet = true;
  }
  if (std::string_view slant = nativeGUIStyleValue(&style, "font-style"); !slant.empty()) {
    own.italic = slant == "italic" || slant == "oblique";
    own.fontSet = true;
  }
  return own;
}

std::string nativeGUITkFont(const nativeGUIInherited& own) {
  // Tk reads a negative size as pixels and a positive one as points. With nothing set the list is
  // Helvetica, -16, normal, roman.
  std::vector<std::string> parts{own.fontFamily.empty() ? "Helvetica" : own.fontFamily,
                                 std::to_string(-(own.fontSize > 0 ? own.fontSize : 16))};
  parts.push_back(own.bold ? "bold" : "normal");
  parts.push_back(own.italic ? "italic" : "roman");
  return tclList(parts);
}

void appendNativeGUIStyleOptions(std::vector<nativeGUIOptionText>& options, nativeGUIWidgetClass kind,
                                 const nativeGUIStyle& style, const nativeGUIInherited& own) {
  using K = nativeGUIWidgetClass;
  // A Tk frame has neither -foreground nor -font, and asking for them would be an error.
  const bool textLike = kind != K::Frame;
  if (!own.background.empty()) {
    options.push_back({"-background", own.background});
    // A check box's box and a button pressed keep the same ground.
    if (kind == K::Button || kind == K::Check) options.push_back({"-activebackground", own.background});
    options.push_back({"-highlightbackground", own.background});
  }
  if (textLike && !own.foreground.empty()) {
    options.push_back({"-foreground", own.foreground});
    if (kind == K::Button || kind == K::Check) options.push_back({"-activeforeground", own.foreground});
    // The insertion cursor follows the text colour, or it could vanish on a dark background.
    if (kind == K::Entry || kind == K::Text) options.push_back({"-insertbackground", own.foreground});
  }
  if (textLike && own.fontSet) options.push_back({"-font", nativeGUITkFont(own)});
  // A Tk entry has no -padx or -pady.
  if (kind != K::Entry) {
    std::array<int64_t, 4> padding = boxSides(style, "padding");
    if (padding[1] > 0 || padding[0] > 0) {
      // Tk takes one inner padding per axis here, so the larger of the two opposite sides is used:
      // "4px 8px 6px 2px" gives -padx 8 and -pady 6.
      options.push_back({"-padx", std::to_string(std::max(padding[1], padding[3]))});
      options.push_back({"-pady", std::to_string(std::max(padding[0], padding[2]))});
    }
  }
  Border border = borderOf(style);
  if (border.width > 0) {
    std::string colour = !border.colour.empty() ? border.colour : (own.foreground.empty() ? "black" : own.foreground);
    options.push_back({"-highlightthickness", std::to_string(border.width)});
    // This repeats an option already given with the background and must come after it, since Tk
    // lets the last value win. Both colours are set so that the ring looks the same with and
    // without the focus.
    options.push_back({"-highlightbackground", colour});
    options.push_back({"-highlightcolor", colour});
    // Otherwise the widget's own raised or sunken edge would show inside the ring.
    if (kind == K::Button || kind == K::Entry) options.push_back({"-borderwidth", "0"});
  }
  // Tk measures a frame's width in pixels but that of the text widgets in characters, counted here
  // as 8 pixels each: "200px" is 200 for a frame and 25 for a label. "auto" and "100%" are no
  // lengths and add no option.
  if (int64_t width = nativeGUISize(nativeGUIStyleValue(&style, "width"), -1); width > 0)
    options.push_back({"-width", std::to_string(kind == K::Frame ? width : width / 8)});
}

std::string nativeGUIMarginPack(const nativeGUIStyle& style) {
  std::array<int64_t, 4> m = boxSides(style, "margin");
  std::string out;
  if (m[1] == 0 && m[3] == 0 && m[0] == 0 && m[2] == 0) return out;
  auto pair = [](int64_t a, int64_t b) {
    return a == b ? std::to_string(a) : "{" + std::to_string(a) + " " + std::to_string(b) + "}";
  };
  // The sides are stored top, right, bottom, left, while pack wants left before right: "4px 8px
  // 6px 2px" gives " -padx {2 8} -pady {4 6}". The leading blank lets the text be appended to a
  // pack command.
  out += " -padx " + pair(m[3], m[1]) + " -pady " + pair(m[0], m[2]);
  return out;
}

}  // namespace tavrine::desktop
