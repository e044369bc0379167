/*
 * Writes a screen to the JSON writer in one pass, as a single object with its keys in a fixed
 * order. The cells go out as one flat array in stored order, so column x of row y is found at
 * index y * width + x.
 */
#include "screenmodel/terminal_screen.h"

namespace tavrine::screenmodel {

void writeTerminalJson(json::Writer& w, const TerminalScreen& screen) {
  w.beginObject();
  w.key("width");
  w.integer(screen.Width);
  w.key("height");
  w.integer(screen.Height);
  w.key("cells");
  w.beginArray();
  for (const TerminalCell& c : screen.Cells) {
    w.beginObject();
    w.key("glyph");
    w.string(c.Glyph);
    w.key("foreground");
    w.string(c.Foreground);
    w.key("background");
    w.string(c.Background);
    w.endObject();
  }
  w.endArray();
  if (!screen.Panes.empty()) {
    w.key("panes");
    w.beginArray();
    for (const TerminalPane& p : screen.Panes) {
      w.beginObject();
      w.key("id");
      w.string(p.ID);
      w.key("x");
      w.integer(p.X);
      w.key("y");
      w.integer(p.Y);
      w.key("width");
      w.integer(p.Width);
      w.key("height");
      w.integer(p.Height);
      w.key("focused");
      w.boolean(p.Focused);
      w.endObject();
    }
    w.endArray();
  }
  // A screen without a cursor leaves the key out altogether instead of writing null, just as an
  // empty pane list does above.
  if (screen.Cursor) {
    w.key("cursor");
    w.beginObject();
    w.key("x");
    w.integer(screen.Cursor->X);
    w.key("y");
    w.integer(screen.Cursor->Y);
    w.key("style");
    w.string(screen.Cursor->Style);
    w.endObject();
  }
  w.endObject();
}

}  // namespace tavrine::screenmodel
