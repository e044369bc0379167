// A canvas element as one Tk canvas whose items are the element's drawing
// primitives, enlarged by a whole scale; clicks come back in the canvas's
// own coordinates.
#include <limits>
#include <string>

#include "tavrine/desktop/gui_renderer.h"
#include "tavrine/desktop/gui_values.h"
#include "tavrine/desktop/tcl_words.h"

namespace tavrine::desktop {

namespace {

// Coordinates come from the program: a product that does not fit is held
// at the integers' ends rather than wrapping around.
int64_t times(int64_t a, int64_t b) {
  int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  // A product can only overflow when neither factor is zero, so comparing the signs is enough:
  // unlike signs go to the lowest value, like signs to the highest.
  return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

int64_t plus(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum can only overflow when both operands have the same sign, so the sign of a alone tells
  // which end was passed.
  return a < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

int64_t number(const appvm::View& node, std::string_view name, int64_t fallback = 0) {
  return nativeGUIInt(nativeGUIProperty(node, name), fallback);
}

std::string textOr(const appvm::View& node, std::string_view name, std::string_view fallback) {
  std::string text = nativeGUIString(nativeGUIProperty(node, name));
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace

// Picks the largest whole scale from 1 to 4 at which the canvas still fits 768 by 672. A canvas of
// 320 by 200 gets 2: 320 <= 384 and 200 <= 336 allow 2, but 320 > 256 rules out 3. Dividing the
// limit instead of multiplying the size keeps huge sizes from overflowing. A canvas larger than
// the limit stays at 1.
int64_t nativeGUICanvasScale(int64_t width, int64_t height) {
  int64_t scale = 1;
  while (scale < 4 && width <= 768 / (scale + 1) && height <= 672 / (scale + 1)) ++scale;
  return scale;
}

// Writes one tvn_canvas_item line, with the coordinates joined by spaces inside one quoted word.
// The tag and the option values go through appendTclWord; path, kind and option names are written
// as they are, so callers must pass words that need no quoting.
void nativeGUIRenderer::canvasItem(std::string_view path, std::string_view kind, std::string_view tag,
                                   std::initializer_list<int64_t> coordinates,
                                   std::initializer_list<nativeGUIOption> options) {
  script_ += "tvn_canvas_item ";
  script_ += path;
  script_ += ' ';
  script_ += kind;
  script_ += ' ';
  appendTclWord(script_, tag);
  script_ += " \"";
  bool first = true;
  for (int64_t c : coordinates) {
    if (!first) script_ += ' ';
    first = false;
    script_ += std::to_string(c);
  }
  script_ += '"';
  for (const nativeGUIOption& o : options) {
    script_ += ' ';
    script_ += o.name;
    script_ += ' ';
    appendTclWord(script_, o.value);
  }
  script_ += '\n';
}

void nativeGUIRenderer::renderCanvas(std::string_view path, std::string_view side, const nativeGUIStyle& style,
                                     const appvm::View& node, const nativeGUIInherited& own) {
  const int64_t width = number(node, "width", 320);
  const int64_t height = number(node, "height", 200);
  const int64_t scale = nativeGUICanvasScale(width, height);
  std::vector<nativeGUIOptionText> options{{"-width", std::to_string(times(width, scale))},
                                           {"-height", std::to_string(times(height, scale))},
                                           {"-highlightthickness", "0"}};
  // A canvas is transparent on a page: the ground around it shows through.
  if (!own.background.empty()) options.push_back({"-background", own.background});
  command("canvas", path, options);
  line("tvn_canvas_begin " + std::string(path));
  // Tags come from the child's position, so the third child is tvn-item-2 even when an earlier
  // child draws nothing.
  for (size_t i = 0; i < node.childCount(); ++i)
    renderCanvasChild(path, scale, "tvn-item-" + std::to_string(i), node.child(i));
  line("tvn_canvas_end " + std::string(path));
  std::string_view handler = nativeGUIHandler(node, "pointer");
  if (!handler.empty() && !nativeGUIBool(nativeGUIProperty(node, "disabled"))) {
    static constexpr std::pair<int, std::string_view> kButtons[] = {{1, "left"}, {2, "middle"}, {3, "right"}};
    for (const auto& [button, name] : kButtons) {
      script_ += "bind ";
      script_ += path;
      // Tk replaces %x and %y with the click's position when the event fires. That position is in
      // enlarged pixels, so the scale goes along as the last argument for bringing it back to the
      // canvas's own units.
      script_ += " <Button-" + std::to_string(button) + "> [list tvn_pointer ";
      appendTclWord(script_, handler);
      script_ += " %x %y ";
      appendTclWord(script_, name);
      script_ += ' ';
      script_ += std::to_string(scale);
      script_ += "]\n";
    }
  }
  pack(path, side, &style);
}

void nativeGUIRenderer::renderCanvasChild(std::string_view path, int64_t s, std::string_view tag,
                                          const appvm::View& element) {
  const std::string& kind = element.Tag;
  auto scaled = [&](int64_t v) { return times(s, v); };
  if (kind == "line") {
    canvasItem(path, "line", tag,
               {scaled(number(element, "x1")), scaled(number(element, "y1")), scaled(number(element, "x2")),
                scaled(number(element, "y2"))},
               {{"-fill", textOr(element, "stroke", "black")},
                {"-width", std::to_string(scaled(number(element, "line-width", 1)))}});
    return;
  }
  // Both shapes are reduced to the two opposite corners that Tk takes for a rectangle or an oval.
  // A circle with cx 10, cy 10 and radius 4 becomes 6 6 14 14, and at scale 2 the item gets 12 12
  // 28 28.
  if (kind == "rect" || kind == "circle") {
    int64_t x1, y1, x2, y2;
    if (kind == "rect") {
      const int64_t x = number(element, "x"), y = number(element, "y");
      x1 = x;
      y1 = y;
      x2 = plus(x, number(element, "width"));
      y2 = plus(y, number(element, "height"));
    } else {
      const int64_t cx = number(element, "cx"), cy = number(element, "cy"), r = number(element, "radius");
      x1 = plus(cx, -r);
      y1 = plus(cy, -r);
      x2 = plus(cx, r);
      y2 = plus(cy, r);
    }
    canvasItem(path, kind == "rect" ? "rectangle" : "oval", tag, {scaled(x1), scaled(y1), scaled(x2), scaled(y2)},
               {{"-fill", textOr(element, "fill", "")},
                {"-outline", textOr(element, "stroke", "black")},
                {"-width", std::to_string(scaled(number(element, "line-width", 1)))}});
    return;
  }
  if (kind == "tile-map") {
    auto cells = inspectNativeGUIVector(nativeGUIProperty(element, "cells"));
    auto colours = inspectNativeGUIVector(nativeGUIProperty(element, "colors"));
    const int64_t columns = number(element, "columns", 1);
    const int64_t cellSize = number(element, "cell-size", 1);
    // Nothing is drawn unless both properties can be read as vectors, there is at least one
    // colour, and columns and cell size are positive. The column check also keeps the remainder
    // and division below from dividing by zero.
    if (!cells || !colours || columns <= 0 || cellSize <= 0 || colours->len() < 1) return;
    const int64_t edge = scaled(cellSize);
    const int64_t originX = scaled(number(element, "x")), originY = scaled(number(element, "y"));
    const size_t count = cells->len();
    const size_t colourCount = colours->len();
    std::string cellTag(tag);
    cellTag += '-';
    // The tag buffer is reused: each drawn cell cuts it back to this length and appends its index,
    // as in tvn-item-2-7.
    const size_t stem = cellTag.size();
    for (size_t i = 0; i < count; ++i) {
      std::optional<int64_t> g = cells->integer(i);
      // A cell that holds no integer, or an index outside the colour list, is left undrawn; its
      // neighbours keep their places because each position comes from i.
      if (!g || *g < 0 || static_cast<uint64_t>(*g) >= colourCount) continue;
      std::optional<std::string_view> colour = colours->string(static_cast<size_t>(*g));
      if (!colour) continue;
      // Cells run row by row: with 3 columns, cell 7 is in column 1 of row 2. With an edge of 16
      // and an origin of 0 it covers 16 32 to 32 48.
      const int64_t column = static_cast<int64_t>(i % static_cast<uint64_t>(columns));
      const int64_t row = static_cast<int64_t>(i / static_cast<uint64_t>(columns));
      const int64_t left = plus(originX, times(edge, column)), top = plus(originY, times(edge, row));
      cellTag.resize(stem);
      cellTag += std::to_string(i);
      canvasItem(path, "rectangle", cellTag, {left, top, plus(left, edge), plus(top, edge)},
                 {{"-fill", std::string(*colour)}, {"-outline", ""}, {"-width", "1"}});
    }
    return;
  }
  if (kind == "draw-text" || kind == "pixel-text") {
    std::string font = nativeGUIFont(nativeGUIString(nativeGUIProperty(element, "font")), s);
    // When no font results from the property, the text size is 10 pixels times both scales; Tk
    // reads a negative font size as pixels. Canvas scale 2 with an element scale of 3 gives
    // monospace -60.
    if (font.empty()) font = "monospace -" + std::to_string(times(times(s, number(element, "scale", 1)), 10));
    // The nw anchor makes x and y the top left corner of the text; Tk would centre it there by
    // default.
    canvasItem(path, "text", tag, {scaled(number(element, "x")), scaled(number(element, "y"))},
               {{"-text", nativeGUIText(element)},
                {"-anchor", "nw"},
                {"-font", font},
                {"-fill", textOr(element, "fill", "black")}});
  }
}

}  // namespace tavrine::desktop
