// Readable `:style` declarations to CSS properties: every row of the
// vocabulary, value formation, the display rule and duplicate properties.
#include "phase0/style/style_sugar.h"

#include "phase0/syntax/syntax_clone.h"
#include "style_case.h"

namespace tavrine::phase0 {
namespace {

using testing::StyleCase;

// Drives the rewrite of a `:style` block from source text to a rendered `dict` form or an error
// text, then calls the helpers for joining tokens and choosing words directly. The tables run
// through one parameterized test, each row giving a case name, a source and the exact text
// expected back. The text of a successful rewrite shows no positions, so a separate test inspects
// the spans of the form itself. Each case parses its own source, so the cases do not depend on
// their order.
class StyleProperty : public ::testing::TestWithParam<StyleCase> {};

// A source the reader refuses comes back as text starting with `reader:`, and one without forms as
// `no form`, so a badly written row fails on the comparison, with its source printed, and never
// reaches the rewrite.
TEST_P(StyleProperty, Rewrite) {
  EXPECT_EQ(testing::rewriteSource(GetParam().source, ExpandStyleProperty), GetParam().result) << GetParam().source;
}

const StyleCase kRecognition[] = {
    {"dict_block_is_an_expression", ":style\n  dict\n    :color \"red\"", "not handled"},
    {"css_text_property", ":style \"color: red\"", "not handled"},
    {"no_block", ":style", "not handled"},
    {"other_keyword", ":class\n  padding 4", "not handled"},
    {"path_head", "style\n  padding 4", "not handled"},
    {"dict_among_others_is_a_declaration", ":style\n  dict 1\n  padding 4", "dict\n  :dict 1\n  :padding \"1rem\""},
    {"line_without_value", ":style\n  padding", "error 2:3-2:10 style declarations use property followed by a value"},
    {"line_with_block", ":style\n  padding 4\n    x 1",
     "error 2:3-3:8 style declarations use property followed by a value"},
    {"line_with_keyword_head", ":style\n  :padding 4", "error 2:3-2:13 style declarations use property followed by a value"},
    {"line_with_dotted_head", ":style\n  a.b 4", "error 2:3-2:8 style declarations use property followed by a value"},
};
// The case name becomes part of the test name, so names must be unique within one table; the
// prefix keeps them apart from the names in the other tables.
INSTANTIATE_TEST_SUITE_P(Recognition, StyleProperty, ::testing::ValuesIn(kRecognition),
                         [](const auto& info) { return std::string(info.param.name); });

const StyleCase kVocabulary[] = {
    {"padding_quarter_rem", ":style\n  padding 4", "dict\n  :padding \"1rem\""},
    {"margin_zero", ":style\n  margin-bottom 0", "dict\n  :margin-bottom \"0\""},
    {"negative_zero", ":style\n  gap -0.0", "dict\n  :gap \"0\""},
    {"fractions", ":style\n  gap 6\n  top 1\n  left -2\n  inset .5",
     "dict\n  :gap \"1.5rem\"\n  :top \"0.25rem\"\n  :left \"-0.5rem\"\n  :inset \"0.125rem\""},
    {"huge_measurement_stays_fixed", ":style\n  width 4e22", "dict\n  :width \"10000000000000000000000rem\""},
    {"measurement_out_of_range", ":style\n  padding 1e999",
     "error 2:11-2:16 style property padding expects a finite layout measurement"},
    {"opacity_keeps_its_number", ":style\n  opacity 0.5", "dict\n  :opacity 0.5"},
    {"font_size_keeps_its_number", ":style\n  text-size 14", "dict\n  :font-size 14"},
    {"layout_row", ":style\n  layout row", "dict\n  :display \"flex\"\n  :flex-direction \"row\""},
    {"layout_column", ":style\n  layout column", "dict\n  :display \"flex\"\n  :flex-direction \"column\""},
    {"layout_grid", ":style\n  layout grid", "dict\n  :display \"grid\""},
    {"layout_word", ":style\n  layout stack", "error 2:3-2:15 style layout expects row, column, or grid"},
    {"layout_two_words", ":style\n  layout row grid", "error 2:3-2:18 style layout expects row, column, or grid"},
    {"grid_then_columns", ":style\n  layout grid\n  columns 3",
     "dict\n  :display \"grid\"\n  :grid-template-columns \"repeat(3,minmax(0,1fr))\""},
    {"columns_alone", ":style\n  columns 3", "dict\n  :display \"grid\"\n  :grid-template-columns \"repeat(3,minmax(0,1fr))\""},
    {"columns_then_grid", ":style\n  columns 2\n  layout grid",
     "dict\n  :display \"grid\"\n  :grid-template-columns \"repeat(2,minmax(0,1fr))\""},
    {"grid_twice", ":style\n  layout grid\n  layout grid", "dict\n  :display \"grid\""},
    {"row_then_columns", ":style\n  layout row\n  columns 3", "error 3:3-3:12 style columns requires a grid layout"},
    {"display_then_columns", ":style\n  display block\n  columns 3", "error 3:3-3:12 style columns requires a grid layout"},
    {"columns_then_row", ":style\n  columns 3\n  layout row", "error 2:3-2:10 duplicate style property display"},
    {"display_then_layout", ":style\n  display block\n  layout grid", "error 2:3-2:10 duplicate style property display"},
    {"layout_then_display", ":style\n  layout grid\n  display block", "error 2:3-2:9 duplicate style property display"},
    {"row_twice", ":style\n  layout row\n  layout row", "error 2:3-2:9 duplicate style property flex-direction"},
    {"columns_zero", ":style\n  columns 0", "error 2:11-2:12 style columns expects one positive Int"},
    {"columns_too_large", ":style\n  columns 99999999999999999999",
     "error 2:11-2:31 style columns expects one positive Int"},
    {"columns_string", ":style\n  columns \"3\"", "error 2:3-2:14 style columns expects one positive Int"},
    {"columns_two_numbers", ":style\n  columns 3 4", "error 2:3-2:14 style columns expects one positive Int"},
    {"align", ":style\n  align center\n  justify between",
     "dict\n  :align-items \"center\"\n  :justify-content \"space-between\""},
    {"align_word", ":style\n  align middle", "error 2:3-2:15 style align expects start, center, end, or stretch"},
    {"justify_word", ":style\n  justify left",
     "error 2:3-2:15 style justify expects start, center, end, between, around, or evenly"},
    {"shadow", ":style\n  shadow small", "dict\n  :box-shadow \"0 1px 2px rgb(0 0 0 / 0.15)\""},
    {"shadow_word", ":style\n  shadow huge", "error 2:3-2:14 style shadow expects none, small, medium, or large"},
    {"wrap", ":style\n  wrap false", "dict\n  :flex-wrap \"nowrap\""},
    {"wrap_word", ":style\n  wrap yes", "error 2:3-2:11 style wrap expects true or false"},
    {"grow_shrink", ":style\n  grow true\n  shrink false", "dict\n  :flex-grow \"1\"\n  :flex-shrink \"0\""},
    {"grow_path", ":style\n  grow yes", "error 2:3-2:11 style grow expects true or false"},
    {"shrink_two", ":style\n  shrink true true", "error 2:3-2:19 style shrink expects true or false"},
    {"keep_together", ":style\n  keep-together true", "dict\n  :break-inside \"avoid\"\n  :page-break-inside \"avoid\""},
    {"keep_together_false", ":style\n  keep-together false", "dict\n  :break-inside \"auto\"\n  :page-break-inside \"auto\""},
    {"keep_together_word", ":style\n  keep-together 1", "error 2:3-2:18 style keep-together expects true or false"},
    {"renamed", ":style\n  foreground red\n  background navy",
     "dict\n  :color \"red\"\n  :background-color \"navy\""},
    {"text_weight_words", ":style\n  text-weight semibold", "dict\n  :font-weight \"600\""},
    {"text_weight_number", ":style\n  text-weight 650", "dict\n  :font-weight 650"},
    {"text_weight_float", ":style\n  text-weight 6.5",
     "error 2:3-2:18 style text-weight expects normal, medium, semibold, bold, or a numeric weight"},
    {"text_weight_word", ":style\n  text-weight heavy",
     "error 2:3-2:20 style text-weight expects normal, medium, semibold, bold, or a numeric weight"},
    {"rounded_words", ":style\n  rounded full", "dict\n  :border-radius \"9999px\""},
    {"rounded_measurement", ":style\n  rounded 2", "dict\n  :border-radius \"0.5rem\""},
    {"rounded_compound", ":style\n  rounded 4 px 8 px", "error 2:3-2:20 unknown border style 8"},
    {"width_fill_height_fit", ":style\n  width fill\n  height fit", "dict\n  :width \"100%\"\n  :height \"fit-content\""},
    {"width_number", ":style\n  width 40", "dict\n  :width \"10rem\""},
    {"width_word", ":style\n  width auto", "dict\n  :width \"auto\""},
    {"variable", ":style\n  variable gap 4\n  variable brand \"#123\"",
     "dict\n  :--gap 4\n  :--brand \"#123\""},
    {"variable_compound", ":style\n  variable edge 1 px solid red", "dict\n  :--edge \"1px solid red\""},
    {"variable_dashes", ":style\n  variable -- 4", "error 2:12-2:14 style variable name omits the leading dashes"},
    {"variable_without_value", ":style\n  variable gap", "error 2:3-2:15 style variable expects a simple name and value"},
    {"variable_string_name", ":style\n  variable \"gap\" 4", "error 2:3-2:19 style variable expects a simple name and value"},
};
// A failing row is reported by its word, as in Vocabulary/StyleProperty.Rewrite/padding_zero style
// names, and can be run alone with a test filter.
INSTANTIATE_TEST_SUITE_P(Vocabulary, StyleProperty, ::testing::ValuesIn(kVocabulary),
                         [](const auto& info) { return std::string(info.param.name); });

// A single word becomes a string, while a group, a dotted path or an interpolated string passes
// through as written; a vector, nil or a keyword is refused. Several tokens are joined into one
// string and must be words, numbers or plain strings, so even `true` is refused there. For border
// properties the third token must be a border style: `1 px solid red` has solid there, `1 solid
// red` has red and fails, and two tokens are too few for the check. Duplicates are found by the
// final property name, so `foreground` clashes with `color`, and are reported at the first entry.
const StyleCase kValues[] = {
    {"border", ":style\n  border 1 px solid red", "dict\n  :border \"1px solid red\""},
    {"border_color_is_a_border_property", ":style\n  border-color red blue green",
     "error 2:3-2:30 unknown border style green"},
    {"border_style_missing", ":style\n  border 1 solid red", "error 2:3-2:21 unknown border style red"},
    {"border_sold", ":style\n  border 2 px sold red", "error 2:3-2:23 unknown border style sold; did you mean solid?"},
    {"border_two_tokens", ":style\n  border 1 px", "dict\n  :border \"1px\""},
    {"string_token_without_quotes", ":style\n  font-family \"Inter\" sans-serif",
     "dict\n  :font-family \"Inter sans-serif\""},
    {"percent", ":style\n  flex-basis 50 percent", "dict\n  :flex-basis \"50%\""},
    {"lone_percent", ":style\n  content percent", "dict\n  :content \"percent\""},
    {"fr_units", ":style\n  grid-template-columns 1 fr 2 fr", "dict\n  :grid-template-columns \"1fr 2fr\""},
    {"unit_after_word", ":style\n  margin auto px", "dict\n  :margin \"auto px\""},
    {"unit_after_unit", ":style\n  margin 1 px px", "dict\n  :margin \"1px px\""},
    {"compound_group", ":style\n  margin 1 (x)", "error 2:12-2:15 compound style values must contain only literal tokens"},
    {"compound_bool", ":style\n  margin 1 true", "error 2:12-2:16 compound style values must contain only literal tokens"},
    {"compound_interpolation", ":style\n  margin 1 \"{x}\"",
     "error 2:12-2:17 compound style values must contain only literal tokens"},
    {"compound_dotted", ":style\n  margin 1 model.gap",
     "error 2:12-2:21 compound style values must contain only literal tokens"},
    {"keyword_value", ":style\n  background red", "dict\n  :background-color \"red\""},
    {"group_value", ":style\n  background (pick model)", "dict\n  :background-color (pick model)"},
    {"dotted_value", ":style\n  background model.color", "dict\n  :background-color model.color"},
    {"interpolated_value", ":style\n  background \"{model.color}\"", "dict\n  :background-color \"{model.color}\""},
    {"vector_value", ":style\n  background [1 2]", "error 2:14-2:19 style property background-color has an unsupported value"},
    {"nil_value", ":style\n  color nil", "error 2:9-2:12 style property color has an unsupported value"},
    {"keyword_as_value", ":style\n  color :red", "error 2:9-2:13 style property color has an unsupported value"},
    {"duplicate_plain", ":style\n  padding 1\n  padding 2", "error 2:3-2:10 duplicate style property padding"},
    {"duplicate_through_rename", ":style\n  foreground red\n  color blue", "error 2:3-2:13 duplicate style property color"},
    {"duplicate_rounded", ":style\n  rounded small\n  border-radius 2", "error 2:3-2:10 duplicate style property border-radius"},
    {"duplicate_keep_together", ":style\n  break-inside auto\n  keep-together true",
     "error 2:3-2:15 duplicate style property break-inside"},
    {"first_error_wins", ":style\n  layout wrong\n  padding", "error 2:3-2:15 style layout expects row, column, or grid"},
};
INSTANTIATE_TEST_SUITE_P(Values, StyleProperty, ::testing::ValuesIn(kValues),
                         [](const auto& info) { return std::string(info.param.name); });

// Returns a clone because the parse result that holds the form ends with this function. The source
// must read to at least one form, since taking the front of an empty list is undefined;
// diagnostics are not looked at here.
Form firstForm(const std::string& source) {
  ParseResult parsed = Parse(source);
  return cloneForm(parsed.module->forms.front());
}

// The sample has one declaration with a number, one that expands into two entries and one whose
// value passes through, since each of them gets its spans in a different way.
TEST(StylePropertySpans, EntriesNameAtTheirTermAndValuesWhereTheyCameFrom) {
  const Form form = firstForm(":style\n  padding 4\n  layout row\n  color model.color");
  StyleRewrite r = ExpandStyleProperty(&form);
  // Asserted rather than expected, because everything below reads through this form.
  ASSERT_TRUE(r.form);
  const Form& d = *r.form;
  using testing::dumpSpan;
  // No word in the source says `dict`, so the generated form and its head both take the span of
  // the whole `:style` form.
  EXPECT_EQ(dumpSpan(d.span), dumpSpan(form.span));
  EXPECT_EQ(dumpSpan(d.terms.front().span), dumpSpan(form.span));
  EXPECT_EQ(d.terms.front().parts().size(), 1u);
  // Three declarations give four entries, because `layout row` sets both display and
  // flex-direction. The indexes below rely on this order.
  ASSERT_EQ(d.children.size(), 4u);
  // padding 4: the value at the number, the name at padding.
  EXPECT_EQ(dumpSpan(d.children[0].terms[0].span), "2:3-2:10");
  EXPECT_EQ(dumpSpan(d.children[0].terms[1].span), "2:11-2:12");
  // The entry as a whole takes the span of its value, not that of the line, which would be
  // 2:3-2:12.
  EXPECT_EQ(dumpSpan(d.children[0].span), "2:11-2:12");
  // layout row: both values at the line, both names at layout.
  EXPECT_EQ(dumpSpan(d.children[1].terms[0].span), "3:3-3:9");
  // Index 2 is flex-direction. It points at the same `layout` word as display at index 1, so an
  // error about either entry leads back to what was written.
  EXPECT_EQ(dumpSpan(d.children[2].terms[0].span), "3:3-3:9");
  EXPECT_EQ(dumpSpan(d.children[2].terms[1].span), "3:3-3:13");
  // A dotted path passes through whole.
  const Term& v = d.children[3].terms[1];
  // A plain word such as `row` turns into a string, but `model.color` must stay a path with both
  // its parts, or it would become mere text instead of naming a value.
  EXPECT_EQ(v.kind, TermKind::Path);
  EXPECT_EQ(v.parts().size(), 2u);
  EXPECT_EQ(dumpSpan(v.span), "4:9-4:20");
  // The input is left as it was.
  EXPECT_EQ(renderGeneratedForm(form, 0), ":style\n  padding 4\n  layout row\n  color model.color");
}

// An absent form gets the same answer as a block of another kind: not handled, with neither a form
// nor an error set.
TEST(StylePropertyAbsent, NullFormIsNotHandled) {
  StyleRewrite r = ExpandStyleProperty(nullptr);
  EXPECT_FALSE(r.handled);
  EXPECT_FALSE(r.form);
  EXPECT_FALSE(r.error);
}

// A unit joins the token before it only if that token is a finite number. In `1 px px` the second
// px follows a unit and keeps its space; inf and 1e999, which overflows a double, do not count as
// numbers, while `2.` and `-1.5e1` do. `percent` turns into a % sign when it is glued, as in 50%,
// and stays a word when alone. No tokens give an empty string.
TEST(JoinStyleTokens, UnitsGlueOnlyToNumbers) {
  struct Row {
    std::vector<std::string_view> tokens;
    const char* joined;
  };
  // The tokens are views of string literals, which live as long as the program, so the rows need
  // not own any text.
  const Row rows[] = {
      {{"1", "px", "solid", "red"}, "1px solid red"},
      {{"50", "percent"}, "50%"},
      {{"percent"}, "percent"},
      {{"1", "fr", "2", "fr"}, "1fr 2fr"},
      {{"auto", "px"}, "auto px"},
      {{"1", "px", "px"}, "1px px"},
      {{"-1.5e1", "vmax", "2.", "vmin", "3", "vh", "4", "vw", "5", "em", "6", "rem"}, "-1.5e1vmax 2.vmin 3vh 4vw 5em 6rem"},
      {{"inf", "px"}, "inf px"},
      {{"1e999", "px"}, "1e999 px"},
      {{}, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(joinStyleTokens(r.tokens), r.joined);
}

TEST(StyleChoice, OneSimplePathOnly) {
  // Terms 0 to 4 are x, center, end, a.center and the quoted center. The x only fills the head
  // position, so the words under test start at index 1.
  const Form form = firstForm("x center end a.center \"center\"");
  std::span<const Term> terms(form.terms);
  EXPECT_EQ(styleChoice(terms.subspan(1, 1), styleAlignChoice), "center");
  // The answer is the CSS value, not the word written: `end` gives flex-end.
  EXPECT_EQ(styleChoice(terms.subspan(2, 1), styleJustifyChoice), "flex-end");
  // Two terms are no choice, although the first of them alone has just matched.
  EXPECT_EQ(styleChoice(terms.subspan(1, 2), styleAlignChoice), std::nullopt);
  EXPECT_EQ(styleChoice(terms.subspan(3, 1), styleAlignChoice), std::nullopt);
  // The quoted word has the right text but is a string, not a path, so it finds nothing.
  EXPECT_EQ(styleChoice(terms.subspan(4, 1), styleAlignChoice), std::nullopt);
  // The term that matched for align fails here, because the words accepted depend on the chooser
  // passed in.
  EXPECT_EQ(styleChoice(terms.subspan(1, 1), styleShadowChoice), std::nullopt);
}

}  // namespace
}  // namespace tavrine::phase0
