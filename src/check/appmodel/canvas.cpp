// The checks of a rendered `canvas` element: its own properties, then each
// child against the drawing vocabulary (screenmodel). The first violation
// is the render's one diagnostic, at the view it concerns.
#include <string>

#include "check/appmodel/app_model.h"
#include "check/appmodel/model_diagnostic.h"
#include "screenmodel/canvas_vocabulary.h"
#include "support/diagnostic_codes.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using screenmodel::CanvasKind;
using screenmodel::canvasNumber;
using screenmodel::wholeNumber;

// `at` decides where the diagnostic points: the canvas or primitive for its own properties, the
// nested child when that child is not plain text.
Diagnostic canvasFailure(std::string message, const View& at) { return modelDiagnostic(diag::kWrongKind, std::move(message), at.Span); }

// Null means the property is absent, which callers keep apart from a present value of the wrong
// kind. The pointer leads into the view's own `Props` and is good only while they stay unchanged.
const value::Value* prop(const View& v, std::string_view name) {
  auto it = v.Props.find(name);
  return it == v.Props.end() ? nullptr : &it->second;
}

// The first property outside the accepted ones, named in the message.
template <class Accepts>
std::optional<Diagnostic> rejectUnknownCanvasProperties(std::string_view tag, const View& v, Accepts accepts) {
  // The predicate lets the canvas and its primitives share this loop: the canvas passes its own
  // property test, a primitive one bound to its kind.
  for (const auto& [name, value] : v.Props)
    if (!accepts(name)) return canvasFailure(std::string(tag) + " does not support :" + name, v);
  return std::nullopt;
}

// A present property must pass `ok`; an absent one passes.
template <class Ok>
bool absentOr(const View& v, std::string_view name, Ok ok) {
  const value::Value* p = prop(v, name);
  return !p || ok(*p);
}

// The bound is inclusive, so with `low` 0 a zero passes. A value that canvasNumber gives no number
// for fails instead of being skipped.
bool numberAtLeast(const value::Value& v, double low) {
  auto n = canvasNumber(v);
  return n && *n >= low;
}

// With `low` 3, the value 3 passes, 2 is too small and 3.5 is not whole.
bool wholeAtLeast(const value::Value& v, double low) {
  auto n = canvasNumber(v);
  return n && wholeNumber(*n) && *n >= low;
}

// Null covers both an absent property and one that is not a list, so callers need a single test
// for the two.
const value::List* vectorOf(const value::Value* v) { return v ? value::asList(*v) : nullptr; }

// An empty list passes, so callers that need an entry test for emptiness first.
bool allStrings(const value::List& list) {
  for (const value::Value& item : list.items)
    if (!value::isString(item)) return false;
  return true;
}

// Called through checkOptional, although :hits and :colors are mandatory: the required list of the
// vocabulary is checked as numbers only, so vectors need their own test.
std::optional<Diagnostic> checkRayColumns(const View& v) {
  const value::List* hits = vectorOf(prop(v, "hits"));
  if (!hits || hits->items.empty()) return canvasFailure("ray-columns :hits must be a non-empty Vector", v);
  const value::List* colors = vectorOf(prop(v, "colors"));
  if (!colors || colors->items.empty()) return canvasFailure("ray-columns :colors must be a non-empty Vector", v);
  if (!allStrings(*colors)) return canvasFailure("ray-columns :colors entries must be Strings", v);
  // Both dereferences rely on validateCanvasChild having found :projection to be a number. That
  // holds only while the vocabulary lists it among the required numbers of ray columns.
  if (!(*canvasNumber(*prop(v, "projection")) > 0))
    return canvasFailure("ray-columns :projection must be a positive Number", v);
  if (!absentOr(v, "stride", [](const value::Value& s) { return wholeAtLeast(s, 3); }))
    return canvasFailure("ray-columns :stride must be a whole Number of at least 3", v);
  return std::nullopt;
}

// :cells may be empty, but :colors needs at least one entry.
std::optional<Diagnostic> checkTileMap(const View& v) {
  const value::List* cells = vectorOf(prop(v, "cells"));
  const value::List* colors = vectorOf(prop(v, "colors"));
  if (!cells || !colors || colors->items.empty())
    return canvasFailure("tile-map requires :cells and :colors Vectors", v);
  if (!allStrings(*colors)) return canvasFailure("tile-map :colors entries must be Strings", v);
  for (const value::Value& cell : cells->items)
    if (!canvasNumber(cell)) return canvasFailure("tile-map :cells entries must be finite Numbers", v);
  return std::nullopt;
}

// The size rules of the required numbers, which are known to be numbers here.
std::optional<Diagnostic> checkSizes(CanvasKind kind, std::string_view tag, const View& v) {
  // Neither the pointer nor the optional is tested, so only names from the kind's required list
  // may be passed. An absent property would be a null dereference.
  auto number = [&](std::string_view name) { return *canvasNumber(*prop(v, name)); };
  switch (kind) {
    case CanvasKind::Rect:
    case CanvasKind::RayColumns: {
      // The two kinds differ only at zero: a width of 0 is accepted for a rectangle and refused
      // for ray columns, while -1 is refused for both.
      bool positive = kind == CanvasKind::RayColumns;
      std::string rule = positive ? "a positive Number" : "a non-negative Number";
      for (std::string_view side : {"width", "height"}) {
        double n = number(side);
        if (n < 0 || (positive && n == 0))
          return canvasFailure(std::string(tag) + " :" + std::string(side) + " must be " + rule, v);
      }
      return std::nullopt;
    }
    case CanvasKind::Circle:
      if (number("radius") < 0) return canvasFailure("circle :radius must be a non-negative Number", v);
      return std::nullopt;
    case CanvasKind::TileMap: {
      // 1 is the smallest accepted value; 0.5 fails the lower bound and 2.5 the whole-number test.
      double columns = number("columns");
      if (columns < 1 || !wholeNumber(columns))
        return canvasFailure("tile-map :columns must be a positive whole Number", v);
      if (!(number("cell-size") > 0)) return canvasFailure("tile-map :cell-size must be a positive Number", v);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// The rules of the properties a primitive may have beside its required
// numbers, in the order they are checked.
std::optional<Diagnostic> checkOptional(CanvasKind kind, const std::string& tag, const View& v) {
  // One list serves every kind, because properties that a kind does not support were already
  // rejected by name. The order of the checks decides which message is given: a bad :fill is
  // reported before a bad :hits.
  for (std::string_view name : {"fill", "stroke", "font", "align", "baseline"})
    if (!absentOr(v, name, value::isString)) return canvasFailure(tag + " :" + std::string(name) + " must be a String", v);
  if (!absentOr(v, "blink", [](const value::Value& b) { return b.isBool(); }))
    return canvasFailure(tag + " :blink must be a Bool", v);
  if (kind == CanvasKind::RayColumns)
    if (auto d = checkRayColumns(v)) return d;
  if (kind == CanvasKind::TileMap)
    if (auto d = checkTileMap(v)) return d;
  // Zero is a valid line width and delay, but :scale starts at 1, so 0 and 1.5 are both refused
  // there.
  if (!absentOr(v, "line-width", [](const value::Value& n) { return numberAtLeast(n, 0); }))
    return canvasFailure(tag + " :line-width must be a non-negative Number", v);
  if (!absentOr(v, "delay", [](const value::Value& n) { return numberAtLeast(n, 0); }))
    return canvasFailure(tag + " :delay must be a non-negative Number", v);
  if (!absentOr(v, "scale", [](const value::Value& n) { return wholeAtLeast(n, 1); }))
    return canvasFailure(tag + " :scale must be a positive whole Number", v);
  return std::nullopt;
}

// The order of the steps matters. The kind selects the property rules, and the required numbers
// must be proved present before checkOptional and checkSizes, which dereference them without a
// test.
std::optional<Diagnostic> validateCanvasChild(const View& v) {
  CanvasKind kind = screenmodel::canvasKindOf(v.Tag);
  if (kind == CanvasKind::None) return canvasFailure("canvas children must be drawing primitives", v);
  const std::string& tag = v.Tag;
  auto accepts = [kind](std::string_view name) { return screenmodel::canvasPropertyAllowed(kind, name); };
  if (auto d = rejectUnknownCanvasProperties(tag, v, accepts)) return d;
  // After this loop each required property is known to exist and to be a number.
  for (std::string_view name : screenmodel::canvasPrimitive(kind).required) {
    const value::Value* p = prop(v, name);
    if (!p || !canvasNumber(*p)) return canvasFailure(tag + " :" + std::string(name) + " must be a Number", v);
  }
  // Known properties and every required number present: when that is all
  // there is, no optional rule applies (most primitives of a large canvas),
  // except that ray columns and tile maps require vectors beside them.
  bool onlyRequired = v.Props.size() == screenmodel::canvasPrimitive(kind).required.size() &&
                      kind != CanvasKind::RayColumns && kind != CanvasKind::TileMap;
  // Comparing counts is enough because the required names were all found above, so a surplus entry
  // must be optional. If a kind requires three numbers, three properties skip this call and a
  // fourth, such as :fill, brings it back.
  if (!onlyRequired)
    if (auto d = checkOptional(kind, tag, v)) return d;
  // Runs even when the optional rules were skipped, since the sizes are among the required
  // numbers.
  if (auto d = checkSizes(kind, tag, v)) return d;
  bool textual = kind == CanvasKind::DrawText || kind == CanvasKind::PixelText;
  // A primitive that is not textual fails on its first child. A textual one may have none, or
  // several that each have an empty tag and no children of their own.
  for (const value::Ref<View>& child : v.Children) {
    if (!textual) return canvasFailure(tag + " cannot have children", v);
    if (!child->Tag.empty() || !child->Children.empty()) return canvasFailure(tag + " children must be text", *child);
  }
  return std::nullopt;
}

}  // namespace

// The canvas's own properties come first, then the children in order, and the first violation ends
// the walk.
std::optional<Diagnostic> validateCanvas(const View& canvas) {
  for (std::string_view side : {"width", "height"}) {
    const value::Value* p = prop(canvas, side);
    auto n = p ? canvasNumber(*p) : std::nullopt;
    // Testing `n` first covers an absent side and one that is no number, and guards the
    // dereferences after it. 1 and 4096 pass; 0, 4097 and 10.5 do not.
    if (!n || !wholeNumber(*n) || *n < 1 || *n > 4096)
      return canvasFailure("canvas width and height must be whole Number values from 1..4096", canvas);
  }
  if (auto d = rejectUnknownCanvasProperties("canvas", canvas, screenmodel::isCanvasProperty)) return d;
  for (std::string_view name : {"label", "class"})
    if (!absentOr(canvas, name, value::isString))
      return canvasFailure("canvas :" + std::string(name) + " must be a String", canvas);
  for (std::string_view name : {"disabled", "continuous"})
    if (!absentOr(canvas, name, [](const value::Value& b) { return b.isBool(); }))
      return canvasFailure("canvas :" + std::string(name) + " must be a Bool", canvas);
  // Zero is excluded and 240 included. The rate need not be whole, so 0.5 passes.
  if (!absentOr(canvas, "frame-rate", [](const value::Value& r) {
        auto n = canvasNumber(r);
        return n && *n > 0 && *n <= 240;
      }))
    return canvasFailure("canvas :frame-rate must be a Number from greater than 0 through 240", canvas);
  for (const value::Ref<View>& child : canvas.Children)
    if (auto d = validateCanvasChild(*child)) return d;
  return std::nullopt;
}

}  // namespace tavrine::check
