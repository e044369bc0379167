/*
 * Defines which properties each canvas primitive requires and which others it accepts, as name
 * lists gathered in one table. canvasKindOf turns a tag into a kind, and canvasPrimitive turns the
 * kind back into a table row by subtracting one, so the rows must follow the order of CanvasKind.
 * canvasPropertyAllowed answers from those rows, while canvasNumber checks values instead of
 * names.
 */
#include "screenmodel/canvas_vocabulary.h"

#include <cmath>

namespace tavrine::screenmodel {

namespace {

constexpr std::string_view kRectRequired[] = {"x", "y", "width", "height"};
constexpr std::string_view kRectFurther[] = {"fill", "stroke", "line-width", "blink"};
constexpr std::string_view kCircleRequired[] = {"cx", "cy", "radius"};
constexpr std::string_view kCircleFurther[] = {"fill", "stroke", "line-width"};
constexpr std::string_view kLineRequired[] = {"x1", "y1", "x2", "y2"};
constexpr std::string_view kLineFurther[] = {"stroke", "line-width", "blink"};
// Shared by draw-text and pixel-text, so a change here alters what both require.
constexpr std::string_view kPointRequired[] = {"x", "y"};
constexpr std::string_view kDrawTextFurther[] = {"fill", "stroke", "line-width", "font", "align", "baseline"};
constexpr std::string_view kPixelTextFurther[] = {"fill", "align", "scale"};
constexpr std::string_view kRayColumnsRequired[] = {"x", "y", "width", "height", "projection"};
constexpr std::string_view kRayColumnsFurther[] = {"hits",     "colors",   "stride",     "blue-x",       "blue-y",
                                                   "orange-x", "orange-y", "blue-color", "orange-color", "blue-view",
                                                   "orange-view"};
constexpr std::string_view kTileMapRequired[] = {"x", "y", "columns", "cell-size"};
constexpr std::string_view kTileMapFurther[] = {"cells", "colors"};

// Indexed by CanvasKind - 1.
constexpr CanvasPrimitive kPrimitives[] = {
    {"rect", kRectRequired, kRectFurther},
    {"circle", kCircleRequired, kCircleFurther},
    {"line", kLineRequired, kLineFurther},
    {"draw-text", kPointRequired, kDrawTextFurther},
    {"pixel-text", kPointRequired, kPixelTextFurther},
    {"ray-columns", kRayColumnsRequired, kRayColumnsFurther},
    {"tile-map", kTileMapRequired, kTileMapFurther},
};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

}  // namespace

// Index 2, "line", becomes 3, which is CanvasKind::Line. The match is exact, and an unknown tag
// gives None.
CanvasKind canvasKindOf(std::string_view tag) {
  for (size_t i = 0; i < std::size(kPrimitives); ++i)
    if (kPrimitives[i].tag == tag) return static_cast<CanvasKind>(i + 1);
  return CanvasKind::None;
}

// The kind must not be None: 0 - 1 wraps round to the largest size_t, far outside the table.
const CanvasPrimitive& canvasPrimitive(CanvasKind kind) { return kPrimitives[static_cast<size_t>(kind) - 1]; }

bool canvasPropertyAllowed(CanvasKind kind, std::string_view name) {
  // This test comes first for two reasons: None has no row to look up, and "delay" would otherwise
  // be allowed for it.
  if (kind == CanvasKind::None) return false;
  // "delay" stands in none of the lists, so it is accepted here for every real kind.
  if (name == "delay") return true;
  const CanvasPrimitive& p = canvasPrimitive(kind);
  return listed(p.required, name) || listed(p.further, name);
}

bool isCanvasProperty(std::string_view name) { return listed(kCanvasProperties, name); }

// Only finiteness is tested, so negative and fractional numbers pass. An Int beyond 2^53 in
// magnitude can be rounded by the conversion to double.
std::optional<double> canvasNumber(const value::Value& v) {
  if (v.isInt()) return static_cast<double>(v.asInt());
  if (v.isFloat() && std::isfinite(v.asFloat())) return v.asFloat();
  return std::nullopt;
}

}  // namespace tavrine::screenmodel
