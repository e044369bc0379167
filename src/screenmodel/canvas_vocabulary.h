// The canvas drawing vocabulary: the seven drawing primitives, the numbers
// each requires, what else each accepts, and the canvas element's own
// properties. The runtime's and the checking session's canvas checks both
// read this one table; each keeps its own messages.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "value/value.h"

namespace tavrine::screenmodel {

// Codes of the drawing primitive kinds; 0 is no primitive.
enum class CanvasKind : uint8_t { None = 0, Rect, Circle, Line, DrawText, PixelText, RayColumns, TileMap };

struct CanvasPrimitive {
  std::string_view tag;
  std::span<const std::string_view> required;  // numbers, in the order they are checked
  std::span<const std::string_view> further;   // also accepted; "delay" is accepted by every kind
};

CanvasKind canvasKindOf(std::string_view tag);
// The primitive of a kind other than None.
const CanvasPrimitive& canvasPrimitive(CanvasKind kind);
// Whether a primitive of the kind takes the property: "delay", a required
// number or a further one. Nothing is allowed for None.
bool canvasPropertyAllowed(CanvasKind kind, std::string_view name);

// The properties of the `canvas` element itself.
inline constexpr std::array<std::string_view, 7> kCanvasProperties = {
    "width", "height", "label", "class", "disabled", "continuous", "frame-rate"};
bool isCanvasProperty(std::string_view name);

// A canvas number: an Int, or a Float that is neither NaN nor infinite.
std::optional<double> canvasNumber(const value::Value& v);
inline bool wholeNumber(double x) { return x == std::trunc(x); }

}  // namespace tavrine::screenmodel
