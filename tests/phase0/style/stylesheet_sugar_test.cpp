// `styles` blocks to stylesheet elements: named styles, state blocks,
// responsive and print blocks, class names and every refusal.
#include "phase0/style/style_sugar.h"

#include "style_case.h"

namespace tavrine::phase0 {
namespace {

using testing::StyleCase;

// Checks how a `styles` block turns into a `stylesheet` form made of style rules and media rules.
// The table sends source text through the reader, the rewrite and the renderer and compares the
// text that comes out, errors with their spans included. Two further tests work on the forms
// themselves: one changes a class name after parsing, the other reads the spans that rendering
// leaves out. The last one calls the class-name check directly, with names in and beyond ASCII.
class Stylesheet : public ::testing::TestWithParam<StyleCase> {};

TEST_P(Stylesheet, Rewrite) {
  EXPECT_EQ(testing::rewriteSource(GetParam().source, ExpandStylesheet), GetParam().result) << GetParam().source;
}

const StyleCase kSugarCases[] = {
    {"other_head", "style card\n  padding 4", "not handled"},
    {"keyword_head", ":styles\n  style card\n    padding 4", "not handled"},
    {"second_term", "styles x\n  style card\n    padding 4",
     "error 1:1-3:14 styles expects one or more style or responsive blocks"},
    {"no_block", "styles", "error 1:1-1:7 styles expects one or more style or responsive blocks"},
    {"named_style_with_state",
     "styles\n  style card\n    padding 4\n    foreground red\n    on-hover\n      background navy",
     "stylesheet\n  style-rule \".card\"\n    :padding \"1rem\"\n    :color \"red\"\n"
     "  style-rule \".card:hover\"\n    :background-color \"navy\""},
    {"only_a_state_block", "styles\n  style card\n    on-focus\n      gap 1",
     "stylesheet\n  style-rule \".card:focus\"\n    :gap \"0.25rem\""},
    {"every_state", "styles\n  style b\n    when-disabled\n      opacity 0.5\n    on-focus-visible\n      outline none",
     "stylesheet\n  style-rule \".b:disabled\"\n    :opacity 0.5\n  style-rule \".b:focus-visible\"\n    :outline \"none\""},
    {"state_with_value", "styles\n  style card\n    on-focus x\n      gap 1",
     "error 3:5-4:12 on-focus requires one or more style declarations"},
    {"state_without_block", "styles\n  style card\n    on-focus",
     "error 3:5-3:13 on-focus requires one or more style declarations"},
    {"base_rule_comes_first", "styles\n  style card\n    on-hover\n      gap 1\n    padding 2",
     "stylesheet\n  style-rule \".card\"\n    :padding \"0.5rem\"\n  style-rule \".card:hover\"\n    :gap \"0.25rem\""},
    {"several_styles_in_order", "styles\n  style a\n    gap 1\n  style b\n    gap 2",
     "stylesheet\n  style-rule \".a\"\n    :gap \"0.25rem\"\n  style-rule \".b\"\n    :gap \"0.5rem\""},
    {"dotted_name", "styles\n  style a.b\n    gap 1",
     "error 2:3-3:10 style expects a class name such as card or primary-button"},
    {"string_name", "styles\n  style \"card\"\n    gap 1",
     "error 2:3-3:10 style expects a class name such as card or primary-button"},
    {"no_name", "styles\n  style\n    gap 1", "error 2:3-3:10 style expects a class name such as card or primary-button"},
    {"no_declarations", "styles\n  style card", "error 2:3-2:13 style card requires declarations or state blocks"},
    {"declaration_error_keeps_its_span", "styles\n  style card\n    padding 1\n    padding 2",
     "error 3:5-3:12 duplicate style property padding"},
    {"state_declaration_error", "styles\n  style card\n    on-hover\n      layout wide",
     "error 4:7-4:18 style layout expects row, column, or grid"},
    {"base_error_before_state_error", "styles\n  style card\n    on-hover\n      layout wide\n    padding",
     "error 5:5-5:12 style declarations use property followed by a value"},
    {"dict_line_as_declarations", "styles\n  style card\n    dict\n      :color \"red\"",
     "error 3:5-4:19 style declarations use property followed by a value"},
    {"dict_line_in_state", "styles\n  style card\n    on-hover\n      dict (x)",
     "error 4:7-4:15 style declarations use property followed by a value"},
    {"other_child", "styles\n  padding 4",
     "error 2:3-2:12 styles children must be style, when-width-below, when-width-above, or when-printing blocks"},
    {"child_without_path", "styles\n  \"x\"",
     "error 2:3-2:6 styles children must be style, when-width-below, when-width-above, or when-printing blocks"},
    {"width_below", "styles\n  when-width-below 40 rem\n    style a\n      gap 1\n    style b\n      gap 2",
     "stylesheet\n  media-rule \"(max-width: 40rem)\"\n    style-rule \".a\"\n      :gap \"0.25rem\"\n"
     "    style-rule \".b\"\n      :gap \"0.5rem\""},
    {"width_above_percent", "styles\n  when-width-above 50 percent\n    style a\n      gap 1",
     "stylesheet\n  media-rule \"(min-width: 50%)\"\n    style-rule \".a\"\n      :gap \"0.25rem\""},
    {"printing", "styles\n  style a\n    gap 1\n  when-printing\n    style a\n      display none",
     "stylesheet\n  style-rule \".a\"\n    :gap \"0.25rem\"\n  media-rule \"print\"\n    style-rule \".a\"\n      :display \"none\""},
    {"width_without_unit", "styles\n  when-width-above 40\n    style a\n      gap 1",
     "error 2:3-4:12 when-width-above expects a size such as 40 rem"},
    {"width_unknown_unit", "styles\n  when-width-above 40 parsecs\n    style a\n      gap 1",
     "error 2:3-4:12 when-width-above expects a size such as 40 rem"},
    {"width_not_a_number", "styles\n  when-width-above wide rem\n    style a\n      gap 1",
     "error 2:3-4:12 when-width-above expects a size such as 40 rem"},
    {"size_before_children", "styles\n  when-width-below 1 em em",
     "error 2:3-2:27 when-width-below expects a size such as 40 rem"},
    {"width_without_block", "styles\n  when-width-below 1 em", "error 2:3-2:24 when-width-below requires one or more style blocks"},
    {"printing_with_value", "styles\n  when-printing now\n    style a\n      gap 1",
     "error 2:3-4:12 when-printing does not take a value"},
    {"printing_with_declaration", "styles\n  when-printing\n    gap 1",
     "error 3:5-3:10 when-printing children must be style blocks"},
    {"nested_media", "styles\n  when-printing\n    when-printing\n      style a\n        gap 1",
     "error 3:5-5:14 when-printing children must be style blocks"},
    {"error_in_media_style", "styles\n  when-printing\n    style a.b\n      gap 1",
     "error 3:5-4:12 style expects a class name such as card or primary-button"},
};
INSTANTIATE_TEST_SUITE_P(Table, Stylesheet, ::testing::ValuesIn(kSugarCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names reach the sugar qualified after the compiler has qualified them,
// and a name the reader cannot read may come from a macro.
TEST(StylesheetNames, QualifiedAndUnreadableNames) {
  // The references below point into this result, so it has to stay alive for the whole test.
  ParseResult parsed = Parse("styles\n  style card\n    gap 1");
  Form& source = parsed.module->forms.front();
  // Term 0 is the word `style` and term 1 the class name. The reference is not const because the
  // test replaces the text in place.
  Term& name = source.children.front().terms[1];
  // Only the part after the last `::` reaches the selector, which gives .card.
  name.text = "app::ui::card";
  EXPECT_EQ(testing::rewriteText(ExpandStylesheet(&source)), "stylesheet\n  style-rule \".card\"\n    :gap \"0.25rem\"");
  EXPECT_FALSE(ExpandStylesheet(nullptr).handled);
  // The last part now starts with a digit, so the name is refused although the whole text starts
  // with a letter. Replacing the text leaves the spans alone, so the error still covers the style
  // block at 2:3-3:10.
  name.text = "app::2col";
  EXPECT_EQ(testing::rewriteText(ExpandStylesheet(&source)),
            "error 2:3-3:10 style expects a class name such as card or primary-button");
}

TEST(StylesheetSpans, ElementsSitWhereTheyWereWritten) {
  ParseResult parsed = Parse("styles\n  style card\n    gap 1\n    on-hover\n      gap 2\n  when-printing\n    style a\n      gap 3");
  const Form& source = parsed.module->forms.front();
  StyleRewrite r = ExpandStylesheet(&source);
  ASSERT_TRUE(r.form);
  using testing::dumpSpan;
  const Form& sheet = *r.form;
  EXPECT_EQ(dumpSpan(sheet.span), dumpSpan(source.span));
  EXPECT_EQ(dumpSpan(sheet.terms.front().span), "1:1-1:7");
  // The hover rule is a sibling of the base rule, not its child, so one style with a state and one
  // print block make three elements.
  ASSERT_EQ(sheet.children.size(), 3u);
  const Form& base = sheet.children[0];
  EXPECT_EQ(dumpSpan(base.span), "2:3-5:12");
  // Neither the `style-rule` head nor the selector is a word of the source, so both take the span
  // of the block.
  EXPECT_EQ(dumpSpan(base.terms[0].span), "2:3-5:12");
  EXPECT_EQ(dumpSpan(base.terms[1].span), "2:3-5:12");
  EXPECT_EQ(dumpSpan(base.children[0].terms[0].span), "3:5-3:8");
  const Form& hover = sheet.children[1];
  // A state rule starts at its own block, so a problem in it does not point at the style around
  // it.
  EXPECT_EQ(dumpSpan(hover.span), "4:5-5:12");
  EXPECT_EQ(dumpSpan(hover.terms[1].span), "4:5-5:12");
  const Form& media = sheet.children[2];
  EXPECT_EQ(dumpSpan(media.span), "6:3-8:12");
  // The head sits on the word `when-printing` alone, while the condition after it takes the span
  // of the whole block.
  EXPECT_EQ(dumpSpan(media.terms[0].span), "6:3-6:16");
  EXPECT_EQ(dumpSpan(media.terms[1].span), "6:3-8:12");
  EXPECT_EQ(media.terms[0].parts().size(), 1u);
}

// The check works on UTF-8 text and accepts letters beyond ASCII. A digit may follow a letter but
// not come first, and one leading dash is allowed where two are not.
TEST(StyleClassName, LettersDigitsUnderscoreAndDash) {
  // The escaped bytes are é at the start of a name, the digit U+0663 after a letter, and λ as a
  // whole name.
  for (const char* ok : {"card", "primary-button", "_x", "-x", "\xc3\xa9-titre", "h2", "a\xd9\xa3", "\xce\xbb"})
    EXPECT_TRUE(styleClassName(ok)) << ok;
  // U+0663 is a decimal digit, but not in first place; U+00B2 is a digit
  // to some tables yet not one of 0 to 9.
  for (const char* bad : {"", "2col", "--x", "a.b", "a b", "\xd9\xa3x", "a\xc2\xb2", "a\xff", "a:b"})
    EXPECT_FALSE(styleClassName(bad)) << bad;
}

}  // namespace
}  // namespace tavrine::phase0
