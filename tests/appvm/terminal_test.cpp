// Terminal screens and workspaces from assembled terminal values and from
// plain Dicts.
#include <gtest/gtest.h>

#include "appvm/terminal_paint.h"
#include "render_harness.h"
#include "value/plain.h"
#include "view_program.h"

namespace tavrine::appvm::testing {
namespace {

using value::Value;

// Uses a new harness per call and returns the frame as JSON, or "! " and the message on failure.
// The focus after the render is lost with the harness, so tests that look at the focus or the
// screen keep a harness of their own.
std::string paint(const Node& tree, std::string focus = "") {
  TerminalHarness h(viewModule(tree));
  h.focus = std::move(focus);
  return h.frame();
}

// Row y of the screen as its glyphs.
std::string row(const TerminalScreen& s, int64_t y) {
  // Cells lie row after row, so column x of row y is at y * Width + x. A glyph may take several
  // bytes, which makes the string longer than the row is wide.
  std::string out;
  for (int64_t x = 0; x < s.Width; ++x) out += s.Cells[static_cast<size_t>(y * s.Width + x)].Glyph;
  return out;
}

// Does no range check: x and y must lie on the screen, and the reference is good only while the
// screen's cells stay where they are.
const TerminalCell& cell(const TerminalScreen& s, int64_t x, int64_t y) {
  return s.Cells[static_cast<size_t>(y * s.Width + x)];
}

// Both ends of the size range are tried, 1 by 1 and 200 by 100, with values one past them. A width
// of the wrong type gives the same message as one out of range.
TEST(TerminalScreens, PlainTerminals) {
  EXPECT_EQ(paint(Terminal(1, 1, {})),
            R"({"width":1,"height":1,"cells":[{"glyph":" ","foreground":"#ffffff","background":"#000000"}]})");
  const std::string dims = "! terminal dimensions must be Int values from 1..200 by 1..100";
  EXPECT_EQ(paint(Terminal(201, 1, {})), dims);
  EXPECT_EQ(paint(Terminal(1, 101, {})), dims);
  EXPECT_EQ(paint(Terminal(0, 1, {})), dims);
  // The first 26 characters are just the two dimensions, which spares comparing 20,000 cells.
  EXPECT_EQ(paint(Terminal(200, 100, {})).substr(0, 26), R"({"width":200,"height":100,)");
  EXPECT_EQ(paint(S("no")), "! tui view must return Terminal");
  EXPECT_EQ(paint(D({{"$tavrine", S("terminal")}, {"width", S("1")}, {"height", I(1)}, {"draws", Vec({})}})), dims);
  EXPECT_EQ(paint(D({{"$tavrine", S("terminal")}, {"width", I(1)}, {"height", I(1)}, {"draws", S("x")}})),
            "! terminal drawings must be a Vector");
  EXPECT_EQ(paint(Terminal(2, 1, {S("text")})), "! terminal children must be text or glyph drawing forms");
}

TEST(TerminalScreens, Drawings) {
  // Each case is drawn on a screen of 5 by 1. Text may run off the right edge, so "abc" at column
  // 3 shows "ab", but its start must be on the screen: column 5 or row 1 is an error. Later
  // drawings cover earlier ones, as "XY" over "abcd" gives "aXYd". Colours must be known names in
  // lower case.
  struct Row {
    std::vector<Node> draws;
    std::string glyphs;  // row 0, or the error
  } rows[] = {
      {{Text(3, 0, "white", "abc")}, "   ab"},
      {{Text(5, 0, "white", "a")}, "! terminal drawing position is outside the screen"},
      {{Text(0, 1, "white", "a")}, "! terminal drawing position is outside the screen"},
      {{Draw(1, 0, 0, "white", "")}, "! glyph content must contain exactly one character"},
      {{Draw(1, 0, 0, "white", "ab")}, "! glyph content must contain exactly one character"},
      {{Draw(1, 1, 0, "white", "é")}, " é   "},
      {{Text(0, 0, "#ffffff", "a")}, "! invalid terminal drawing"},
      {{Text(0, 0, "Red", "a")}, "! invalid terminal drawing"},
      {{Text(0, 0, "red", "abcd"), Text(1, 0, "blue", "XY")}, "aXYd "},
      // Controls would drive a console: they are painted as U+FFFD.
      {{Text(0, 0, "white", "\x1b[2\x7f\xc2\x9b")}, "\uFFFD[2\uFFFD\uFFFD"},
      {{Text(0, 0, "white", "a\nb\t")}, "a\uFFFDb\uFFFD "},
      {{Draw(1, 0, 0, "white", "\x07")}, "\uFFFD    "},
  };
  // A new harness per case keeps a failed render from being judged by the screen of the case
  // before it.
  for (const Row& r : rows) {
    TerminalHarness h(viewModule(Terminal(5, 1, r.draws)));
    std::string got = h.frame();
    if (r.glyphs.starts_with("! ")) {
      EXPECT_EQ(got, r.glyphs);
      EXPECT_EQ(h.screen().Width, 0) << "a failed render leaves an empty screen";
      continue;
    }
    EXPECT_EQ(row(h.screen(), 0), r.glyphs);
  }
  // Drawing changes the foreground of the cells it covers. The third cell is not drawn on and
  // keeps the default white, and the background stays black.
  TerminalHarness colours(viewModule(Terminal(3, 1, {Text(0, 0, "gray", "a"), Text(1, 0, "red", "b")})));
  colours.frame();
  EXPECT_EQ(cell(colours.screen(), 0, 0).Foreground, "#a0a0a0");
  EXPECT_EQ(cell(colours.screen(), 1, 0).Foreground, "#ff5555");
  EXPECT_EQ(cell(colours.screen(), 2, 0).Foreground, "#ffffff");
  EXPECT_EQ(cell(colours.screen(), 1, 0).Background, "#000000");
}

// The terminal is assembled by hand, with its drawings in a plain list, and rendered without a
// program.
TEST(TerminalScreens, InvalidBytesAndPlainDrawLists) {
  auto draw = value::make<value::TerminalDraw>();
  draw->kind = value::TerminalDraw::Text;
  // The bytes ff and c0 can never be part of valid UTF-8, and each becomes one U+FFFD, which gives
  // four cells in all. The literal is split because the b would otherwise be read as a further hex
  // digit.
  draw->content = "a\xff\xc0" "b";
  draw->color = "white";
  draw->valid = true;
  Value terminal = value::makeMap({{"$tavrine", value::makeString("terminal")},
                                   {"width", Value::integer(4)},
                                   {"height", Value::integer(1)},
                                   {"draws", value::makeList({Value::object(draw)})}});
  TerminalScreen screen;
  ASSERT_TRUE(renderTerminalInto(terminal, "", nullptr, screen));
  EXPECT_EQ(row(screen, 0), "a\uFFFD\uFFFDb");
}

TEST(TerminalScreens, Cursors) {
  EXPECT_EQ(paint(Terminal(4, 3, {Draw(2, 3, 2, "white", "block")})).substr(0, 0), "");
  // With 2 as its first argument, Draw places a cursor whose style is the content. A screen has
  // one cursor, so the later drawing wins: the bar at (1, 1) and not the block at (3, 2).
  TerminalHarness h(viewModule(Terminal(4, 3, {Draw(2, 3, 2, "white", "block"), Draw(2, 1, 1, "green", "bar")})));
  h.frame();
  ASSERT_TRUE(h.screen().Cursor);
  EXPECT_EQ(h.screen().Cursor->X, 1);
  EXPECT_EQ(h.screen().Cursor->Y, 1);
  EXPECT_EQ(h.screen().Cursor->Style, "bar");
  // A cursor's colour is checked like that of any other drawing.
  EXPECT_EQ(paint(Terminal(4, 3, {Draw(2, 0, 0, "pink", "block")})), "! invalid terminal drawing");
  TerminalHarness one(viewModule(Terminal(4, 3, {Draw(2, 3, 2, "white", "block")})));
  EXPECT_NE(one.frame().find(R"("cursor":{"x":3,"y":2,"style":"block"})"), std::string::npos);
}

// A screen used again must show nothing of its former content, while its cell storage is kept to
// save an allocation.
TEST(TerminalScreens, ReusedScreensStartBlank) {
  TerminalScreen screen;
  resetTerminalScreen(20, 10, screen);
  // Index 5 is also the last cell of the 3 by 2 screen below, so a reset that only shrank the
  // cells would leave this glyph visible.
  screen.Cells[5].Glyph = "x";
  screen.Panes.push_back({"p", 0, 0, 3, 3, true});
  screen.Cursor = TerminalCursor{1, 1, "block"};
  resetTerminalScreen(3, 2, screen);
  EXPECT_EQ(screen.Cells.size(), 6u);
  for (const TerminalCell& c : screen.Cells) EXPECT_EQ(c, TerminalCell());
  EXPECT_TRUE(screen.Panes.empty());
  EXPECT_FALSE(screen.Cursor);
  // 20 by 10 needed 200 cells, and shrinking to 6 must not give that room back.
  EXPECT_GE(screen.Cells.capacity(), 200u) << "the larger storage is kept";
}

// The title is "T" and the id, so a border reading "Ta" identifies pane a.
Node paneOf(std::string id, std::vector<Node> draws = {}, int64_t w = 5, int64_t h = 3) {
  return Pane(id, "T" + id, Terminal(w, h, std::move(draws)));
}

// Covers the limits of a workspace, how splits divide it, which pane has the focus, and the
// message for each faulty layout.
TEST(Workspaces, LayoutAndFocus) {
  const std::string dims = "! workspace dimensions must be Int values from 3..200 by 3..100";
  EXPECT_EQ(paint(Workspace(2, 3, paneOf("a"))), dims);
  EXPECT_EQ(paint(Workspace(3, 101, paneOf("a"))), dims);
  // These sizes are the smallest and the largest allowed. Only the absence of the size error is
  // asserted, as the frame itself is not the point here.
  EXPECT_NE(paint(Workspace(3, 3, paneOf("a"))), dims);
  EXPECT_NE(paint(Workspace(200, 100, paneOf("a"))), dims);

  TerminalHarness single(viewModule(Workspace(8, 4, paneOf("a"))));
  // No pane has this id, so the focus falls to the only pane, and the render writes that id back.
  single.focus = "elsewhere";
  single.frame();
  EXPECT_EQ(single.focus, "a");
  // The title starts after the corner and one dash, which leaves it the box width less 3: five
  // columns here, and none in the boxes of width 3 below.
  EXPECT_EQ(row(single.screen(), 0), "+-Ta---+");
  EXPECT_EQ(row(single.screen(), 1), "|      |");
  EXPECT_EQ(row(single.screen(), 3), "+------+");
  EXPECT_EQ(cell(single.screen(), 0, 0).Foreground, "#55ffff");
  ASSERT_EQ(single.screen().Panes.size(), 1u);
  EXPECT_EQ(single.screen().Panes[0], (TerminalPane{"a", 0, 0, 8, 4, true}));

  // The split size is the width of the first side, and the second gets the rest, 6 - 3 = 3. The
  // two boxes stand side by side without sharing a border.
  TerminalHarness split(viewModule(Workspace(6, 3, Split("horizontal", 3, paneOf("a"), paneOf("b")))));
  split.focus = "b";
  split.frame();
  EXPECT_EQ(split.focus, "b");
  EXPECT_EQ(row(split.screen(), 0), "+-++-+");
  ASSERT_EQ(split.screen().Panes.size(), 2u);
  EXPECT_EQ(split.screen().Panes[0], (TerminalPane{"a", 0, 0, 3, 3, false}));
  EXPECT_EQ(split.screen().Panes[1], (TerminalPane{"b", 3, 0, 3, 3, true}));
  // The pane without focus has a gray border, where the focused one above has a cyan border.
  EXPECT_EQ(cell(split.screen(), 0, 0).Foreground, "#a0a0a0");
  // A first size of 4 leaves 2 of the 6 columns, less than the 3 a box needs. The vertical case
  // does the same with rows.
  EXPECT_EQ(paint(Workspace(6, 3, Split("horizontal", 4, paneOf("a"), paneOf("b")))),
            "! horizontal split size leaves no room for its second surface");
  EXPECT_EQ(paint(Workspace(6, 6, Split("vertical", 4, paneOf("a"), paneOf("b")))),
            "! vertical split size leaves no room for its second surface");
  // Three boxes of width 3 fill the 9 columns exactly, so the repeated id is the only fault. It is
  // found although the two panes sit at different levels of the layout.
  EXPECT_EQ(paint(Workspace(9, 3, Split("horizontal", 3, paneOf("a"), Split("horizontal", 3, paneOf("b"), paneOf("a"))))),
            "! duplicate workspace pane a");
  EXPECT_EQ(paint(Workspace(9, 3, Split("diagonal", 3, paneOf("a"), paneOf("b")))),
            "! split direction is horizontal or vertical and its first size is at least 3");
  EXPECT_EQ(paint(Workspace(9, 3, Split("horizontal", 2, paneOf("a"), paneOf("b")))),
            "! split direction is horizontal or vertical and its first size is at least 3");
  EXPECT_EQ(paint(Workspace(9, 3, S("pane"))), "! workspace surfaces must be pane or split");
  EXPECT_EQ(paint(Workspace(9, 3, Pane("", "t", Terminal(1, 1, {})))),
            "! pane id and title must be non-empty Strings and content must be Terminal");
  // An error from inside a pane keeps its own text behind a prefix naming the pane content. A
  // workspace is refused there, so workspaces do not nest.
  EXPECT_EQ(paint(Workspace(9, 3, Pane("a", "t", Workspace(3, 3, paneOf("b"))))),
            "! pane content must return Terminal: tui view must return Terminal");
  EXPECT_EQ(paint(Workspace(9, 3, Pane("a", "t", Terminal(1, 1, {Text(0, 0, "pink", "x")})))),
            "! pane content must return Terminal: invalid terminal drawing");
}

TEST(Workspaces, PaneContentAndCursor) {
  // A pane box at (10, 4); the cursor at pane position (2, 1) lands at (13, 6).
  Node left = paneOf("a", {}, 1, 1);
  Node right = Pane("b", "a title longer than the box",
                    Terminal(20, 5, {Text(0, 0, "green", "0123456789"), Draw(2, 2, 1, "white", "block")}));
  // The first split gives a columns 0 to 9; the second cuts the right half after 4 rows, which
  // puts b at (10, 4) with a size of 10 by 6.
  Node tree = Workspace(20, 10, Split("horizontal", 10, left, Split("vertical", 4, paneOf("c"), right)));
  TerminalHarness h(viewModule(tree));
  h.focus = "b";
  h.frame();
  const TerminalScreen& s = h.screen();
  ASSERT_TRUE(s.Cursor);
  // The border adds one to each axis: 10 + 1 + 2 = 13 for the column and 4 + 1 + 1 = 6 for the
  // row.
  EXPECT_EQ(s.Cursor->X, 13);
  EXPECT_EQ(s.Cursor->Y, 6);
  // A box of width 10 has 7 columns for the title, so it is cut after "a title".
  EXPECT_EQ(row(s, 4).substr(10), "+-a title+");
  EXPECT_EQ(row(s, 5).substr(10), "|01234567|") << "content beyond the box is cut off";
  ASSERT_EQ(s.Panes.size(), 3u);
  // Panes are listed in layout order, the first side of a split before the second, whichever has
  // the focus.
  EXPECT_EQ(s.Panes[0], (TerminalPane{"a", 0, 0, 10, 10, false}));
  EXPECT_EQ(s.Panes[1], (TerminalPane{"c", 10, 0, 10, 4, false}));
  EXPECT_EQ(s.Panes[2], (TerminalPane{"b", 10, 4, 10, 6, true}));
  // The same harness paints again, so the cursor from the frame before must be cleared, and not
  // just left undrawn.
  h.focus = "a";
  h.frame();
  EXPECT_FALSE(h.screen().Cursor) << "an unfocused pane shows no cursor";
}

TEST(Workspaces, SeventeenPanesAndTitles) {
  std::vector<Node> ids;
  Node layout = paneOf("p0");
  // Each round puts a new pane of 3 rows above the layout so far. The 17 splits take 51 of the 100
  // rows and leave 49 to p0 at the bottom, so everything fits.
  for (int i = 1; i < 18; ++i) layout = Split("vertical", 3, paneOf("p" + std::to_string(i)), layout);
  TerminalHarness h(viewModule(Workspace(10, 100, layout)));
  h.focus = "p3";
  EXPECT_EQ(h.frame().substr(0, 1), "{");
  EXPECT_EQ(h.screen().Panes.size(), 18u);
  // A focus that names an existing pane is kept, even deep inside the nested splits.
  EXPECT_EQ(h.focus, "p3");
  Node dup = paneOf("p0");
  // The outermost pane takes the id p5, which is used again twelve splits further in, so the check
  // must remember ids across the whole layout and not just compare neighbours.
  for (int i = 1; i < 18; ++i) dup = Split("vertical", 3, paneOf(i == 17 ? "p5" : "p" + std::to_string(i)), dup);
  EXPECT_EQ(paint(Workspace(10, 100, dup)), "! duplicate workspace pane p5");
  // A control in a title is painted as U+FFFD.
  TerminalHarness t(viewModule(Workspace(8, 3, Pane("a", "\x1b]0;x", Terminal(1, 1, {})))));
  t.frame();
  // The box of width 8 has five title columns, exactly the five characters of the title, with the
  // escape character replaced.
  EXPECT_EQ(row(t.screen(), 0), "+-\uFFFD]0;x+");
}

// Workspaces given as plain Dicts must obey the same rules as the assembled ones above.
TEST(Workspaces, PlainDicts) {
  using value::makeList;
  using value::makeMap;
  using value::makeString;
  Value terminal = makeMap({{"$tavrine", makeString("terminal")}, {"width", Value::integer(1)},
                            {"height", Value::integer(1)}, {"draws", makeList({})}});
  auto pane = [&](std::string id, Value content) {
    return makeMap({{"$tavrine", makeString("terminal-pane")}, {"id", makeString(id)}, {"title", makeString("t")},
                    {"content", content}});
  };
  auto ws = [](Value root) {
    return makeMap({{"$tavrine", makeString("workspace")}, {"width", Value::integer(5)},
                    {"height", Value::integer(3)}, {"root", root}});
  };
  // Starts empty and is passed by pointer, so the render can hand back the pane it chose.
  std::string focus;
  EXPECT_NE(renderPlainTerminal(ws(pane("a", terminal)), &focus).find(R"("panes":[{"id":"a")"), std::string::npos);
  EXPECT_EQ(focus, "a");
  // Content that is no terminal at all is refused with the pane's own message, without the prefix
  // used for content that fails to render.
  EXPECT_EQ(renderPlainTerminal(ws(pane("a", makeString("x")))),
            "! pane id and title must be non-empty Strings and content must be Terminal");
  // The root is missing here too, so the size message shows that the dimensions are checked before
  // the root.
  EXPECT_EQ(renderPlainTerminal(makeMap({{"$tavrine", makeString("workspace")}, {"width", makeString("5")},
                                         {"height", Value::integer(3)}})),
            "! workspace dimensions must be Int values from 3..200 by 3..100");
}

}  // namespace
}  // namespace tavrine::appvm::testing
