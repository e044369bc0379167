// Terminal screens painted from `terminal` forms, and workspaces composed
// of panes and splits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/appmodel/render_fixture.h"

namespace tavrine::check {
namespace {

using testing::evalIn;
using testing::sessionFromTexts;
using testing::shortDiagnostic;

// The screen as rows of glyphs joined by "|", then the cursor and panes; or
// the diagnostic.
std::string picture(const TerminalScreen& s) {
  // Cells are stored row by row, so column x of row y is at y * Width + x: in a screen of width 4,
  // column 2 of row 1 is cell 6. Glyphs are strings, so a row may hold more bytes than columns.
  std::string out;
  for (int64_t y = 0; y < s.Height; ++y) {
    if (y) out += "|";
    for (int64_t x = 0; x < s.Width; ++x) out += s.Cells[static_cast<size_t>(y * s.Width + x)].Glyph;
  }
  if (s.Cursor) out += " cursor " + std::to_string(s.Cursor->X) + "," + std::to_string(s.Cursor->Y);
  // Each pane reads as id@x,y,WxH, with a star on the focused one: "pane b@4,0,4x3" is an
  // unfocused pane starting at column 4.
  for (const TerminalPane& p : s.Panes)
    out += " pane " + p.ID + "@" + std::to_string(p.X) + "," + std::to_string(p.Y) + "," + std::to_string(p.Width) +
           "x" + std::to_string(p.Height) + (p.Focused ? "*" : "");
  return out;
}

// What one evaluation gave. `outcome` is filled on every path, while `screen` is set only when the
// value was a terminal, so tests assert it before dereferencing.
struct Screen {
  std::unique_ptr<Session> session;
  std::optional<TerminalScreen> screen;
  std::string outcome;
};

// `source` as main.tvn, then `expression` (by default the function `screen`).
Screen screenOf(const std::string& source, const std::string& expression = "call screen") {
  Screen r;
  auto built = sessionFromTexts({{"main.tvn", source}});
  // A source refused before the session exists gets the "session: " prefix. A diagnostic from
  // running the expression has none, so an expected string also states at which stage the refusal
  // must happen.
  if (!built.session) {
    r.outcome = "session: " + testing::describe(built.diagnostics.front());
    return r;
  }
  r.session = std::move(built.session);
  EvalResult v = evalIn(*r.session, "main.tvn", expression);
  if (v.diagnostic) {
    r.outcome = shortDiagnostic(*v.diagnostic);
  } else if (const TerminalScreenValue* t = asTerminalScreen(v.value)) {
    // Copies the screen out of the value, since `v` ends with this function.
    r.screen = t->screen;
    r.outcome = picture(t->screen);
  } else {
    r.outcome = "not a terminal";
  }
  return r;
}

std::string screenFn(const std::string& body) { return "def screen [] -> Terminal\n" + body; }

// The static checker walks every body before the session exists, so a
// drawing that is wrong on its face is refused by it, with the module path
// ("session: main.tvn:..."); the painter's own refusals are met by values the
// checker cannot know, arguments typed Any that the unchecked expression
// passes in.
struct TerminalCase {
  const char* name;
  // Either the body of `screen`, or, when it begins with "def ", whole definitions that must
  // declare `screen` themselves. The second form serves cases needing parameters or helper
  // functions.
  std::string body;
  std::string want;
  std::string expression = "call screen";
};

TEST(TerminalScreen, PaintsItsDrawings) {
  // A drawing's start must lie inside the screen, but its text may run past the row's end: "abc"
  // at column 2 of a width of 4 paints a and b and drops c. The start is checked even when there
  // is nothing to paint, so empty text at column 2 of a width of 2 is refused. Bad dimensions are
  // reported at the `terminal` form, a bad position at the drawing.
  const std::vector<TerminalCase> cases = {
      {"blank", "  terminal 3 2\n", "   |   "},
      {"one by one", "  terminal 1 1\n", " "},
      {"largest", "  terminal 200 100\n    text 199 99 \"z\" \"red\"\n", ""},
      {"width 0", "  terminal 0 5\n", "2:3 S0003 terminal dimensions must be Int values from 1..200 by 1..100"},
      {"width 201", "  terminal 201 5\n", "2:3 S0003 terminal dimensions must be Int values from 1..200 by 1..100"},
      {"height 0", "  terminal 5 0\n", "2:3 S0003 terminal dimensions must be Int values from 1..200 by 1..100"},
      {"height 101", "  terminal 5 101\n", "2:3 S0003 terminal dimensions must be Int values from 1..200 by 1..100"},
      {"Float width", "  terminal 3.0 2\n", "session: main.tvn:2:12 S0003 terminal dimensions must be Int"},
      {"Float width that runs", "def screen [w: Any] -> Terminal\n  terminal w 2\n",
       "2:3 S0003 terminal dimensions must be Int values from 1..200 by 1..100", "screen 3.0"},
      {"no size", "  terminal 3\n", "2:3 S0007 terminal requires width and height"},
      {"text cut at the row's end", "  terminal 4 2\n    text 2 1 \"abc\" \"green\"\n", "    |  ab"},
      {"text at the last column", "  terminal 4 1\n    text 3 0 \"xyz\" \"green\"\n", "   x"},
      {"text at the width", "  terminal 4 1\n    text 4 0 \"x\" \"green\"\n",
       "3:5 S0003 terminal drawing position is outside the screen"},
      {"negative row", "  terminal 4 1\n    text 0 -1 \"x\" \"green\"\n",
       "3:5 S0003 terminal drawing position is outside the screen"},
      {"empty text inside", "  terminal 2 1\n    text 1 0 \"\" \"green\"\n", "  "},
      {"empty text outside", "  terminal 2 1\n    text 2 0 \"\" \"green\"\n",
       "3:5 S0003 terminal drawing position is outside the screen"},
      {"later drawings win", "  terminal 3 1\n    text 0 0 \"aaa\" \"red\"\n    glyph 1 0 \"\xc3\xa9\" \"blue\"\n", "a\xc3\xa9" "a"},
      {"two cursors leave the second", "  terminal 3 1\n    cursor 0 0\n    cursor 2 0\n", "    cursor 2,0"},
      {"a String child", "  terminal 3 1\n    \"x\"\n",
       "session: main.tvn:3:5 S0003 terminal children must be text or glyph drawing forms"},
      {"a String child that runs", "def screen [s: Any] -> Terminal\n  terminal 3 1\n    s\n",
       "3:5 S0003 terminal children must be text or glyph drawing forms", "screen \"x\""},
      {"a Terminal child", "  terminal 3 1\n    terminal 1 1\n",
       "session: main.tvn:3:5 S0003 terminal children must be text or glyph drawing forms"},
      {"a Terminal child that runs", "def inner [] -> Terminal\n  terminal 1 1\ndef screen [f: Any] -> Terminal\n  terminal 3 1\n    call f\n",
       "5:5 S0003 terminal children must be text or glyph drawing forms", "screen inner"},
      {"drawings from a function", "def mark [x] \n  glyph x 0 \"*\" \"yellow\"\n" + screenFn("  terminal 3 1\n    mark 1\n"),
       " * "},
  };
  for (const TerminalCase& c : cases) {
    std::string source = c.body.starts_with("def ") ? c.body : screenFn(c.body);
    Screen r = screenOf(source, c.expression);
    // An empty `want` asks only that a screen was made. The largest case uses it, as its picture
    // would run to 200 * 100 = 20000 glyphs.
    if (c.want.empty()) {
      EXPECT_TRUE(r.screen) << c.name << ": " << r.outcome;
      continue;
    }
    EXPECT_EQ(r.outcome, c.want) << c.name;
  }
}

TEST(TerminalScreen, PaintedCellsTakeTheDrawingsColours) {
  // Both drawings cover column 1. The later one must replace the glyph and the foreground
  // together, turning a cyan b into a red c, while the background stays black.
  Screen r = screenOf(screenFn("  terminal 2 1\n    text 0 0 \"ab\" \"cyan\"\n    text 1 0 \"c\" \"red\"\n"));
  ASSERT_TRUE(r.screen) << r.outcome;
  EXPECT_EQ(r.screen->Cells[0], (TerminalCell{"a", "#55ffff", "#000000"}));
  EXPECT_EQ(r.screen->Cells[1], (TerminalCell{"c", "#ff5555", "#000000"}));
  EXPECT_TRUE(r.screen->Panes.empty());
}

// Helpers placed before every workspace source. They take exactly six lines, and the expected
// positions in the tests below count on that, so adding or removing a line here means changing
// those positions too.
const std::string kPanes =
    "def boxed [label] -> Terminal\n  terminal 2 1\n    text 0 0 label \"white\"\n"
    "def pointer [] -> Terminal\n  terminal 2 2\n    cursor 1 1\n";

std::string workspace(const std::string& body) { return kPanes + screenFn(body); }

TEST(Workspace, ComposesPanesAndSplits) {
  // A pane's border takes one cell on each side, so a 6x4 pane has a 4x2 interior. A horizontal
  // split gives its size to the first surface as width: 4 of 8 columns puts the second pane at x
  // 4. A vertical one does so with height: 3 of 6 rows puts it at y 3. Every case gets a new
  // session, so the first pane carries the focus star.
  const std::vector<TerminalCase> cases = {
      {"smallest", "  workspace 3 3\n    pane \"a\" \"t\"\n      terminal 1 1\n", "+-+|| ||+-+ pane a@0,0,3x3*"},
      {"one pane", "  workspace 6 4\n    pane \"a\" \"Title\"\n      boxed \"hi\"\n",
       "+-Tit+||hi  |||    ||+----+ pane a@0,0,6x4*"},
      {"split side by side", "  workspace 8 3\n    split \"horizontal\" 4\n      pane \"a\" \"A\"\n        boxed \"x\"\n"
                             "      pane \"b\" \"B\"\n        boxed \"y\"\n",
       "+-A++-B+||x ||y ||+--++--+ pane a@0,0,4x3* pane b@4,0,4x3"},
      {"split one above the other", "  workspace 4 6\n    split \"vertical\" 3\n      pane \"a\" \"A\"\n        boxed \"x\"\n"
                                    "      pane \"b\" \"B\"\n        boxed \"y\"\n",
       "+-A+||x ||+--+|+-B+||y ||+--+ pane a@0,0,4x3* pane b@0,3,4x3"},
      {"width 2", "  workspace 2 3\n    pane \"a\" \"t\"\n      terminal 1 1\n",
       "2:3 S0003 workspace dimensions must be Int values from 3..200 by 3..100"},
      {"width 201", "  workspace 201 3\n    pane \"a\" \"t\"\n      terminal 1 1\n",
       "2:3 S0003 workspace dimensions must be Int values from 3..200 by 3..100"},
      {"height 101", "  workspace 3 101\n    pane \"a\" \"t\"\n      terminal 1 1\n",
       "2:3 S0003 workspace dimensions must be Int values from 3..200 by 3..100"},
      {"two surfaces", "  workspace 3 3\n    pane \"a\" \"t\"\n      terminal 1 1\n    pane \"b\" \"t\"\n      terminal 1 1\n",
       "2:3 S0007 workspace requires width, height, and one pane or split"},
      {"a pane of two children", "  workspace 3 3\n    pane \"a\" \"t\"\n      terminal 1 1\n      terminal 1 1\n",
       "3:5 S0007 pane requires id, title, and one terminal child"},
      {"an empty title", "  workspace 3 3\n    pane \"a\" \"\"\n      terminal 1 1\n",
       "3:5 S0003 pane id and title must be non-empty Strings"},
      {"an Int id", "  workspace 3 3\n    pane 1 \"t\"\n      terminal 1 1\n",
       "session: main.tvn:9:10 S0003 pane argument has the wrong type"},
      {"an Int id that runs", "def screen [id: Any] -> Terminal\n  workspace 3 3\n    pane id \"t\"\n      terminal 1 1\n",
       "3:5 S0003 pane id and title must be non-empty Strings", "screen 1"},
      {"a View in a pane", "def v [] -> View\n  p \"x\"\n" + screenFn("  workspace 3 3\n    pane \"a\" \"t\"\n      call v\n"),
       "session: main.tvn:12:7 S0003 pane children must be terminal surfaces"},
      {"a View in a pane that runs",
       "def v [] -> View\n  p \"x\"\ndef screen [f: Any] -> Terminal\n  workspace 3 3\n    pane \"a\" \"t\"\n      call f\n",
       "6:7 S0003 pane content must return Terminal", "screen v"},
      {"a drawing in a pane", "  workspace 3 3\n    pane \"a\" \"t\"\n      text 0 0 \"x\" \"red\"\n",
       "session: main.tvn:10:7 S0003 pane children must be terminal surfaces"},
      {"a drawing in a pane that runs",
       "def mark []\n  text 0 0 \"x\" \"red\"\ndef screen [f: Any] -> Terminal\n  workspace 3 3\n    pane \"a\" \"t\"\n      call f\n",
       "6:7 S0003 pane content must return Terminal", "screen mark"},
      {"a surface of an unknown head", "  workspace 3 3\n    row \"a\"\n", "session: main.tvn:9:5 S0001 unknown name row"},
      {"a surface of another head", "  workspace 3 3\n    boxed \"a\"\n", "3:5 S0007 workspace surfaces must be pane or split"},
      {"a split of one surface", "  workspace 9 3\n    split \"horizontal\" 3\n      pane \"a\" \"t\"\n        terminal 1 1\n",
       "3:5 S0007 split requires direction, first size, and two surfaces"},
      {"duplicate panes after every content", "  workspace 9 3\n    split \"horizontal\" 4\n      pane \"a\" \"t\"\n        terminal 1 1\n"
                                              "      pane \"a\" \"u\"\n        terminal 1 1\n",
       "2:3 S0007 duplicate workspace pane a"},
  };
  for (const TerminalCase& c : cases) {
    // Both branches put the helpers first, so the same line shift holds whether or not the case
    // supplies its own definitions.
    std::string source = c.body.starts_with("def ") ? kPanes + c.body : workspace(c.body);
    std::string want = c.want;
    // Cases written against the bare screen function: shift past the panes
    // (the checker's findings are written as they stand).
    if (want.find(" S0") != std::string::npos && !want.starts_with("session: ")) {
      // Only a runtime diagnostic reaches this point; pictures contain no " S0". The number before
      // the first colon is the line, so "2:3 S0003 ..." becomes "8:3 S0003 ..." and the column is
      // left alone.
      int line = std::stoi(want.substr(0, want.find(':')));
      want = std::to_string(line + 6) + want.substr(want.find(':'));
    }
    EXPECT_EQ(screenOf(source, c.expression).outcome, want) << c.name;
  }
}

TEST(Workspace, SplitSizesOfATenColumnRectangle) {
  // Both surfaces need at least 3 columns. Of 10, size 2 makes the first too narrow and size 8
  // leaves 2 for the second, so 3 to 7 are accepted. In those, the second pane must start exactly
  // at column `size`.
  for (int size = 2; size <= 8; ++size) {
    std::string source = workspace("  workspace 10 3\n    split \"horizontal\" " + std::to_string(size) +
                                   "\n      pane \"a\" \"t\"\n        terminal 1 1\n      pane \"b\" \"t\"\n        terminal 1 1\n");
    std::string out = screenOf(source).outcome;
    if (size == 2)
      EXPECT_EQ(out, "9:5 S0003 split direction is horizontal or vertical and its first size is at least 3");
    else if (size == 8)
      EXPECT_EQ(out, "9:5 S0003 horizontal split size leaves no room for its second surface");
    else
      EXPECT_NE(out.find(" pane b@" + std::to_string(size) + ",0,"), std::string::npos) << size << ": " << out;
  }
  // Direction names are case-sensitive. The size of 4 is valid here, so the capital letter alone
  // causes the refusal, which shares its message with a first size that is too small.
  std::string capital = workspace("  workspace 10 3\n    split \"Horizontal\" 4\n      pane \"a\" \"t\"\n        terminal 1 1\n"
                                  "      pane \"b\" \"t\"\n        terminal 1 1\n");
  EXPECT_EQ(screenOf(capital).outcome,
            "9:5 S0003 split direction is horizontal or vertical and its first size is at least 3");
  // The same minimum applies to rows: 4 of 6 leaves 2 for the lower pane.
  std::string tall = workspace("  workspace 10 6\n    split \"vertical\" 4\n      pane \"a\" \"t\"\n        terminal 1 1\n"
                               "      pane \"b\" \"t\"\n        terminal 1 1\n");
  EXPECT_EQ(screenOf(tall).outcome, "9:5 S0003 vertical split size leaves no room for its second surface");
}

TEST(Workspace, TitlesAreCutBeforeTheCorner) {
  // In a width of 6, the two corners and the dash before the title take three cells, leaving three
  // for "abcdef".
  Screen r = screenOf(workspace("  workspace 6 3\n    pane \"a\" \"abcdef\"\n      terminal 1 1\n"));
  EXPECT_EQ(r.outcome, "+-abc+||    ||+----+ pane a@0,0,6x3*") << "at most W - 3 code points";
  ASSERT_TRUE(r.screen);
  // Cell 0 is the pane's corner, drawn in cyan because the only pane has the focus.
  EXPECT_EQ(r.screen->Cells[0].Foreground, "#55ffff");
}

TEST(Workspace, FocusStaysOnItsPaneAndShowsOnlyItsCursor) {
  std::string two = "  workspace 8 4\n    split \"horizontal\" 4\n      pane \"a\" \"A\"\n        call pointer\n"
                    "      pane \"b\" \"B\"\n        call pointer\n";
  // Built here rather than through `screenOf`, because focus lives in the session and has to carry
  // over from one evaluation to the next. The two functions share pane "b" but differ in their
  // first pane, which separates keeping the focus from falling back to the first pane.
  auto built = sessionFromTexts({{"main.tvn", workspace(two) + "def other [] -> Terminal\n" +
                                                  "  workspace 8 4\n    split \"horizontal\" 4\n      pane \"c\" \"C\"\n"
                                                  "        call pointer\n      pane \"b\" \"B\"\n        call pointer\n"}});
  ASSERT_TRUE(built.session) << testing::describe(built.diagnostics.front());
  Session& s = *built.session;
  EvalResult first = evalIn(s, "main.tvn", "call screen");
  ASSERT_TRUE(first.ok()) << first.diagnostic->message;
  EXPECT_EQ(s.tuiFocus, "a") << "the first pane in a new session";
  // Refers into the value held by `first`, which must outlive the checks on `a`.
  const TerminalScreen& a = asTerminalScreen(first.value)->screen;
  ASSERT_TRUE(a.Cursor);
  EXPECT_EQ((std::pair{a.Cursor->X, a.Cursor->Y}), (std::pair{int64_t{2}, int64_t{2}})) << "moved by the interior";
  EXPECT_EQ(a.Cells[0].Foreground, "#55ffff");
  // Cell 4 is the top left corner of pane "b", which starts at column 4; its border is gray while
  // "a" has the focus.
  EXPECT_EQ(a.Cells[4].Foreground, "#a0a0a0");

  // Sets the focus by hand to the second pane. Since `other` lists "c" first, a focus that were
  // reset on each render would show up as "c".
  s.tuiFocus = "b";
  EvalResult again = evalIn(s, "main.tvn", "call other");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(s.tuiFocus, "b") << "kept while a pane of that id remains";
  const TerminalScreen& b = asTerminalScreen(again.value)->screen;
  ASSERT_TRUE(b.Cursor);
  // Pane start 4, plus 1 for the border, plus the cursor's own column 1. Pane "c" draws a cursor
  // as well, but only the focused pane's is shown.
  EXPECT_EQ(b.Cursor->X, 6);
  EXPECT_EQ(b.Panes[1].Focused, true);

  // No pane of `other` has this id, so the render must replace it in the session.
  s.tuiFocus = "gone";
  ASSERT_TRUE(evalIn(s, "main.tvn", "call other").ok());
  EXPECT_EQ(s.tuiFocus, "c") << "moves to the first pane";

  // A cursor outside the visible interior is not shown.
  Screen clipped = screenOf(workspace("  workspace 3 3\n    pane \"a\" \"t\"\n      call pointer\n"));
  // A 3x3 workspace leaves a 1x1 interior, whose only cell is 0,0. The pane is focused, yet its
  // cursor at 1,1 falls outside that cell, so the screen is still made but has no cursor.
  ASSERT_TRUE(clipped.screen) << clipped.outcome;
  EXPECT_FALSE(clipped.screen->Cursor);
}

TEST(Workspace, ClipsLargeTerminalsAndLeavesSmallOnesBlank) {
  // Larger than the interior in both directions: a 5x3 workspace leaves 3x1, so only "abc" shows,
  // and the rest of the first row and the whole second row are cut off.
  std::string big = "def wide [] -> Terminal\n  terminal 9 9\n    text 0 0 \"abcdefghi\" \"red\"\n    text 0 1 \"jklmnopqr\" \"red\"\n";
  Screen r = screenOf(big + screenFn("  workspace 5 3\n    pane \"a\" \"t\"\n      call wide\n"));
  EXPECT_EQ(r.outcome, "+-t-+||abc||+---+ pane a@0,0,5x3*");
  // The opposite case: a 1x1 terminal in a 3x2 interior. The cells it does not cover must be
  // spaces, and the border keeps the pane's full size instead of shrinking to the content.
  Screen small = screenOf(screenFn("  workspace 5 4\n    pane \"a\" \"t\"\n      terminal 1 1\n"));
  EXPECT_EQ(small.outcome, "+-t-+||   |||   ||+---+ pane a@0,0,5x4*");
}

}  // namespace
}  // namespace tavrine::check
