// Terminal screens and the drawings painted on them: the builtins `text`,
// `glyph` and `cursor` make drawings, and a `terminal` form paints its
// children's drawings onto a blank screen. Cells are written with the
// runtime's painter (screenmodel), so a screen reads the same here and in
// a running application.
#include <string>

#include "check/appmodel/app_model.h"
#include "check/appmodel/model_diagnostic.h"
#include "screenmodel/terminal_paint.h"
#include "support/diagnostic_codes.h"
#include "support/utf8.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// Both limits are inclusive and are checked before the screen is sized, so no screen exceeds 200 *
// 100 = 20000 cells. The range message in evalTerminal spells the same numbers out and has to
// change with them.
constexpr int64_t kMaxTerminalWidth = 200;
constexpr int64_t kMaxTerminalHeight = 100;

EvalResult failed(std::string code, std::string message, const Span& span) {
  return {{}, modelDiagnostic(std::move(code), std::move(message), span)};
}

EvalResult cursorDrawing(std::span<const value::Value> args, const Span& span) {
  if (args.size() != 2) return failed(diag::kArity, "cursor expects x and y", span);
  if (!args[0].isInt() || !args[1].isInt()) return failed(diag::kWrongKind, "cursor expects Int, Int", span);
  auto draw = value::make<terminalDraw>();
  draw->x = args[0].asInt();
  draw->y = args[1].asInt();
  // paintDrawing branches on this flag, so text and foreground can stay empty.
  draw->cursor = true;
  return {value::Value::object(std::move(draw)), std::nullopt};
}

// Paints one drawing; the message when it lies outside the screen.
std::optional<std::string> paintDrawing(TerminalScreen& screen, const terminalDraw& draw) {
  // The upper bounds are exclusive: on a screen 80 wide, x may be 0 to 79. This must come before
  // the row offset is computed, since a y outside the screen would put the subspan outside the
  // cells.
  if (draw.x < 0 || draw.x >= screen.Width || draw.y < 0 || draw.y >= screen.Height)
    return "terminal drawing position is outside the screen";
  if (draw.cursor) {
    // No cell is touched, and a later cursor in the same form replaces an earlier one.
    screen.Cursor = TerminalCursor{draw.x, draw.y, "block"};
    return std::nullopt;
  }
  // Painted as the runtime paints it: columns counted as a terminal does.
  size_t row = static_cast<size_t>(draw.y * screen.Width);
  // The painter gets the cells of one row only: with width 80 and y 2, row is 160 and the span
  // covers cells 160 to 239.
  screenmodel::paintTerminalText(std::span<screenmodel::TerminalCell>(screen.Cells).subspan(row, static_cast<size_t>(screen.Width)),
                                 draw.x, draw.text, draw.foreground, std::string_view("#000000"));
  return std::nullopt;
}

}  // namespace

// Checks the arguments and builds the drawing; nothing is painted until a terminal form takes it.
// Names other than `cursor` share the four-argument path, and `glyph` adds one rule to it.
EvalResult terminalDrawing(std::string_view name, std::span<const value::Value> args, const Span& span) {
  if (name == "cursor") return cursorDrawing(args, span);
  std::string n(name);
  if (args.size() != 4) return failed(diag::kArity, n + " expects x, y, content, and color", span);
  const value::String* content = value::asString(args[2]);
  const value::String* color = value::asString(args[3]);
  if (!args[0].isInt() || !args[1].isInt() || !content || !color)
    return failed(diag::kWrongKind, n + " expects Int, Int, String, String", span);
  // The color is resolved here, so a drawing holds the hex form and an unknown name fails at the
  // call rather than at painting.
  auto hex = screenmodel::terminalColor(color->text());
  if (!hex) return failed(diag::kWrongKind, "unknown terminal color " + std::string(color->text()), span);
  bool glyph = name == "glyph";
  // Code points are counted, not bytes: "é" stored as one code point passes though it takes two
  // bytes, while an empty string counts 0 and is refused.
  if (glyph && utf8::countRunes(content->text()) != 1)
    return failed(diag::kWrongKind, "glyph content must contain exactly one character", span);
  auto draw = value::make<terminalDraw>();
  draw->x = args[0].asInt();
  draw->y = args[1].asInt();
  draw->text = std::string(content->text());
  draw->foreground = std::string(*hex);
  draw->glyph = glyph;
  return {value::Value::object(std::move(draw)), std::nullopt};
}

EvalResult evalTerminal(Session& session, const Form& form, const Env& env) {
  if (form.terms.size() != 3) return failed(diag::kMalformedForm, "terminal requires width and height", form.span);
  EvalResult width = evalTerm(session, env, form.terms[1]);
  if (!width.ok()) return width;
  EvalResult height = evalTerm(session, env, form.terms[2]);
  if (!height.ok()) return height;
  const value::Value& w = width.value;
  const value::Value& h = height.value;
  // The kind tests come first so that asInt is read only from an Int. 200 by 100 passes; 0 or 201
  // as a width is refused.
  if (!w.isInt() || !h.isInt() || w.asInt() < 1 || w.asInt() > kMaxTerminalWidth || h.asInt() < 1 ||
      h.asInt() > kMaxTerminalHeight)
    return failed(diag::kWrongKind, "terminal dimensions must be Int values from 1..200 by 1..100", form.span);
  auto made = value::make<TerminalScreenValue>();
  // A reference into the new object, so painting fills the returned value directly; the object is
  // moved out only after the last child.
  TerminalScreen& screen = made->screen;
  screenmodel::resetTerminalScreen(w.asInt(), h.asInt(), screen);
  for (const Form& child : form.children) {
    // Children are evaluated and painted one at a time in source order, and the first failure
    // drops the partly painted screen.
    EvalResult drawn = evalForm(session, env, child);
    if (!drawn.ok()) return drawn;
    const terminalDraw* draw = asTerminalDraw(drawn.value);
    if (!draw) return failed(diag::kWrongKind, "terminal children must be text or glyph drawing forms", child.span);
    // paintDrawing knows no source position, so its message gets the child's span here.
    if (auto problem = paintDrawing(screen, *draw)) return failed(diag::kWrongKind, std::move(*problem), child.span);
  }
  return {value::Value::object(std::move(made)), std::nullopt};
}

}  // namespace tavrine::check
