/*
 * Turns the value a tui view returned into the cells and cursor of a TerminalScreen.
 * renderTerminalInto chooses the route: a workspace goes to the workspace renderer, while a plain
 * terminal is decoded, the screen is reset to its size and the drawings are painted in order.
 * Painting takes an origin and a clip size, so a drawing list can also fill just a part of a
 * larger screen. A failure on either route clears the screen, so no half-painted one remains.
 */
#include "appvm/terminal_paint.h"

#include <algorithm>
#include <span>

#include "appvm/view_values.h"
#include "appvm/workspace_layout.h"
#include "support/utf8.h"
#include "value/host_access.h"
#include "value/registers.h"

namespace tavrine::appvm {

using value::Value;

namespace {

bool terminalDimensions(int64_t w, int64_t h) { return w >= 1 && w <= 200 && h >= 1 && h <= 100; }

}  // namespace

// Accepts the compact terminal object and the tagged dictionary. In both, bad dimensions are
// reported before bad drawings.
Result<plainTerminal> decodePlainTerminal(const Value& v) {
  plainTerminal t;
  if (const value::TerminalValue* compact = value::TerminalValueOf(v)) {
    if (!terminalDimensions(compact->width, compact->height))
      return fail("terminal dimensions must be Int values from 1..200 by 1..100");
    if (!compact->valid) return fail("terminal drawings must be a Vector");
    t.width = compact->width;
    t.height = compact->height;
    t.drawings = compact->draws;
    return t;
  }
  if (!isDictionary(v) || taggedKind(v) != "terminal") return fail("tui view must return Terminal");
  const Value* w = dictEntry(v, "width");
  const Value* h = dictEntry(v, "height");
  if (!w || !h || !w->isInt() || !h->isInt() || !terminalDimensions(w->asInt(), h->asInt()))
    return fail("terminal dimensions must be Int values from 1..200 by 1..100");
  const Value* draws = dictEntry(v, "draws");
  // The drawings stay in one of two forms: the compact vector as it is, or a List. Other sequences
  // are materialized, and the result is checked again to be a List.
  if (draws && draws->is(value::ObjectKind::ViewAssemblyVector)) {
    t.drawings.compact = draws->ref<value::ViewAssemblyVector>();
  } else if (draws && childItemsOf(*draws)) {
    t.drawings.values = draws->is(value::ObjectKind::List) ? *draws : value::materialize(*draws);
    if (!t.drawings.values.is(value::ObjectKind::List)) return fail("terminal drawings must be a Vector");
  } else {
    return fail("terminal drawings must be a Vector");
  }
  t.width = w->asInt();
  t.height = h->asInt();
  return t;
}

void clearTerminalScreen(TerminalScreen& screen) {
  screen.Width = 0;
  screen.Height = 0;
  screen.Cells.clear();
  screen.Panes.clear();
  screen.Cursor.reset();
}

// Positions are relative to the terminal, not the screen. One outside the terminal is an error,
// while one merely outside the clip is dropped: with an 80 by 24 terminal and a clip height of 10,
// text at y 12 is skipped and text at y 24 fails. Drawings before a failing one are already
// painted.
Result<void> paintPlainTerminal(TerminalScreen& screen, int64_t terminalWidth, int64_t terminalHeight,
                                const value::TerminalDrawings& drawings, int64_t originX, int64_t originY,
                                int64_t clipWidth, int64_t clipHeight, bool showCursor) {
  size_t count = drawings.Len();
  for (size_t i = 0; i < count; ++i) {
    Value item = drawings.At(i);
    if (!item.is(value::ObjectKind::TerminalDraw)) return fail("terminal children must be text or glyph drawing forms");
    const auto& draw = *item.as<value::TerminalDraw>();
    auto color = terminalColor(draw.color);
    if (!draw.valid || !color) return fail("invalid terminal drawing");
    if (draw.x < 0 || draw.x >= terminalWidth || draw.y < 0 || draw.y >= terminalHeight)
      return fail("terminal drawing position is outside the screen");
    if (draw.kind == value::TerminalDraw::Cursor) {
      // A later visible cursor replaces an earlier one.
      if (showCursor && draw.y < clipHeight && draw.x < clipWidth)
        screen.Cursor = TerminalCursor{originX + draw.x, originY + draw.y, draw.content};
      continue;
    }
    const std::string& text = draw.content;
    if (draw.kind == value::TerminalDraw::Glyph && utf8::countRunes(text) != 1)
      return fail("glyph content must contain exactly one character");
    // Skipped only after the checks above, so a bad drawing fails even where it would not be seen.
    if (draw.y >= clipHeight) continue;
    // Columns as the terminal counts them: wide characters take two cells.
    const int64_t visible = std::min(clipWidth, terminalWidth);
    // On a screen 80 wide with origin (10, 2), a draw at y 3 has its row start at cell (2 + 3) *
    // 80 + 10 = 410. The span ends at the visible width, which keeps long text out of the
    // neighbouring cells. The caller must keep the clipped area inside the screen, since subspan
    // does not check its bounds.
    const size_t rowStart = static_cast<size_t>((originY + draw.y) * screen.Width + originX);
    paintTerminalText(std::span<TerminalCell>(screen.Cells).subspan(rowStart, static_cast<size_t>(visible)), draw.x,
                      text, *color);
  }
  return {};
}

Result<void> renderPlainTerminalInto(const Value& v, TerminalScreen& screen) {
  auto t = decodePlainTerminal(v);
  if (!t) return std::unexpected(t.error());
  // Painting computes cell offsets from screen.Width, so the screen must have its new size first.
  resetTerminalScreen(t->width, t->height, screen);
  return paintPlainTerminal(screen, t->width, t->height, t->drawings, 0, 0, t->width, t->height, true);
}

// The answer is the focus to keep: a workspace may choose another pane, a plain terminal gives
// `focus` back unchanged.
Result<std::string> renderTerminalInto(const Value& v, std::string_view focus, terminalLayoutArena* arena,
                                       TerminalScreen& screen) {
  Result<std::string> out;
  if (value::TerminalWorkspaceValue(v) || (isDictionary(v) && taggedKind(v) == "workspace")) {
    out = renderWorkspaceInto(v, focus, arena, screen);
  } else if (auto r = renderPlainTerminalInto(v, screen); r) {
    out = std::string(focus);
  } else {
    out = std::unexpected(r.error());
  }
  if (!out) clearTerminalScreen(screen);
  return out;
}

}  // namespace tavrine::appvm
