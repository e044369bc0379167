// HTML of views and documents: the element table, attributes, events and
// values, and the refusals that keep program text out of markup and script.
#include <cmath>

#include <gtest/gtest.h>

#include "html_fixture.h"

namespace tavrine::appvm::testing {
namespace {

using value::Value;

TEST(HTML, TextAndElements) {
  EXPECT_EQ(html(textNode("& < > ' \"")), "&amp; &lt; &gt; &#39; &#34;");
  // The length is given because a std::string made from the bare literal would stop at the NUL,
  // and the check would see only "a".
  EXPECT_EQ(html(textNode(std::string("a\0b", 3))), "! view text must be valid UTF-8 without NUL");
  EXPECT_EQ(html(textNode("\xff")), "! view text must be valid UTF-8 without NUL");
  // A fragment writes its children alone. With no tag of its own, its class and key have nowhere
  // to go and are dropped.
  EXPECT_EQ(html(el("fragment", {{"class", str("x")}}, {textNode("a"), el("br")}, {}, "k")), "a<br>");
  // ui-row becomes a div whose built-in class comes first, with the program's class added after a
  // space.
  EXPECT_EQ(html(el("ui-row", {{"class", str("wide")}})), R"(<div class="tvn-row wide"></div>)");
  // A class that is not a String is left out without an error, and the built-in one stays.
  EXPECT_EQ(html(el("ui-row", {{"class", num(5)}})), R"(<div class="tvn-row"></div>)");
  EXPECT_EQ(html(el("ui-spacer")), R"(<div class="tvn-spacer"></div>)");
  // Attributes come out in name order, not in the order given: title was set first but follows
  // class, and the key takes its place between them as data-tavrine-key.
  EXPECT_EQ(html(el("div", {{"title", str("t")}, {"class", str("c")}}, {}, {}, "k1")),
            R"(<div class="c" data-tavrine-key="k1" title="t"></div>)");
  // The view's own key wins over a property that uses the same attribute name, so the attribute is
  // written once.
  EXPECT_EQ(html(el("div", {{"data-tavrine-key", str("mine")}}, {}, {}, "k1")), R"(<div data-tavrine-key="k1"></div>)");
  // input has no end tag, so the child text has no place and is dropped. canvas in the next check
  // keeps its end tag but loses its children too.
  EXPECT_EQ(html(el("input", {{"value", str("v")}}, {textNode("lost")})), R"(<input value="v">)");
  EXPECT_EQ(html(el("canvas", {{"width", num(2)}}, {el("rect")})), R"(<canvas width="2"></canvas>)");
  // For textarea, :value becomes the escaped content, since HTML has no value attribute there, and
  // it replaces any children. Without :value the children are written, as the next check shows.
  EXPECT_EQ(html(el("textarea", {{"value", str("a<b")}}, {textNode("x")})), "<textarea>a&lt;b</textarea>");
  EXPECT_EQ(html(el("textarea", {}, {textNode("x")})), "<textarea>x</textarea>");
  EXPECT_EQ(html(el("textarea", {{"value", value::makeList({})}})), "! view property :value must be a scalar");
  // :label and :language do not become attributes on a button. Its text comes from the children.
  EXPECT_EQ(html(el("button", {{"label", str("L")}, {"language", str("tvn")}}, {textNode("Go")})),
            "<button>Go</button>");
  EXPECT_EQ(html(el("marquee")), "! view tag \"marquee\" cannot be server-rendered");
  EXPECT_EQ(html(el("script", {}, {textNode("alert(1)")})), "! view tag \"script\" cannot be server-rendered");
  EXPECT_EQ(html(el("style-rule")), "! view tag \"style-rule\" cannot be server-rendered");
  // The message shows the tag quoted and escaped, so a quote inside the name cannot be taken for
  // the end of it.
  EXPECT_EQ(html(el("a\"b")), "! view tag \"a\\\"b\" cannot be server-rendered");
}

TEST(HTML, BrAndStylesheets) {
  // A key is the one extra that br accepts.
  EXPECT_EQ(html(el("br", {}, {}, {}, "k")), R"(<br data-tavrine-key="k">)");
  EXPECT_EQ(html(el("br", {{"class", str("x")}})), "! br cannot contain text, properties, events, or children");
  EXPECT_EQ(html(el("br", {}, {textNode("x")})), "! br cannot contain text, properties, events, or children");
  View sheet = el("stylesheet");
  // el has no parameter for text on a tagged view, so the CSS is set afterwards.
  sheet.Text = "[data-tavrine-scope=\"s\"] p{color:red}";
  // CSS is written as it stands, quotes included, because browsers do not decode entities inside a
  // style element. Escaping would change the selector.
  EXPECT_EQ(html(sheet), "<style>[data-tavrine-scope=\"s\"] p{color:red}</style>");
  // As the text is not escaped, a closing style tag in it would end the element early and turn the
  // rest into markup. The whole sheet is refused, not cut.
  sheet.Text = "p{}</style><script>x</script>";
  EXPECT_EQ(html(sheet), "! stylesheet snapshot is invalid");
  View keyed = el("stylesheet", {}, {}, {}, "k");
  EXPECT_EQ(html(keyed), "! stylesheet snapshot is invalid");
}

TEST(HTML, Attributes) {
  // Each row holds the properties of one button and the full expected result. Boolean attributes
  // such as disabled are written as a bare name for true and left out for false, and other types
  // are refused. title is an ordinary attribute, so false is spelled out and a default Value()
  // gives an empty string. Names are checked before they reach the markup, and read-only is
  // written as HTML's readonly.
  struct Row {
    Attrs props;
    std::string expected;
  } rows[] = {
      {{{"disabled", Value::boolean(true)}}, "<button disabled></button>"},
      {{{"disabled", Value::boolean(false)}}, "<button></button>"},
      {{{"disabled", Value()}}, "! view property :disabled must be Bool"},
      {{{"disabled", num(1)}}, "! view property :disabled must be Bool"},
      {{{"read-only", Value::boolean(true)}}, "<button readonly></button>"},
      {{{"selected", Value::boolean(true)}, {"aria-label", str("x")}}, R"(<button aria-label="x" selected></button>)"},
      {{{"Title", str("x")}}, "! view property \"Title\" is not a valid HTML attribute"},
      {{{"9lives", str("x")}}, "! view property \"9lives\" is not a valid HTML attribute"},
      {{{"a_b", str("x")}}, "! view property \"a_b\" is not a valid HTML attribute"},
      {{{"", str("x")}}, "! view property \"\" is not a valid HTML attribute"},
      {{{"h1", str("x")}}, R"(<button h1="x"></button>)"},
      {{{"title", value::makeList({})}}, "! view property :title must be a scalar"},
      {{{"title", value::makeMap({})}}, "! view property :title must be a scalar"},
      {{{"title", Value::floating(0.1)}}, R"(<button title="0.1"></button>)"},
      {{{"title", Value::floating(1e21)}}, R"(<button title="1e+21"></button>)"},
      {{{"title", Value::floating(1e-7)}}, R"(<button title="1e-7"></button>)"},
      {{{"title", Value::floating(std::nan(""))}}, "! view property :title must be a scalar"},
      {{{"title", Value::floating(INFINITY)}}, "! view property :title must be a scalar"},
      {{{"title", num(-12)}}, R"(<button title="-12"></button>)"},
      {{{"title", Value::boolean(false)}}, R"(<button title="false"></button>)"},
      {{{"title", Value()}}, R"(<button title=""></button>)"},
      {{{"title", str("\"><script>alert(1)</script>")}},
       R"(<button title="&#34;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"></button>)"},
      {{{"title", str(std::string("a\0", 2))}}, "! view property :title must be a scalar"},
      {{{"style", str("color:red")}, {"data-tavrine-scope", str("s")}},
       R"(<button data-tavrine-scope="s" style="color:red"></button>)"},
  };
  for (const Row& r : rows) EXPECT_EQ(html(el("button", r.props)), r.expected);
  // The key goes through the same check as a property and is reported under the attribute name it
  // would have had.
  EXPECT_EQ(html(el("div", {}, {}, {}, std::string("k\0", 2))), "! view property :data-tavrine-key must be a scalar");
}

// The names are all lower-case letters, with or without a hyphen, so a rule on spelling would
// accept them. Bare "on" and "on-click" are refused as well as the names browsers know.
TEST(HTML, ScriptAttributesAreRefused) {
  // The name rule alone would let these carry the program's text as script.
  for (const char* name : {"onclick", "onload", "onerror", "on", "onmouseover", "on-click"})
    EXPECT_EQ(html(el("div", {{name, str("alert(1)")}})),
              "! view property \"" + std::string(name) + "\" is not a valid HTML attribute");
}

TEST(HTML, URLAttributes) {
  // The end of the message shared by the refused rows; the property name is put in front of it.
  const std::string url = " must be a relative, HTTP, HTTPS, mailto, or about:blank URL";
  // Browsers drop tabs, line breaks and leading blanks before they read a scheme, so the rows with
  // those inside or before "javascript" must fail like the plain spelling. The scheme is matched
  // without regard to case. An empty link is refused, and mailto is accepted for href but not for
  // formaction. The div rows show that src is checked on tags other than those that load
  // something.
  struct Row {
    std::string tag, name, value;
    bool ok;
  } rows[] = {
      {"a", "href", "/docs", true},
      {"a", "href", "page.html#x", true},
      {"a", "href", "https://example.org/", true},
      {"a", "href", "mailto:someone@example.org", true},
      {"a", "href", "MAILTO:x@y", true},
      {"a", "href", "about:blank", true},
      {"a", "href", "javascript:alert(1)", false},
      {"a", "href", " JavaScript:alert(1)", false},
      {"a", "href", "java\tscript:alert(1)", false},
      {"a", "href", "java\nscript:alert(1)", false},
      {"a", "href", "data:text/html,<script>alert(1)</script>", false},
      {"a", "href", "vbscript:x", false},
      {"a", "href", "", false},
      {"form", "action", "javascript:alert(1)", false},
      {"form", "action", "/submit", true},
      {"button", "formaction", "javascript:alert(1)", false},
      {"button", "formaction", "mailto:x@y", false},
      {"div", "src", "javascript:alert(1)", false},
      {"div", "src", "img.png", true},
  };
  for (const Row& r : rows) {
    std::string got = html(el(r.tag, {{r.name, str(r.value)}}));
    // Only the start of an accepted element is compared, up to the attribute name. For a and href
    // that is 1 + 2 + 4 = 7 characters, "<a href". A refusal starts with "! " and so cannot match.
    if (r.ok) EXPECT_EQ(got.substr(0, r.tag.size() + 2 + r.name.size()), "<" + r.tag + " " + r.name) << r.value;
    else EXPECT_EQ(got, "! view property :" + r.name + url) << r.value;
  }
  // An integer has no scheme to check. It is written as digits, which a browser reads as a
  // relative address.
  EXPECT_EQ(html(el("a", {{"href", num(5)}})), R"(<a href="5"></a>)");
}

// iframe has stricter rules than other tags: properties outside its own set are refused by name,
// and :src must be present and be a String.
TEST(HTML, Iframes) {
  EXPECT_EQ(html(el("iframe", {{"src", str("https://x.org")}, {"sandbox", str("")}})),
            R"(<iframe sandbox="" src="https://x.org"></iframe>)");
  // srcdoc would carry a whole page of markup in an attribute, so it is refused even beside an
  // acceptable :src.
  EXPECT_EQ(html(el("iframe", {{"src", str("a")}, {"srcdoc", str("<script>")}})),
            "! iframe property :srcdoc is not allowed");
  EXPECT_EQ(html(el("iframe", {{"src", str("a")}, {"onload", str("x")}})), "! iframe property :onload is not allowed");
  const std::string bad = "! iframe :src must be a relative, HTTP, HTTPS, or about:blank URL";
  EXPECT_EQ(html(el("iframe")), bad);
  // Unlike href on a link, a number is not turned into text here.
  EXPECT_EQ(html(el("iframe", {{"src", num(1)}})), bad);
  EXPECT_EQ(html(el("iframe", {{"src", str("javascript:alert(1)")}})), bad);
  // Blanks and letter case are ignored for the check only. The attribute keeps the text exactly as
  // given.
  EXPECT_EQ(html(el("iframe", {{"src", str(" About:Blank ")}})), R"(<iframe src=" About:Blank "></iframe>)");
}

TEST(HTML, SafeIframeSource) {
  // A colon marks a scheme only if no slash comes before it: "a/b:c" is a path, while "data:x" is
  // not. Blanks at the ends are ignored, so a source made of blanks counts as empty and fails.
  // mailto is refused here although a link accepts it.
  struct Row {
    std::string source;
    bool safe;
  } rows[] = {
      {"page.html", true},      {"/abs/path", true},      {"?q=1", true},         {"#top", true},
      {"//cdn.example", true},  {"a/b:c", true},          {"HTTPS://X.ORG", true}, {"  about:blank  ", true},
      {"http://x", true},       {"javascript:x", false},  {"data:x", false},       {"ftp://x", false},
      {"mailto:x@y", false},    {"a\nb", false},          {"a\rb", false},         {"", false},
      {"   ", false},           {std::string("a\0", 2), false},
  };
  for (const Row& r : rows) EXPECT_EQ(safeIframeSource(r.source), r.safe) << r.source;
}

TEST(HTML, Events) {
  // Events are written in name order, so click comes before submit although it was given second.
  // Each one gives a pair of attributes, the handler id and then its kind.
  EXPECT_EQ(html(el("button", {}, {}, {{"submit", {"vm-2", "model"}}, {"click", {"vm-1", "action"}}})),
            R"(<button data-tavrine-on-click="vm-1" data-tavrine-kind-click="action" )"
            R"(data-tavrine-on-submit="vm-2" data-tavrine-kind-submit="model"></button>)");
  // A property cannot stand in for the writer's own hooks.
  EXPECT_EQ(html(el("button", {{"data-tavrine-on-click", str("vm-9")}, {"data-tavrine-kind-click", str("x")}}, {},
                    {{"click", {"vm-1", "action"}}})),
            R"(<button data-tavrine-on-click="vm-1" data-tavrine-kind-click="action"></button>)");
  EXPECT_EQ(html(el("button", {{"data-tavrine-on-click", str("vm-9")}})),
            R"(<button data-tavrine-on-click="vm-9"></button>)");
  EXPECT_EQ(html(el("button", {}, {}, {{"Click", {"vm-1", "action"}}})), "! view event \"Click\" cannot be server-rendered");
  // Without an id the markup would name no handler, so an empty one is an error.
  EXPECT_EQ(html(el("button", {}, {}, {{"click", {"", "action"}}})), "! view event \"click\" has an invalid handler id");
  // The kind is not held to a fixed list; it is escaped like other attribute text, so the quote in
  // it cannot end the attribute.
  EXPECT_EQ(html(el("button", {}, {}, {{"click", {"vm-1", "a\"><script>"}}})),
            R"(<button data-tavrine-on-click="vm-1" data-tavrine-kind-click="a&#34;&gt;&lt;script&gt;"></button>)");
}

TEST(HTML, FormatHTMLFloat) {
  // The rows sit on both sides of the JavaScript limits: 1e20 is written out in 21 digits and 1e21
  // gets an exponent, while 1e-6 is still a plain decimal and 1e-7 is not. Text is compared, since
  // 0 == -0.0 as numbers and a lost sign would go unseen.
  struct Row {
    double x;
    std::string text;
  } rows[] = {
      {0.1, "0.1"},      {1e21, "1e+21"},    {1e-7, "1e-7"},     {1e-12, "1e-12"},   {1.5e21, "1.5e+21"},
      {1e-100, "1e-100"}, {1e20, "100000000000000000000"}, {0.5, "0.5"}, {0, "0"},  {-0.0, "-0"},
      {1e-6, "0.000001"}, {123.456, "123.456"}, {-2.5e-8, "-2.5e-8"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const Row& r : rows) EXPECT_EQ(formatHTMLFloat(r.x), r.text) << r.x;
}

TEST(HTML, Documents) {
  View view = el("main", {}, {textNode("hi")});
  // The name is used twice, as the title and as an attribute of the root element, and must be
  // escaped in both.
  auto doc = renderDocumentOf("A & B", "gui", &view, nullptr);
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc,
            "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>A &amp; B</title></head><body>"
            "<div id=\"tavrine-root\" data-tavrine-app=\"A &amp; B\" data-tavrine-surface=\"gui\"><main>hi</main>"
            "</div></body></html>\n");
  EXPECT_EQ(renderDocumentOf("", "gui", &view, nullptr).error().message,
            "server rendering requires a valid application name");
  EXPECT_EQ(renderDocumentOf("a\xff", "gui", &view, nullptr).error().message,
            "server rendering requires a valid application name");
  // Each surface needs its own snapshot: gui takes the view, tui the terminal screen in the last
  // argument. With "cli" the surface itself is refused, even though a view is given.
  EXPECT_EQ(renderDocumentOf("A", "tui", nullptr, nullptr).error().message,
            "server rendering requires a terminal snapshot");
  EXPECT_EQ(renderDocumentOf("A", "cli", &view, nullptr).error().message,
            "server rendering requires a gui or tui snapshot");
  // The refused tag is a child here, to show that an error deep in the tree replaces the whole
  // document and keeps its message.
  View bad = el("main", {}, {el("script")});
  EXPECT_EQ(renderDocumentOf("A", "gui", &bad, nullptr).error().message,
            "view tag \"script\" cannot be server-rendered");
}

}  // namespace
}  // namespace tavrine::appvm::testing
