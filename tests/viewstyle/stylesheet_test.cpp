// Stylesheets: shapes, scopes, each way a selector is scoped, media rules,
// the delimiter rule of selectors and conditions, and the two bounds.
#include <gtest/gtest.h>

#include "style_values.h"

namespace tavrine::viewstyle {
namespace {

using namespace testing;

const std::string kScope = "tvn-af63dc4c8601ec8c";
// Built from kScope, so it must stay below it: globals of one file are initialized in the order
// they are defined.
const std::string S = where(kScope);

// Folds success and failure into one string, so a single EXPECT_EQ checks either the CSS or the
// message, and a mismatch prints whichever came back.
std::string sheetOutcome(const Result<std::string>& r) { return r ? *r : "error: " + r.error().message; }

std::string compile(const SheetNode& n, const std::string& scope = kScope) { return sheetOutcome(CompileStylesheet(n, scope)); }

SheetNode red(std::string selector) { return rule(std::move(selector), {{"color", str("red")}}); }

// The expected names are "tvn-" and the 64-bit FNV-1a hash in lowercase hex. The empty name has no
// bytes to mix in, so it shows the hash's offset basis.
TEST(ScopeName, FnvOfTheName) {
  EXPECT_EQ(ScopeName(""), "tvn-cbf29ce484222325");
  EXPECT_EQ(ScopeName("a"), "tvn-af63dc4c8601ec8c");
  // Leading zero digits are not written.
  EXPECT_EQ(ScopeName("foobar"), "tvn-85944171f73967e8");
}

// The expected text is a std::string because it is joined from S at run time.
struct SelectorCase {
  const char* selector;
  std::string scoped;  // or the error
};

class Selector : public ::testing::TestWithParam<SelectorCase> {};

TEST_P(Selector, Scoped) { EXPECT_EQ(sheetOutcome(scopedSelector(kScope, GetParam().selector)), GetParam().scoped); }

// Most selectors come out twice: once for the scope element itself and once for elements below it.
// A type selector or "*" must come first in a compound, so the scope goes after it: "div.card"
// starts "div" + S + ".card", while ".card" starts S + ".card". Only the leftmost compound is
// scoped, as "div > p" shows. ":scope" is the scope element alone and has no second half. A
// leading combinator is refused, since there is nothing before it to attach the scope to.
INSTANTIATE_TEST_SUITE_P(Table, Selector, ::testing::Values(
    SelectorCase{":scope", S},
    SelectorCase{"*", "*" + S + "," + S + " *"},
    SelectorCase{"*.x", "*" + S + ".x," + S + " *.x"},
    SelectorCase{"div.card", "div" + S + ".card," + S + " div.card"},
    SelectorCase{"h2_x-y.z", "h2_x-y" + S + ".z," + S + " h2_x-y.z"},
    SelectorCase{"div > p", "div" + S + " > p," + S + " div > p"},
    SelectorCase{".card", S + ".card," + S + " .card"},
    SelectorCase{"#main", S + "#main," + S + " #main"},
    SelectorCase{"[open]", S + "[open]," + S + " [open]"},
    SelectorCase{":hover", S + ":hover," + S + " :hover"},
    SelectorCase{"a, b", "error: style-rule selector lists use separate style-rule children"},
    SelectorCase{"> p", "error: style-rule selector must begin with an element, class, id, attribute, or pseudo-selector"},
    SelectorCase{"+ p", "error: style-rule selector must begin with an element, class, id, attribute, or pseudo-selector"},
    SelectorCase{"~ p", "error: style-rule selector must begin with an element, class, id, attribute, or pseudo-selector"},
    SelectorCase{"@media", "error: style-rule selector must begin with an element, class, id, attribute, or pseudo-selector"},
    SelectorCase{"2col", "error: style-rule selector must begin with an element, class, id, attribute, or pseudo-selector"}));

// The selector loses its outer spaces. The declarations come out by name, color before padding,
// although they are given the other way round, while rules and media rules keep the order of the
// sheet.
TEST(CompileStylesheet, RulesInOrder) {
  SheetNode n = sheet(rule("  .card ", {{"padding", str("1rem")}, {"color", str("red")}}),
                      media("(max-width: 40rem)", red("p")));
  EXPECT_EQ(compile(n), S + ".card," + S + " .card{color:red;padding:1rem;}@media (max-width: 40rem){p" + S + "," + S +
                            " p{color:red;}}");
}

// An empty sheet, text on the root, properties on the root and a wrong root tag all share one
// message.
TEST(CompileStylesheet, SheetShape) {
  const std::string kMessage = "error: stylesheet accepts only style-rule or media-rule children";
  EXPECT_EQ(compile(sheet()), kMessage);
  SheetNode withText = sheet(red(".a"));
  withText.text = "x";
  EXPECT_EQ(compile(withText), kMessage);
  SheetNode withProps = sheet(red(".a"));
  withProps.props = props({{"color", str("red")}});
  EXPECT_EQ(compile(withProps), kMessage);
  SheetNode wrongTag = sheet(red(".a"));
  wrongTag.tag = "div";
  EXPECT_EQ(compile(wrongTag), kMessage);
  // An empty property map is no properties.
  SheetNode emptyProps = sheet(red(".a"));
  emptyProps.props = props({});
  EXPECT_EQ(compile(emptyProps), S + ".a," + S + " .a{color:red;}");
}

TEST(CompileStylesheet, Scope) {
  // In turn: no digits, uppercase digits, no prefix, a letter beyond hex, an uppercase prefix, and
  // nothing at all. The "tvn-0" below shows that one digit is enough.
  for (const char* bad : {"tvn-", "tvn-ABC", "abc", "tvn-12g", "TVN-1", ""})
    EXPECT_EQ(compile(sheet(red(".a")), bad), "error: stylesheet requires a valid application scope") << bad;
  EXPECT_EQ(compile(sheet(red(".a")), "tvn-0"), where("tvn-0") + ".a," + where("tvn-0") + " .a{color:red;}");
}

TEST(CompileStylesheet, ChildShapes) {
  const std::string kChildren = "error: stylesheet children must be style-rule or media-rule";
  const std::string kSelector = "error: style-rule requires exactly one selector String";
  EXPECT_EQ(compile(sheet(textNode(".a"))), kChildren);
  EXPECT_EQ(compile(sheet(element("div", {}))), kChildren);

  SheetNode twoChildren = red(".a");
  twoChildren.children.push_back(textNode(".b"));
  EXPECT_EQ(compile(sheet(std::move(twoChildren))), kSelector);
  // The child keeps its text ".a" but gains a tag, which makes it an element and no longer a
  // selector String.
  SheetNode elementChild = rule(".a", {{"color", str("red")}});
  elementChild.children.front().tag = "span";
  EXPECT_EQ(compile(sheet(std::move(elementChild))), kSelector);
  SheetNode noSelector = red(".a");
  noSelector.children.clear();
  EXPECT_EQ(compile(sheet(std::move(noSelector))), kSelector);

  EXPECT_EQ(compile(sheet(rule(".a", {}))), "error: style-rule requires at least one property");
  // A null property map is refused just like the empty one above, so the compiler must test the
  // reference before reading it.
  SheetNode absent = red(".a");
  absent.props = nullptr;
  EXPECT_EQ(compile(sheet(std::move(absent))), "error: style-rule requires at least one property");
  // "<" is refused by the style-rule, with its own message. Other delimiters in a value fail
  // earlier, in the declarations, and name the property instead.
  EXPECT_EQ(compile(sheet(rule(".a", {{"content", str("a<b")}}))),
            "error: style-rule property contains a forbidden CSS delimiter");
  // Value errors of the declarations pass through as they are.
  EXPECT_EQ(compile(sheet(rule(".a", {{"Color", str("red")}}))),
            "error: :style property \"Color\" must use lowercase CSS kebab-case");
}

TEST(CompileStylesheet, MediaShapes) {
  const std::string kMedia = "error: media-rule requires one condition String and style-rule children";
  // A condition without rules is refused, and so is a media rule inside another.
  EXPECT_EQ(compile(sheet(media("print"))), kMedia);
  EXPECT_EQ(compile(sheet(media("print", media("screen", red(".a"))))), kMedia);
  // A text node after the condition gets the message for sheet children, not the media one.
  EXPECT_EQ(compile(sheet(media("print", textNode(".a")))), "error: stylesheet children must be style-rule or media-rule");
  // The first child is a rule here, so there is no condition String.
  EXPECT_EQ(compile(sheet(element("media-rule", nodes(red(".a"), red(".b"))))), kMedia);
  SheetNode withProps = media("print", red(".a"));
  withProps.props = props({{"color", str("red")}});
  EXPECT_EQ(compile(sheet(std::move(withProps))), kMedia);
  // Blanks alone count as an empty condition.
  EXPECT_EQ(compile(sheet(media("  ", red(".a")))), "error: media-rule condition must not be empty");
}

struct HeaderCase {
  const char* text;
  bool accepted;
};

// Selectors and conditions share one rule; a value is held to the same
// rule apart from "<". The refused ones would carry the text past its
// rule: into the next rule's declarations, or over every rule after it.
class Header : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Header, DelimiterRule) {
  // The first argument only names the text in the error message; the media condition goes by
  // "media-rule condition" in the same place.
  Result<std::string> r = checkedCSSHeader("style-rule selector", GetParam().text);
  if (GetParam().accepted) {
    EXPECT_TRUE(r) << r.error().message;
  } else {
    // This has to be an ASSERT, because the next line reads the error, which a successful result
    // does not have.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "style-rule selector contains a forbidden CSS delimiter");
  }
}

// Brackets inside quotes or after a backslash do not count, so "x]y" in quotes and ".a\[" pass.
// Elsewhere they must pair by kind, which refuses "[a)". A form feed ends a CSS line, so it breaks
// a quoted string as a newline does. A final backslash would escape the "{" written after the
// selector. An unquoted url( ends at its first ")", so in ".a:is(url(x)" the outer parenthesis
// stays open. The spellings with \72 and \75 are still url(, as those escapes stand for "r" and
// "u".
INSTANTIATE_TEST_SUITE_P(Table, Header, ::testing::Values(
    HeaderCase{".card", true},
    HeaderCase{"a[href=\"x]y\"]", true},
    HeaderCase{"a[title='it\\'s']", true},
    HeaderCase{"li:not(.x):nth-child(2n + 1)", true},
    HeaderCase{".md\\:flex", true},
    HeaderCase{".a\\[", true},
    HeaderCase{"(min-width: 40rem) and (max-width: 60rem)", true},
    HeaderCase{".a{", false},
    HeaderCase{".a;", false},
    HeaderCase{".a<b", false},
    HeaderCase{".a\nb", false},
    HeaderCase{".a /* b", false},
    HeaderCase{".a */", false},
    HeaderCase{".a[x=\"y]", false},
    HeaderCase{".a[x='y]", false},
    HeaderCase{".a[x=\"y\fz\"]", false},
    HeaderCase{".a\\", false},
    HeaderCase{"a[x=\"y\\", false},
    HeaderCase{":not(.a", false},
    HeaderCase{".a)", false},
    HeaderCase{"[a)", false},
    HeaderCase{"(a]", false},
    HeaderCase{".a:is(url(x)", false},
    HeaderCase{".a url(x\"y)", false},
    HeaderCase{".a url(x", false},
    HeaderCase{".a URL(x'", false},
    HeaderCase{".a u\\72l(x\"y)", false},
    HeaderCase{".a \\75 rl(x[)", false},
    HeaderCase{".a url(x\\", false},
    HeaderCase{".a url( x )", true},
    HeaderCase{".a url(x y)", false}));

// A model value holding "/*" with "*/" in a later rule would carry the
// declarations between into another rule; a lone quote would swallow every
// later rule. Both are refused where the value is formatted.
TEST(CompileStylesheet, ValuesThatWouldLeaveTheirRule) {
  // Each value leaves a comment, string, url, parenthesis or escape open, or closes a comment it
  // did not open. The rule ".b" after it is what such a value would reach.
  for (const char* v : {"red /*", "*/ red", "\"Inter", "'Inter", "url(a.png", "calc(1px", "x\\"}) {
    EXPECT_EQ(compile(sheet(rule(".a", {{"font-family", str(v)}}), red(".b"))),
              "error: :style property \"font-family\" contains a forbidden CSS delimiter")
        << v;
  }
  // Each selector holds one half of a comment, so checking only the finished sheet for balanced
  // comments would not catch the pair.
  EXPECT_EQ(compile(sheet(red(".a /*"), red("*/ .b"))), "error: style-rule selector contains a forbidden CSS delimiter");
  EXPECT_EQ(compile(sheet(media("screen and (\"", red(".a")))), "error: media-rule condition contains a forbidden CSS delimiter");
}

// Starts from a sheet without children, which is an error to compile on its own, so n should be at
// least 1.
SheetNode manyRules(size_t n) {
  SheetNode s = sheet();
  for (size_t i = 0; i < n; ++i) s.children.push_back(red(".r" + std::to_string(i)));
  return s;
}

// 512 rules are the most that compile; 513 fail.
TEST(CompileStylesheet, RuleBound) {
  EXPECT_TRUE(CompileStylesheet(manyRules(512), kScope));
  EXPECT_EQ(compile(manyRules(513)), "error: stylesheet exceeds 512 rules");
  // Rules inside media rules count the same.
  SheetNode mixed = manyRules(200);
  // 200 top-level rules, 300 here and 12 in the second media rule make exactly 512. The two media
  // rules themselves do not count, or this sheet would already be over. The rule ".o" added later
  // is number 513.
  SheetNode m1 = media("print");
  for (int i = 0; i < 300; ++i) m1.children.push_back(red(".m"));
  mixed.children.push_back(std::move(m1));
  SheetNode m2 = media("screen");
  for (int i = 0; i < 12; ++i) m2.children.push_back(red(".n"));
  mixed.children.push_back(std::move(m2));
  EXPECT_TRUE(CompileStylesheet(mixed, kScope));
  mixed.children.back().children.push_back(red(".o"));
  EXPECT_EQ(compile(mixed), "error: stylesheet exceeds 512 rules");
  // The count stops a media rule as it crosses the bound, before its later
  // children are even looked at.
  SheetNode deep = sheet(media("print"));
  for (int i = 0; i < 513; ++i) deep.children.back().children.push_back(red(".m"));
  // On its own this text node would give the message about sheet children, so getting the bound's
  // message proves which check came first.
  deep.children.back().children.push_back(textNode("never reached"));
  EXPECT_EQ(compile(deep), "error: stylesheet exceeds 512 rules");
}

// A rule ".a" whose one value has `n` bytes.
SheetNode sized(size_t n) { return rule(".a", {{"content", str(std::string(n, 'x'))}}); }

TEST(CompileStylesheet, ByteBound) {
  const size_t unit = sheetOutcome(CompileStylesheet(sheet(sized(1)), kScope)).size() - 1;  // a rule less its value
  const size_t big = 60000;
  // Five rules cost 5 * unit bytes besides their values, and four values take 240000, so the last
  // value gets 262144 - 240000 - 5 * unit = 22144 - 5 * unit bytes. The sheet then ends exactly on
  // the bound.
  const size_t last = kMaxStylesheetBytes - 4 * (unit + big) - unit;
  SheetNode exact = sheet(sized(big), sized(big), sized(big), sized(big), sized(last));
  Result<std::string> r = CompileStylesheet(exact, kScope);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->size(), kMaxStylesheetBytes);
  // One byte more is refused, so the bound itself is still allowed.
  exact.children.back() = sized(last + 1);
  EXPECT_EQ(compile(exact), "error: stylesheet exceeds 262144 bytes");

  // The same inside a media rule, whose closing brace counts.
  const size_t wrapper = std::string("@media print{}").size();
  // The wrapper "@media print{}" takes 14 bytes, which come off the last value to land on the
  // bound again.
  SheetNode inMedia = sheet(media("print", sized(big), sized(big), sized(big), sized(big), sized(last - wrapper)));
  r = CompileStylesheet(inMedia, kScope);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->size(), kMaxStylesheetBytes);
  // With one more byte the inner rules end exactly on the bound, and only the closing brace of the
  // media rule crosses it. A check made just after each rule would miss this.
  inMedia.children.back().children.back() = sized(last - wrapper + 1);
  EXPECT_EQ(compile(inMedia), "error: stylesheet exceeds 262144 bytes");
}

// Nothing is asserted about freeing: the test passes if root can be destroyed at the end of the
// scope. One destructor call nested per level would run out of stack at this depth.
TEST(SheetNode, DeepTreeIsFreedWithoutRecursion) {
  SheetNode root = sheet();
  SheetNode* at = &root;
  for (int i = 0; i < 1'000'000; ++i) {
    at->children.emplace_back();
    // The pointer stays valid because each node gets a single child, so the vector that holds it
    // never grows again.
    at = &at->children.back();
  }
  // The first child is already refused, so compiling does not descend into the tree.
  EXPECT_EQ(compile(root), "error: stylesheet children must be style-rule or media-rule");
}

}  // namespace
}  // namespace tavrine::viewstyle
