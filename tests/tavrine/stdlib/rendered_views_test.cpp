// What the view-building standard modules produce, read as a host reads it:
// Markdown rendered by std/markup (hostile text included) and the box rows
// of std/tui. Views are opaque inside the language, so these run compiled
// programs and walk the result.
#include <gtest/gtest.h>

#include <string>
#include <fstream>
#include <sstream>

#include "bytecode/vm/executor.h"
#include "support/quote.h"
#include "tavrine/roads/compile_chains.h"
#include "value/collection.h"
#include "value/display.h"
#include "value/host_access.h"
#include "value/terminal.h"
#include "value/views.h"

namespace tavrine::cmd {
namespace {

using value::Value;

// A compact text of a rendered value: tag, then " :name value" per
// property, then the children in parentheses; keyed sequences as
// {key=item ...}; lists as [...]; Strings quoted.
std::string describe(const Value& v) {
  // Names come from the descriptor and values from the view, matched by index, so properties print
  // in the descriptor's order. A view without children still prints its empty parentheses.
  if (const value::ViewValue* view = value::asView(v)) {
    std::string text(view->tag());
    const auto& names = view->descriptor->propertyNames;
    for (size_t i = 0; i < names.size(); ++i) text += " :" + names[i] + " " + describe(view->properties.at(i));
    text += "(";
    for (size_t i = 0; i < view->children.size(); ++i) text += (i ? " " : "") + describe(view->children.hostValue(i));
    return text + ")";
  }
  // An item that cannot be read ends the text with a marker, so the comparison fails and shows how
  // far the walk got.
  if (auto sequence = value::InspectKeyedSequence(v)) {
    std::string text = "{";
    for (size_t i = 0; i < sequence->Count(); ++i) {
      auto item = sequence->ItemAt(i);
      if (!item) return text + "<bad item>}";
      text += (i ? " " : "") + describe(item->key) + "=" + describe(item->view);
    }
    return text + "}";
  }
  // Quoting tells the String "2" from the number 2 in the expected texts.
  if (auto s = value::stringValue(v)) return quote(*s);
  // The kind is tested before the cast. The form is: text, x, y, content, color.
  if (const value::TerminalDraw* draw = v.is(value::ObjectKind::TerminalDraw) ? v.as<value::TerminalDraw>() : nullptr)
    return "text " + std::to_string(draw->x) + " " + std::to_string(draw->y) + " " + quote(draw->content) + " " +
           quote(draw->color);
  if (auto c = value::collectionFromRegister(v)) {
    std::string text = "[";
    for (size_t i = 0; i < c->len(); ++i) text += (i ? " " : "") + describe(c->at(i));
    return text + "]";
  }
  // Whatever matched no case above, such as the number keys of a sequence, prints in its display
  // form.
  return value::stringifyValue(v);
}

// Runs a program whose entry expression is `expression` after `use` lines
// for the modules, and describes its result.
std::string run(const std::string& uses, const std::string& expression) {
  // The program lives in memory as a single source, so the std modules must come from the
  // compiler. Each stage that fails returns text naming the stage, which no expected view text
  // matches, so the test output says where it stopped.
  bytecode::SourceMap sources{{"main.tvn", uses + "\n" + expression + "\n"}};
  auto module = compileModule("main.tvn", sources);
  if (!module) return "compile error: " + module.error().message;
  // The module is moved into the executor and must not be used after this.
  auto executor = bytecode::validatedExecutor(bytecode::Limits{}, nullptr, std::move(*module));
  if (!executor) return "invalid: " + executor.error().message;
  auto result = (*executor)->Execute();
  if (!result) return "run error: " + result.error().text();
  // The value is turned into text while its executor is still in scope; only the string leaves.
  return describe(*result);
}

// A Markdown source as a String literal of the language.
std::string literal(const std::string& text) { return quote(text); }

// Quoting keeps line breaks and quote marks of the source inside one String argument of the
// program.
std::string markdown(const std::string& source) {
  return run("use \"std/markup\"\n", "markup.render " + literal(source));
}

TEST(MarkupRendering, EachBlockKindAsItsElement) {
  struct row {
    const char* source;
    const char* views;
  };
  // Blocks are keyed by number from 0. One and two hash signs both give h2, and deeper ones a
  // paragraph with a class. Neighbouring plain lines join with a space, and a fence left open
  // still gives a code block up to the end of the text.
  const row rows[] = {
      {"# One\n## Two", R"~({0=h2([span("One")]) 1=h2([span("Two")])})~"},
      {"### Three\n#### Four",
       R"~({0=p :class "markup-subheading"([span("Three")]) 1=p :class "markup-subheading"([span("Four")])})~"},
      {"a\nb", R"~({0=p([span("a b")])})~"},
      {"> q", R"~({0=div :class "markup-quote"(p([span("q")]))})~"},
      {"- x\n- y", R"~({0=ul :class "markup-list"({0=li([span("x")]) 1=li([span("y")])})})~"},
      {"1. x\n2. x", R"~({0=ol :class "markup-list"({0=li([span("x")]) 1=li([span("x")])})})~"},
      {"```py\n<b>\n```", R"~({0=pre :class "markup-code markup-code-py"("<b>")})~"},
      {"```\nx", R"~({0=pre :class "markup-code"("x")})~"},
      {"", "{}"},
  };
  for (const auto& r : rows) EXPECT_EQ(markdown(r.source), r.views) << r.source;
}

TEST(MarkupRendering, InlineMarkersAndTheirUnclosedForms) {
  struct row {
    const char* source;
    const char* views;
  };
  // Text splits into spans at each marker. One that finds no partner stays as text: "[no link]
  // here" gives "[" alone, then the rest is read again. Link text and strong text are themselves
  // read for markers, so each can hold the other.
  const row rows[] = {
      {"a `c` b", R"~({0=p([span("a ") span :class "markup-inline-code"("c") span(" b")])})~"},
      {"a **b** c", R"~({0=p([span("a ") strong([span("b")]) span(" c")])})~"},
      {"x **open", R"~({0=p([span("x ") span("**open")])})~"},
      {"`open", R"~({0=p([span("`open")])})~"},
      {"[l](#top) t", R"~({0=p([a :href "#top"([span("l")]) span(" t")])})~"},
      {"[l](https://e.org/x)", R"~({0=p([a :href "https://e.org/x"([span("l")])])})~"},
      {"[l](page.html)", R"~({0=p([a :href "page.html"([span("l")])])})~"},
      {"[no link] here", R"~({0=p([span("[") span("no link] here")])})~"},
      {"**[b](u)**", R"~({0=p([strong([a :href "u"([span("b")])])])})~"},
      {"é **ü** `ß`", R"~({0=p([span("é ") strong([span("ü")]) span(" ") span :class "markup-inline-code"("ß")])})~"},
      {"[**b**](u)", R"~({0=p([a :href "u"([strong([span("b")])])])})~"},
  };
  for (const auto& r : rows) EXPECT_EQ(markdown(r.source), r.views) << r.source;
}

TEST(MarkupRendering, TableRowsSkipSeparatorsAndHeadTheFirstLine) {
  EXPECT_EQ(markdown("| a | **b** |\n|:--|--:|\n| 1 | 2 |"),
            R"~({0=div :class "markup-table"({0=div :class "markup-table-row"({0=strong :class "markup-table-cell )~"
            R"~(markup-table-heading"([span("a")]) 1=strong :class "markup-table-cell markup-table-heading"()~"
            R"~([strong([span("b")])])}) 2=div :class "markup-table-row"({0=span :class "markup-table-cell"()~"
            R"~([span("1")]) 1=span :class "markup-table-cell"([span("2")])})})})~");
}

// Hostile text: every piece of it is text content, script and data targets
// become "#", and deep or long input still renders.
TEST(MarkupRendering, HostileInputStaysText) {
  struct row {
    const char* source;
    const char* views;
  };
  // The scheme is recognised whatever its case and after leading spaces. A target ends at the
  // first closing parenthesis, so alert(1)) leaves one ")" behind as text. In "#a:b" the colon is
  // part of a fragment and the target is kept, while blank targets and one holding a carriage
  // return become "#". The raw strings need the ~ delimiter because span(")") contains the
  // characters that would end a plain one.
  const row rows[] = {
      {"<script>alert(1)</script>", R"~({0=p([span("<script>alert(1)</script>")])})~"},
      {"# <img src=x onerror=alert(1)>", R"~({0=h2([span("<img src=x onerror=alert(1)>")])})~"},
      {"[x](javascript:alert(1))", R"~({0=p([a :href "#"([span("x")]) span(")")])})~"},
      {"[x](JavaScript:alert(1))", R"~({0=p([a :href "#"([span("x")]) span(")")])})~"},
      {"[x]( javascript:y)", R"~({0=p([a :href "#"([span("x")])])})~"},
      {"[x](data:text/html;base64,PHNjcmlwdD4=)", R"~({0=p([a :href "#"([span("x")])])})~"},
      {"[x](vbscript:y)", R"~({0=p([a :href "#"([span("x")])])})~"},
      {"[x](#a:b)", R"~({0=p([a :href "#a:b"([span("x")])])})~"},
      {"[x]() [y](  ) [z](a\rb)",
       R"~({0=p([a :href "#"([span("x")]) span(" ") a :href "#"([span("y")]) span(" ") a :href "#"([span("z")])])})~"},
      {"```html\n<script>x</script>", R"~({0=pre :class "markup-code markup-code-html"("<script>x</script>")})~"},
      {"| <b> | [x](javascript:y) |",
       R"~({0=div :class "markup-table"({0=div :class "markup-table-row"({0=strong :class "markup-table-cell )~"
       R"~(markup-table-heading"([span("<b>")]) 1=strong :class "markup-table-cell markup-table-heading"()~"
       R"~([a :href "#"([span("x")])])})})})~"},
  };
  for (const auto& r : rows) EXPECT_EQ(markdown(r.source), r.views) << r.source;
}

std::string repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(MarkupRendering, DeepAndLongInputRendersWithinTheCallDepth) {
  // These mix markers that never close, deep nesting and sheer length. The 4001 backticks are an
  // odd number, so they cannot all pair off.
  const std::string sources[] = {
      repeat("[", 5000),         repeat("**a", 3000),   repeat("`", 4001),
      repeat("> ", 2000),        repeat("[a](", 2000),  repeat("[**[**", 1500),
      repeat("word ", 20000),    repeat("- a\n  ", 500), repeat("|", 3000) + "\n" + repeat("|-", 1000),
      repeat("x", 200000) + "**",
  };
  for (const auto& s : sources) {
    std::string views = markdown(s);
    // Only the start is checked: a program that ran out of call depth would give "run error: "
    // instead of a keyed block. The message is cut short because a source can be over 200000
    // characters long.
    EXPECT_EQ(views.rfind("{0=", 0), 0u) << s.substr(0, 40) << ": " << views.substr(0, 200);
  }
  // Beyond the marker budget the rest of the text is one plain span.
  std::string many = markdown(repeat("`a`", 1100));
  // Each `a` uses one marker of 1024, so 1100 - 1024 = 76 remain as literal text. That tail is 76
  // * 3 = 228 characters and fits in the 300 shown on failure.
  EXPECT_TRUE(many.ends_with(" span(\"" + repeat("`a`", 1100 - 1024) + "\")])}")) << many.substr(many.size() - 300);
}

TEST(TerminalBoxes, RowsOfABoxAndAHorizontalLine) {
  // The box has x 2, y 3, width 4 and height 3, and the fifth number picks the row, drawn at y
  // plus that row: 3, 4 and 5. Rows 0 and 2 are the borders, and row 1 has sides only. A
  // horizontal line of length 0 still yields an item, with empty content.
  EXPECT_EQ(run("use \"std/tui\"\n",
                "vector (tui.box-line 2 3 4 3 0 \"red\") (tui.box-line 2 3 4 3 1 \"red\") (tui.box-line 2 3 4 3 2 \"red\")"
                " (tui.horizontal-line 1 1 3 \"=\" \"blue\") (tui.horizontal-line 1 1 0 \"=\" \"blue\")"),
            R"~([text 2 3 "+--+" "red" text 2 4 "|  |" "red" text 2 5 "+--+" "red" text 1 1 "===" "blue" text 1 1 "" "blue"])~");
}

}  // namespace
}  // namespace tavrine::cmd
