/*
 * Checks a canvas view and its drawing primitives and returns the message of the first rule
 * broken. A canvas has its own properties checked first, then each child goes through a fresh
 * validator. The validator takes properties one at a time in accept, which judges what a single
 * value can show and stores numbers and vectors. Its finish then judges what needs several
 * properties together, as well as the node's children, so it must be called after the last accept.
 */
#include "appvm/canvas_validation.h"

#include <cmath>
#include <string>

#include "intrinsic/ray_frame.h"
#include "value/plain.h"
#include "value/vectors.h"

namespace tavrine::appvm {

namespace {

using screenmodel::canvasPrimitive;

std::optional<double> number(const value::Value& v) { return screenmodel::canvasNumber(v); }

bool whole(double x) { return screenmodel::wholeNumber(x); }

// Passes for a typed list of Strings and a generic list of Strings; the
// message tail otherwise.
std::optional<std::string_view> colorsProblem(const value::Value& colors) {
  // An empty list passes here; finish has already refused empty colors by their length.
  if (value::asStringVector(colors)) return std::nullopt;
  if (const value::List* l = value::asList(colors)) {
    for (const value::Value& x : l->items)
      if (!value::isString(x)) return " :colors entries must be Strings";
    return std::nullopt;
  }
  // A typed list of other elements is a Vector all the same, whichever form
  // the frame passed it in.
  if (value::asIntVector(colors) || value::asFloatVector(colors) || value::asBoolVector(colors))
    return " :colors entries must be Strings";
  return " :colors must be a Vector";
}

}  // namespace

std::optional<portableCanvasValidator> newPortableCanvasValidator(std::string_view tag) {
  CanvasKind k = canvasKindOf(tag);
  if (k == CanvasKind::None) return std::nullopt;
  return portableCanvasValidator(k);
}

// The name and the required list are views that own nothing; they point into the vocabulary's
// data, which has to outlive the validator.
portableCanvasValidator::portableCanvasValidator(CanvasKind kind)
    : kind_(kind), kindName_(canvasPrimitive(kind).tag), required_(canvasPrimitive(kind).required) {}

bool portableCanvasPropertyAllowed(CanvasKind kind, std::string_view name) {
  return screenmodel::canvasPropertyAllowed(kind, name);
}

std::optional<uint16_t> portableCanvasRequiredProperty(CanvasKind kind, std::string_view name) {
  // None is answered before the vocabulary is asked for a primitive.
  if (kind == CanvasKind::None) return std::nullopt;
  std::span<const std::string_view> required = canvasPrimitive(kind).required;
  // The bit is the name's position in the required list, so the second name gives 1 << 1 = 2.
  // finish walks the same list by the same positions. The 16-bit mask allows for at most 16
  // required names.
  for (size_t i = 0; i < required.size(); ++i)
    if (required[i] == name) return static_cast<uint16_t>(1u << i);
  return std::nullopt;
}

// Each tail brings its own leading blank. This member hides the free function of the same name,
// which is why that one is called with its namespace.
Result<void> portableCanvasValidator::fail(std::string_view tail) const {
  std::string m(kindName_);
  m += tail;
  return tavrine::fail(std::move(m));
}

// Properties may come in any order, and a required number given twice keeps the later value. A
// refused value leaves its seen bit as it was.
Result<void> portableCanvasValidator::accept(std::string_view name, const value::Value& v) {
  if (!portableCanvasPropertyAllowed(kind_, name)) return fail(" does not support :" + std::string(name));
  // Required names are settled here and never reach the type rules below. A required name outside
  // the six stored ones only sets its bit.
  if (auto bit = portableCanvasRequiredProperty(kind_, name)) {
    auto n = number(v);
    if (!n) return fail(" :" + std::string(name) + " must be a Number");
    seen_ |= *bit;
    if (name == "width") width_ = *n;
    else if (name == "height") height_ = *n;
    else if (name == "radius") radius_ = *n;
    else if (name == "projection") projection_ = *n;
    else if (name == "columns") columns_ = *n;
    else if (name == "cell-size") cellSize_ = *n;
    return {};
  }
  if (name == "fill" || name == "font" || name == "align" || name == "stroke" || name == "baseline") {
    if (!value::isString(v)) return fail(" :" + std::string(name) + " must be a String");
  } else if (name == "blink") {
    if (!v.isBool()) return fail(" :blink must be a Bool");
  } else if (name == "delay" || name == "line-width") {
    // Zero is allowed for both.
    auto n = number(v);
    if (!n || *n < 0) return fail(" :" + std::string(name) + " must be a non-negative Number");
  } else if (name == "scale") {
    auto n = number(v);
    if (!n || !whole(*n) || *n < 1) return fail(" :scale must be a positive whole Number");
  } else if (name == "stride") {
    auto n = number(v);
    if (!n || !whole(*n) || *n < 3) return tavrine::fail("ray-columns :stride must be a whole Number of at least 3");
  } else if (name == "hits") {
    // The three vectors are only stored here. Their lengths and entries are judged in finish, next
    // to the numbers they belong with.
    hits_ = v;
  } else if (name == "colors") {
    colors_ = v;
  } else if (name == "cells") {
    cells_ = v;
  }
  return {};
}

Result<void> portableCanvasValidator::finish(const View& node) {
  // The stored numbers start at 0, so only the mask tells a missing property from a given 0. With
  // three required names and a mask of 101 in binary, the second name is reported.
  for (size_t i = 0; i < required_.size(); ++i)
    if ((seen_ & (1u << i)) == 0) return fail(" :" + std::string(required_[i]) + " must be a Number");
  switch (kind_) {
    case CanvasKind::Rect:
      if (width_ < 0 || height_ < 0) return tavrine::fail("rect width and height must be non-negative Numbers");
      break;
    case CanvasKind::Circle:
      if (radius_ < 0) return tavrine::fail("circle :radius must be a non-negative Number");
      break;
    case CanvasKind::RayColumns: {
      auto hits = portableVectorLength(hits_);
      auto colors = portableVectorLength(colors_);
      // The negated comparison refuses NaN along with zero and negative numbers. A ray frame
      // counts as :hits through its length, and the entries of :hits are not looked at here.
      if (!(width_ > 0 && height_ > 0 && projection_ > 0) || !hits || *hits < 1 || !colors || *colors < 1)
        return tavrine::fail("ray-columns requires positive dimensions/projection and non-empty :hits/:colors Vectors");
      if (auto problem = colorsProblem(colors_)) return fail(*problem);
      break;
    }
    case CanvasKind::TileMap: {
      auto colors = portableVectorLength(colors_);
      // Cells need only be a vector and may be empty, while colors need at least one entry.
      if (!whole(columns_) || columns_ < 1 || !(cellSize_ > 0) || !portableVectorLength(cells_) || !colors ||
          *colors < 1)
        return tavrine::fail("tile-map requires positive columns/cell-size and :cells/:colors Vectors");
      if (auto problem = colorsProblem(colors_)) return fail(*problem);
      // Typed lists of Bools or Strings have a length and so get past the test above; they are
      // refused here.
      if (!portableCanvasNumberVector(cells_)) return tavrine::fail("tile-map :cells entries must be finite Numbers");
      break;
    }
    default:
      break;
  }
  // Only the two text kinds may have children, and each child must be a bare text node: no tag and
  // no children of its own.
  bool textual = kind_ == CanvasKind::DrawText || kind_ == CanvasKind::PixelText;
  for (size_t i = 0; i < node.childCount(); ++i) {
    const View& c = node.child(i);
    if (!textual) return fail(" cannot have children");
    if (!c.Tag.empty() || c.childCount() > 0) return fail(" children must be text");
  }
  return {};
}

// No result means the value is not a vector at all, which callers tell apart from an empty
// vector's 0.
std::optional<size_t> portableVectorLength(const value::Value& v) {
  if (const value::List* l = value::asList(v)) return l->items.size();
  if (const auto* x = value::asIntVector(v)) return x->size();
  if (const auto* x = value::asFloatVector(v)) return x->size();
  if (const auto* x = value::asBoolVector(v)) return x->size();
  if (const auto* x = value::asStringVector(v)) return x->size();
  if (v.is(value::ObjectKind::RayFrame))
    if (const auto* frame = dynamic_cast<const intrinsic::RayFrame*>(v.object())) return frame->Len();
  return std::nullopt;
}

// Ints are finite by nature and need no walk. A generic list is tested entry by entry, and empty
// lists pass.
bool portableCanvasNumberVector(const value::Value& v) {
  if (value::asIntVector(v)) return true;
  if (const auto* x = value::asFloatVector(v)) {
    for (double d : x->items())
      if (!std::isfinite(d)) return false;
    return true;
  }
  if (const value::List* l = value::asList(v)) {
    for (const value::Value& x : l->items)
      if (!number(x)) return false;
    return true;
  }
  return false;
}

// A child already marked as validated is taken at its word, so the mark may be set only after
// these same checks have passed.
Result<void> validatePortableCanvasChild(const View& child) {
  if (child.canvasValidated) return {};
  CanvasKind k = canvasKindOf(child.Tag);
  if (k == CanvasKind::None) return tavrine::fail("canvas children must be drawing primitives");
  portableCanvasValidator check(k);
  // A child without properties goes straight to finish, which reports the first required one as
  // missing.
  if (child.Props)
    for (const PropertyEntry& e : *child.Props)
      if (auto r = check.accept(e.name, e.value); !r) return r;
  return check.finish(child);
}

// A missing dimension fails just like a bad one. Both ends of the range are included: 4096 passes,
// 0 and 4097 do not.
Result<void> validatePortableCanvas(const View& canvas) {
  auto dimension = [&](std::string_view name) -> bool {
    const value::Value* v = canvas.Props ? canvas.Props->get(name) : nullptr;
    auto n = v ? number(*v) : std::nullopt;
    return n && whole(*n) && *n >= 1 && *n <= 4096;
  };
  if (!dimension("width") || !dimension("height"))
    return fail("canvas width and height must be whole Number values from 1..4096");
  if (canvas.Props) {
    for (const PropertyEntry& e : *canvas.Props) {
      const std::string& name = e.name;
      if (name == "width" || name == "height") continue;
      if (name == "class" || name == "label") {
        if (!value::isString(e.value)) return fail("canvas :" + name + " must be a String");
      } else if (name == "disabled" || name == "continuous" || name == "buffered-keys") {
        if (!e.value.isBool()) return fail("canvas :" + name + " must be a Bool");
      } else if (name == "frame-rate") {
        auto n = number(e.value);
        // Written as a negated comparison so that NaN is refused too; fractions such as 0.5 pass.
        if (!n || !(*n > 0) || *n > 240)
          return fail("canvas :frame-rate must be a Number from greater than 0 through 240");
      } else {
        return fail("canvas does not support :" + name);
      }
    }
  }
  for (size_t i = 0; i < canvas.childCount(); ++i)
    if (auto r = validatePortableCanvasChild(canvas.child(i)); !r) return r;
  return {};
}

}  // namespace tavrine::appvm
