// A terminal screen as one preformatted block of coloured runs.
#include <charconv>

#include "appvm/html.h"
#include "support/utf8.h"

namespace tavrine::appvm {

namespace {

// Capitals are refused, so a colour has one spelling and the string comparison that groups cells
// into runs finds equal colours equal. "#1a2b3c" passes; "#1A2B3C" and "#abc" do not.
bool hexColor(std::string_view c) {
  if (c.size() != 7 || c[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i)
    if (!((c[i] >= '0' && c[i] <= '9') || (c[i] >= 'a' && c[i] <= 'f'))) return false;
  return true;
}

// The first decoded character must cover the whole glyph: "ab" fails because one byte is decoded
// out of two.
bool oneCharacter(std::string_view g) {
  if (g.empty() || g.find('\0') != std::string_view::npos) return false;
  utf8::Decoded d = utf8::decode(g, 0);
  return d.valid && d.length == g.size();
}

// The longest int64_t, with its minus sign, takes 20 characters, so to_chars always fits in the
// buffer and ec needs no check.
void appendInt(std::string& out, int64_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

void appendIntAttribute(std::string& out, std::string_view name, int64_t n) {
  out += ' ';
  out += name;
  out += "=\"";
  appendInt(out, n);
  out += '"';
}

}  // namespace

Result<void> validateTerminalScreen(const TerminalScreen& s) {
  // The ranges are tested before the product, which therefore stays at or below 200 * 100 = 20000.
  // An 80 by 24 screen needs exactly 1920 cells.
  if (s.Width < 1 || s.Width > 200 || s.Height < 1 || s.Height > 100 ||
      s.Cells.size() != static_cast<size_t>(s.Width * s.Height))
    return fail("terminal snapshot dimensions or cell count are invalid");
  for (const TerminalCell& c : s.Cells) {
    if (!oneCharacter(c.Glyph)) return fail("terminal cell glyph must contain one valid character");
    if (!hexColor(c.Foreground) || !hexColor(c.Background))
      return fail("terminal cell color must be a lowercase hexadecimal color");
  }
  if (s.Cursor && (s.Cursor->X < 0 || s.Cursor->X >= s.Width || s.Cursor->Y < 0 || s.Cursor->Y >= s.Height ||
                   s.Cursor->Style != "block"))
    return fail("terminal cursor is invalid or outside the screen");
  return {};
}

Result<std::string> RenderTerminalHTML(const TerminalScreen& s) {
  // This must stay first: the row pointers below rely on the cell count, and the colours go out
  // unescaped.
  if (auto r = validateTerminalScreen(s); !r) return std::unexpected(r.error());
  std::string out;
  // Cells are mostly one byte; a run costs a span of some 60 bytes.
  out.reserve(static_cast<size_t>(s.Width * s.Height) * 2 + 512);
  out += "<pre class=\"tavrine-terminal\"";
  appendIntAttribute(out, "data-tavrine-height", s.Height);
  out += " data-tavrine-terminal=\"true\"";
  appendIntAttribute(out, "data-tavrine-width", s.Width);
  if (s.Cursor) {
    appendIntAttribute(out, "data-tavrine-cursor-x", s.Cursor->X);
    appendIntAttribute(out, "data-tavrine-cursor-y", s.Cursor->Y);
    out += " data-tavrine-cursor-style=\"block\" style=\"--tavrine-cursor-x:";
    appendInt(out, s.Cursor->X);
    out += ";--tavrine-cursor-y:";
    appendInt(out, s.Cursor->Y);
    out += ";\"";
  }
  out += " tabindex=\"0\" role=\"application\" aria-label=\"Tavrine terminal. Click to focus, then use the keyboard.\">";
  for (int64_t y = 0; y < s.Height; ++y) {
    if (y > 0) out += '\n';
    // Cells are stored row by row: with a width of 80, row 2 starts at index 160.
    const TerminalCell* row = &s.Cells[static_cast<size_t>(y * s.Width)];
    for (int64_t x = 0; x < s.Width;) {
      const TerminalCell& first = row[x];
      // Colours were checked to be "#" and hexadecimal digits: no escaping.
      out += "<span style=\"background-color:";
      out += first.Background;
      out += ";color:";
      out += first.Foreground;
      out += ";\">";
      // The first cell always matches itself, so x moves on by at least one and the outer loop
      // ends. Colours A A B B B give two spans, of two and three glyphs; a run never crosses a
      // row.
      for (; x < s.Width && row[x].Foreground == first.Foreground && row[x].Background == first.Background; ++x)
        appendEscapedHTML(out, row[x].Glyph);
      out += "</span>";
    }
  }
  out += "</pre>";
  return out;
}

}  // namespace tavrine::appvm
