// Widget shapes and terminal screens in HTML.
#include <gtest/gtest.h>

#include "appvm/terminal_paint.h"
#include "html_fixture.h"

namespace tavrine::appvm::testing {
namespace {

using value::Value;

// Builds one entry of the editor's :files list, a map with String path and source.
Value file(std::string path, std::string source) {
  return value::makeMap({{"path", str(std::move(path))}, {"source", str(std::move(source))}});
}

TEST(WidgetHTML, CodeEditor) {
  // The value becomes the text of an inner textarea, escaped, and the wrapper div carries the
  // markers and a default label.
  EXPECT_EQ(html(el("code-editor", {{"value", str("a<b")}})),
            R"(<div aria-label="Tavrine source editor" class="tavrine-code-editor" data-tavrine-code-editor="true">)"
            R"(<textarea spellcheck="false">a&lt;b</textarea></div>)");
  // An empty label is kept and does not bring back the default. The class is added after the
  // built-in one, and read-only goes to the textarea, not the wrapper. Events are sorted by name,
  // so files precedes run, but in each pair the kind comes before the id, the reverse of a plain
  // button.
  EXPECT_EQ(html(el("code-editor", {{"label", str("")}, {"class", str("big")}, {"read-only", Value::boolean(true)}},
                    {}, {{"run", {"vm-2", "action"}}, {"files", {"vm-1", "message"}}}, "k")),
            R"(<div aria-label="" class="tavrine-code-editor big" data-tavrine-code-editor="true" data-tavrine-key="k" )"
            R"(data-tavrine-kind-files="message" data-tavrine-on-files="vm-1" data-tavrine-kind-run="action" )"
            R"(data-tavrine-on-run="vm-2"><textarea readonly spellcheck="false"></textarea></div>)");
  // In HTML the mere presence of readonly locks the field, so false must leave the attribute out.
  EXPECT_EQ(html(el("code-editor", {{"read-only", Value::boolean(false)}})).find("readonly"), std::string::npos);
  // Each row breaks one rule, so the message shows which check caught it. An entry of the wrong
  // type and an entry with an empty path give different messages, the second with the word
  // "valid". Duplicates go by path alone: the two a.tvn entries differ in source and are still
  // refused. The "! " that html() adds is left out of the rows.
  struct Row {
    View view;
    std::string error;
  } rows[] = {
      {el("code-editor", {}, {textNode("x")}), "code-editor cannot contain text or children"},
      {el("code-editor", {{"rows", num(3)}}), "code-editor property :rows is unsupported"},
      {el("code-editor", {{"value", num(3)}}), "code-editor :value must be String"},
      {el("code-editor", {{"label", str("\xff")}}), "code-editor :label must be a valid String"},
      {el("code-editor", {{"class", num(1)}}), "code-editor :class must be String"},
      {el("code-editor", {{"path", num(1)}}), "code-editor :path must be String"},
      {el("code-editor", {{"files", str("x")}}), "code-editor :files must be a Vector"},
      {el("code-editor", {{"files", value::makeList({str("x")})}}),
       "code-editor :files entries must contain String path and source fields"},
      {el("code-editor", {{"files", value::makeList({file("", "s")})}}),
       "code-editor :files entries must contain valid String path and source fields"},
      {el("code-editor", {{"files", value::makeList({file("a.tvn", "1"), file("a.tvn", "2")})}}),
       "code-editor :files contains duplicate path \"a.tvn\""},
      {el("code-editor", {{"read-only", str("yes")}}), "code-editor :read-only must be Bool"},
      {el("code-editor", {}, {}, {{"click", {"vm-1", "action"}}}), "code-editor event \"click\" is unsupported"},
      {el("code-editor", {}, {}, {{"input", {"", "action"}}}), "code-editor event \"input\" has an invalid handler id"},
  };
  for (const Row& r : rows) EXPECT_EQ(html(r.view), "! " + r.error);
}

TEST(WidgetHTML, CodeDiff) {
  // Without :path the word "source" stands in for it in the label and both headings. An empty
  // :changes list is accepted, and both texts go into read-only fields.
  EXPECT_EQ(html(el("code-diff", {{"original", str("a")}, {"proposed", str("b")}, {"changes", value::makeList({})}})),
            R"(<section aria-label="Changes to source" class="tavrine-code-diff" data-tavrine-code-diff="true">)"
            R"(<section class="tavrine-code-diff-panel"><h3>Current — source</h3><div class="tavrine-code-diff-editor" )"
            R"(data-tavrine-diff-before="true"><textarea readonly spellcheck="false">a</textarea></div></section>)"
            R"(<section class="tavrine-code-diff-panel"><h3>Proposed — source</h3><div class="tavrine-code-diff-editor" )"
            R"(data-tavrine-diff-after="true"><textarea readonly spellcheck="false">b</textarea></div></section></section>)");
  // The path is program text placed in a heading, so its "<" must be escaped. Only that heading is
  // searched for.
  EXPECT_NE(html(el("code-diff", {{"path", str("m<.tvn")}})).find("<h3>Current — m&lt;.tvn</h3>"), std::string::npos);
  EXPECT_EQ(html(el("code-diff", {{"changes", value::makeMap({})}})), "! code-diff :changes must be a Vector");
  EXPECT_EQ(html(el("code-diff", {{"original", num(1)}})), "! code-diff :original must be a valid String");
  // A diff takes no handlers at all, so an event that the code editor accepts is an error here.
  EXPECT_EQ(html(el("code-diff", {}, {}, {{"input", {"vm-1", "action"}}})),
            "! code-diff cannot contain text, children, or events");
}

TEST(WidgetHTML, RuntimePreviewAndProcessView) {
  std::string shown = html(el("runtime-preview", {{"revision", num(3)}}));
  // Only the opening is compared, since the whole widget is long; the full text is printed if the
  // check fails.
  EXPECT_TRUE(shown.starts_with(
      R"(<section aria-label="Tavrine application preview" class="tavrine-runtime-preview" )"
      R"(data-tavrine-runtime-preview="true"><div class="tavrine-runtime-history"><button disabled)"))
      << shown;
  EXPECT_NE(shown.find(R"(<details class="tavrine-runtime-timeline"><summary>)"), std::string::npos);
  EXPECT_NE(shown.find(R"(<input accept="application/json,.json" data-tavrine-preview-trace="true" hidden type="file">)"),
            std::string::npos);
  // Turning :history off keeps the block in the markup and marks it hidden.
  std::string hidden = html(el("runtime-preview", {{"history", Value::boolean(false)}}));
  EXPECT_NE(hidden.find(R"(<div class="tavrine-runtime-history" hidden>)"), std::string::npos);
  // process-view carries the runtime-preview marker as well as its own, so a script that looks for
  // the first finds both widgets. The label and class are its own.
  std::string process = html(el("process-view", {{"label", str("P")}}, {}, {}, "k"));
  EXPECT_NE(process.find(R"(aria-label="P" class="tavrine-process-view" data-tavrine-runtime-preview="true" )"
                         R"(data-tavrine-process-view="true" data-tavrine-key="k">)"),
            std::string::npos);
  // The checkpoints block is present in a process view but hidden.
  EXPECT_NE(process.find(R"(<details class="tavrine-runtime-checkpoints" hidden>)"), std::string::npos);
  // A number is accepted as the revision, as the first case shows; a list has no single text form
  // and is refused.
  EXPECT_EQ(html(el("runtime-preview", {{"revision", value::makeList({})}})),
            "! runtime-preview :revision must be a scalar");
  EXPECT_EQ(html(el("runtime-preview", {{"history", num(1)}})), "! runtime-preview :history must be Bool");
  EXPECT_EQ(html(el("process-view", {}, {textNode("x")})), "! process-view cannot contain text, children, or events");
}

TEST(WidgetHTML, SampleEngine) {
  // Unknown properties are ignored, even one holding a list, whereas code-editor refuses :rows.
  // The key is still written. Children are an error.
  EXPECT_EQ(html(el("sample-engine", {{"anything", value::makeList({})}}, {}, {}, "k")),
            R"(<div aria-hidden="true" class="tavrine-sample-engine" data-tavrine-sample-engine="true" hidden="" )"
            R"(data-tavrine-key="k"></div>)");
  EXPECT_EQ(html(el("sample-engine", {}, {el("div")})), "! sample-engine cannot contain text, children, or events");
}

// A reset screen is valid as it stands: blank cells, white on black, and no cursor.
TerminalScreen screen(int64_t w, int64_t h) {
  TerminalScreen s;
  resetTerminalScreen(w, h, s);
  return s;
}

// Gives the HTML or "! " and the message, as html() does for views, so both kinds of result
// compare as one string.
std::string terminalHTML(const TerminalScreen& s) {
  auto r = RenderTerminalHTML(s);
  return r ? *r : "! " + r.error().message;
}

TEST(TerminalHTML, Runs) {
  // Holds the height and width of a 1 by 1 screen, so it fits only the first check.
  const std::string open =
      R"(<pre class="tavrine-terminal" data-tavrine-height="1" data-tavrine-terminal="true" data-tavrine-width="1" )"
      R"(tabindex="0" role="application" aria-label="Tavrine terminal. Click to focus, then use the keyboard.">)";
  EXPECT_EQ(terminalHTML(screen(1, 1)),
            open + R"(<span style="background-color:#000000;color:#ffffff;"> </span></pre>)");
  TerminalScreen row = screen(10, 3);
  // Cells are stored row by row, so in a screen 10 wide the indexes 4 to 9 are the right part of
  // the first row. The change of color at 4 ends one span and starts another: the first holds "<",
  // "&" and two blanks, the second six blanks.
  for (int i = 4; i < 10; ++i) row.Cells[i].Foreground = "#ff5555";
  row.Cells[0].Glyph = "<";
  row.Cells[1].Glyph = "&";
  std::string text = terminalHTML(row);
  // Line breaks go between rows and not after the last, so three rows give two.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_NE(text.find(R"(>&lt;&amp;  </span><span style="background-color:#000000;color:#ff5555;">      </span>)"),
            std::string::npos);
  // Cursor positions count from zero, so 9, 2 is the last cell of a 10 by 3 screen.
  row.Cursor = TerminalCursor{9, 2, "block"};
  EXPECT_NE(terminalHTML(row).find(R"( data-tavrine-cursor-x="9" data-tavrine-cursor-y="2" data-tavrine-cursor-style="block" )"
                                   R"(style="--tavrine-cursor-x:9;--tavrine-cursor-y:2;" tabindex)"),
            std::string::npos);
  // Without a cursor the pre element has no style. The search includes the two hyphens because the
  // spans have style attributes of their own.
  EXPECT_EQ(terminalHTML(screen(2, 1)).find("style=\"--"), std::string::npos);
}

TEST(TerminalHTML, Validation) {
  // Starts from a valid 20 by 10 screen each time and lets the case spoil one thing, so no fault
  // carries over to the next check.
  auto with = [](auto change) {
    TerminalScreen s = screen(20, 10);
    change(s);
    return terminalHTML(s);
  };
  const std::string glyph = "! terminal cell glyph must contain one valid character";
  const std::string color = "! terminal cell color must be a lowercase hexadecimal color";
  const std::string cursor = "! terminal cursor is invalid or outside the screen";
  // A 20 by 10 screen needs 200 cells, and this leaves 199.
  EXPECT_EQ(with([](TerminalScreen& s) { s.Cells.pop_back(); }), "! terminal snapshot dimensions or cell count are invalid");
  EXPECT_EQ(with([](TerminalScreen& s) { s.Cells[3].Glyph = "ab"; }), glyph);
  EXPECT_EQ(with([](TerminalScreen& s) { s.Cells[3].Glyph = ""; }), glyph);
  // The length is needed here too; the bare literal would give an empty string and repeat the case
  // above.
  EXPECT_EQ(with([](TerminalScreen& s) { s.Cells[3].Glyph = std::string("\0", 1); }), glyph);
  EXPECT_EQ(with([](TerminalScreen& s) { s.Cells[3].Glyph = "\xff"; }), glyph);
  // Colors are compared as text between cells and written into a style attribute, so one spelling
  // is allowed and capitals are refused.
  EXPECT_EQ(with([](TerminalScreen& s) { s.Cells[3].Foreground = "#FFFFFF"; }), color);
  EXPECT_EQ(with([](TerminalScreen& s) { s.Cells[3].Background = "red"; }), color);
  // Columns run from 0 to 19, so 20 is the first one outside. The next case is inside the screen
  // and fails for its style.
  EXPECT_EQ(with([](TerminalScreen& s) { s.Cursor = TerminalCursor{20, 0, "block"}; }), cursor);
  EXPECT_EQ(with([](TerminalScreen& s) { s.Cursor = TerminalCursor{0, 0, "bar"}; }), cursor);
  // A default screen has not been through resetTerminalScreen and fails the size check.
  EXPECT_EQ(terminalHTML(TerminalScreen()), "! terminal snapshot dimensions or cell count are invalid");
}

}  // namespace
}  // namespace tavrine::appvm::testing
