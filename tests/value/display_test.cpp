/*
 * Pins the exact text that values print as, through Display, the two stringify functions and the
 * two field helpers. Two of the tests run a table of values and expected texts through one loop.
 * Display quotes a string wherever it stands, while stringifyValue leaves it bare when it is the
 * whole value. Dictionaries and records are expected in key order, so several rows add their keys
 * out of order.
 */
#include "value/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers.h"
#include "value/dicts.h"
#include "value/functions.h"
#include "value/public_values.h"
#include "value/registers.h"
#include "value/vectors.h"
#include "value/views.h"

namespace tavrine::value {
namespace {

using namespace testing;

struct DisplayCase {
  const char* name;
  Value value;
  std::string display;
};

TEST(Display, TextOfEachForm) {
  auto view = make<ViewValue>();
  // The explicit length 6 keeps the NUL and the id after it; built from the bare literal, the
  // string would stop at row.
  view->descriptor = std::make_shared<ViewDescriptor>(parseViewDescriptor(std::string("row\0id", 6)));
  std::vector<DisplayCase> cases = {
      {"nil", Value(), "nil"},
      {"negative int", I(-42), "-42"},
      {"bools", L({B(true), B(false)}), "[true false]"},
      {"nested list", L({I(1), L({F(2.5), Value()}), B(true)}), "[1 [2.5 nil] true]"},
      {"empty list", L({}), "[]"},
      {"map sorted", M({{"b", I(1)}, {"a", I(2)}}), "{:a 2 :b 1}"},
      {"empty map", M({}), "{}"},
      {"quoted string", S("say \"hi\"\n"), "\"say \\\"hi\\\"\\n\""},
      {"string in list quoted", L({S("a")}), "[\"a\"]"},
      {"view-shaped map", M({{"tag", S("row")}, {"x", I(1)}}), "<View row>"},
      {"terminal map", M({{"$tavrine", S("terminal")}, {"width", I(80)}, {"height", I(24)}}), "<Terminal 80x24>"},
      {"terminal without size", M({{"$tavrine", S("terminal")}}), "<Terminal nilxnil>"},
      {"terminal pane is fields", M({{"$tavrine", S("terminal-pane")}}), "{:$tavrine \"terminal-pane\"}"},
      {"record", record("app.tvn::Point", {{"y", I(2)}, {"x", I(1)}}), "Point{:x 1 :y 2}"},
      {"variant payload", variant("m::Shape", "m::Shape::Circle", F(2.5)), "Circle(2.5)"},
      {"variant bare", variant("Option", "None"), "None"},
      {"result ok string", variant("Result", "Ok", S("x")), "Ok(\"x\")"},
      {"result error", resultError("bad"), "Error(\"bad\")"},
      {"function marker", Value::function(3), "<function>"},
      {"closure", functionRegister(1, std::vector<Value>{I(1)}), "<function>"},
      {"task", Value::object(make<Task>("clock.now", std::vector<Value>{})), "<task>"},
      {"view value", Value::object(view), "<View row>"},
      {"int vector", makeIntVector({1, 2}), "[1 2]"},
      {"string vector", makeStringVector({S("a"), S("b")}), "[\"a\" \"b\"]"},
      {"float text in list", L({F(1.0), F(1e21), F(1e-5), F(0.1 + 0.2)}), "[1 1e+21 1e-05 0.30000000000000004]"},
      {"dict value", [] {
         // z goes in before a, yet a is expected first; the int vector under a prints like a list.
         auto d = make<DictValue>(2);
         d->put("z", I(1));
         d->put("a", makeIntVector({3}));
         return Value::object(d);
       }(), "{:a [3] :z 1}"},
      // Nested registers are materialised first, so a nested dictionary
      // follows the rules of a map.
      {"dict value as field", record("P", {{"d", [] {
         auto d = make<DictValue>(2);
         d->put("tag", S("row"));
         d->put("x", I(1));
         return Value::object(d);
       }()}}), "P{:d <View row>}"},
      {"dict value as payload", variant("Shape", "Circle", [] {
         auto d = make<DictValue>(3);
         d->put("$tavrine", S("terminal"));
         d->put("width", I(80));
         d->put("height", I(24));
         return Value::object(d);
       }()), "Circle(<Terminal 80x24>)"},
      {"dict value in dict value", [] {
         // The inner dictionary has no width or height, and each missing size prints as nil.
         auto inner = make<DictValue>(1);
         inner->put("$tavrine", S("terminal"));
         auto outer = make<DictValue>(1);
         outer->put("t", Value::object(inner));
         return Value::object(outer);
       }(), "{:t <Terminal nilxnil>}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Display(c.value), c.display) << c.name;
}

// In these rows plain decimals hold from 0.0001 to 123456, while 0.00001 and 1e6 already take an
// exponent, written with at least two digits. A whole number has no decimal point, so 1.0 prints
// as 1, and negative zero keeps its sign.
TEST(Display, FloatTextBoundaries) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {1e21, "1e+21"},      {123456.0, "123456"},         {1234567.0, "1.234567e+06"}, {0.0001, "0.0001"},
      {0.00001, "1e-05"},   {1e6, "1e+06"},               {1.5e-7, "1.5e-07"},         {1e100, "1e+100"},
      {-0.0, "-0"},         {100000, "100000"},           {2.5, "2.5"},                {1.0, "1"},
      {std::numeric_limits<double>::infinity(), "+Inf"}, {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(Display(F(c.x)), c.text) << c.x;
}

TEST(Display, QuotingOfControlsInvalidBytesAndNonPrintables) {
  EXPECT_EQ(Display(S("\a\b\f\v\t\r")), "\"\\a\\b\\f\\v\\t\\r\"");
  EXPECT_EQ(Display(S(std::string("\x01\x7f", 2))), "\"\\x01\\x7f\"");
  // 0xff cannot occur in valid UTF-8, so the byte itself is escaped.
  EXPECT_EQ(Display(S("\xff")), "\"\\xff\"");
  // The accented letter is printable and passes through; the zero width space is not and is
  // written as its code point.
  EXPECT_EQ(Display(S("\u00e9\u200b")), "\"\u00e9\\u200b\"");
}

TEST(Stringify, StringsUnquotedOnlyAtTop) {
  EXPECT_EQ(stringifyValue(S("a\"b")), "a\"b");
  EXPECT_EQ(stringifyValue(L({S("a")})), "[\"a\"]");
  EXPECT_EQ(stringifyValue(Value()), "nil");
  EXPECT_EQ(stringifyValue(F(0.5)), "0.5");
  // A boolean made from 7 must print as true, not as a number.
  EXPECT_EQ(stringifyRegisterValue(Value::boolean(7)), "true");
  EXPECT_EQ(stringifyRegisterValue(I(-1)), "-1");
  EXPECT_EQ(stringifyRegisterValue(makeIntVector({1, 2})), "[1 2]");
  // Forms without a text of their own.
  auto frameLike = makeIntVector({1});  // a typed vector is not a plain value
  // The register function above prints the same kind of vector as [1 2]; this one answers with a
  // fixed text instead.
  EXPECT_EQ(stringifyValue(frameLike), "<unsupported value>");
}

TEST(Display, FieldHelpers) {
  Map fields;
  fields.entries = {{"x", I(1)}, {"w", S("s")}};
  EXPECT_EQ(displayFields("P", fields), "P{:w \"s\" :x 1}");
  // An integer has no fields, which gives empty braces rather than an error.
  EXPECT_EQ(displayRegisterFields("Q", I(3)), "Q{}");
  auto base = make<DictValue>(1);
  base->put("k", I(1));
  // Both dictionaries hold k, so the length passed to layerOver is 1, not 2. The layer's value 2
  // must hide the base's 1 and k must print once; with an empty type name only the braces remain.
  auto layer = make<DictValue>(0);
  layer->put("k", I(2));
  layer->layerOver(base, 1);
  EXPECT_EQ(displayRegisterFields("", Value::object(layer)), "{:k 2}");
}

}  // namespace
}  // namespace tavrine::value
