// The checks of canvases and their drawing primitives: a snapshot only ever
// holds canvases of a valid size and primitives with every required
// coordinate and well-typed properties.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "appvm/view.h"
#include "screenmodel/canvas_vocabulary.h"
#include "support/error.h"
#include "value/value.h"

namespace tavrine::appvm {

using screenmodel::CanvasKind;
using screenmodel::canvasKindOf;

// The check of one primitive, fed its render and style properties.
class portableCanvasValidator {
 public:
  portableCanvasValidator() = default;
  explicit portableCanvasValidator(CanvasKind kind);

  CanvasKind kind() const { return kind_; }
  Result<void> accept(std::string_view name, const value::Value& v);
  Result<void> finish(const View& node);

 private:
  Result<void> fail(std::string_view tail) const;

  CanvasKind kind_ = CanvasKind::None;
  std::string_view kindName_;
  std::span<const std::string_view> required_;
  uint16_t seen_ = 0;
  double width_ = 0, height_ = 0, radius_ = 0, projection_ = 0, columns_ = 0, cellSize_ = 0;
  value::Value hits_, colors_, cells_;
};

// A validator for `tag` when it names a drawing primitive.
std::optional<portableCanvasValidator> newPortableCanvasValidator(std::string_view tag);

bool portableCanvasPropertyAllowed(CanvasKind kind, std::string_view name);
// Whether `name` is required for the kind, and its bit in the seen mask.
std::optional<uint16_t> portableCanvasRequiredProperty(CanvasKind kind, std::string_view name);

Result<void> validatePortableCanvas(const View& canvas);
Result<void> validatePortableCanvasChild(const View& child);

std::optional<size_t> portableVectorLength(const value::Value& v);
bool portableCanvasNumberVector(const value::Value& v);

}  // namespace tavrine::appvm
