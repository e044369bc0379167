/*
 * Pins the exact texts that runtime values turn into: the plain and display forms, the type names
 * and mismatch messages built from them, and JSON in both directions. Values come from the
 * fixtures, and the larger tests run a table through one loop that prints the row's label on a
 * failure. Some values are far too deep or too widely shared to walk naively, so those cases hold
 * the walks to their limits as well as their wording. The tests share no state and may run in any
 * order.
 */
#include "check/eval/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "check/eval/value_fixtures.h"

namespace tavrine::check {
namespace {

using namespace testvalues;

// The two texts differ just for a String at the top level: stringValue gives its raw bytes,
// displayValue quotes and escapes it. Inside a Vector, record or case payload both forms quote, so
// the other rows repeat one text.
struct TextCase {
  const char* what;
  Value value;
  std::string text;     // stringValue
  std::string display;  // displayValue
};

TEST(ValueText, ValueAndDisplayTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<TextCase> cases = {
      {"nil", Nil(), "nil", "nil"},
      {"bool", B(false), "false", "false"},
      {"negative int", I(-42), "-42", "-42"},
      {"whole float", F(3.0), "3", "3"},
      {"tenth", F(0.1), "0.1", "0.1"},
      {"plain up to 1e6", F(100000.0), "100000", "100000"},
      {"exponent from 1e6", F(1000000.0), "1e+06", "1e+06"},
      {"1234567", F(1234567.0), "1.234567e+06", "1.234567e+06"},
      {"small plain", F(0.0001), "0.0001", "0.0001"},
      {"small exponent", F(0.00001), "1e-05", "1e-05"},
      {"1e21", F(1e21), "1e+21", "1e+21"},
      {"negative zero", F(-0.0), "-0", "-0"},
      {"nan", F(std::nan("")), "NaN", "NaN"},
      {"infinities", V({F(inf), F(-inf)}), "[+Inf -Inf]", "[+Inf -Inf]"},
      {"string", S("x"), "x", "\"x\""},
      // Strings show in the machine's quoted form: braces as they stand.
      {"escapes", S("a\tb{c}\"\\\n"), "a\tb{c}\"\\\n", "\"a\\tb{c}\\\"\\\\\\n\""},
      {"controls in display", S("\a\x01\x7f"), "\a\x01\x7f", "\"\\a\\x01\\x7f\""},
      {"invalid utf-8 in display", S("a\xff"), "a\xff", "\"a\\xff\""},
      {"vector", V({I(1), F(2.5), S("a")}), "[1 2.5 \"a\"]", "[1 2.5 \"a\"]"},
      {"empty vector", V({}), "[]", "[]"},
      {"empty dict", D({}), "{}", "{}"},
      {"dict in key order", D({{"b", V({I(2), I(3)})}, {"a", I(1)}}), "{:a 1 :b [2 3]}", "{:a 1 :b [2 3]}"},
      {"record sorted, short name", R("geo.tvn::Point", {{"y", I(2)}, {"x", I(1)}}), "Point{:x 1 :y 2}",
       "Point{:x 1 :y 2}"},
      {"generic record", R("geo.tvn::Box<geo.tvn::Point>", {{"v", I(1)}}), "Box<Point>{:v 1}", "Box<Point>{:v 1}"},
      {"generic builtin argument", R("geo.tvn::Box<Int>", {}), "Box<Int>{}", "Box<Int>{}"},
      {"ok", Case("Result", "Ok", I(5)), "Ok(5)", "Ok(5)"},
      {"payload-less case", Case("geo.tvn::Option", "geo.tvn::None"), "None", "None"},
      {"case payload quoted", Case("Result", "Error", S("no")), "Error(\"no\")", "Error(\"no\")"},
      {"task", Task("fs.read"), "<task>", "<task>"},
      {"function", Fn("m.tvn::f"), "<function>", "<function>"},
      {"strings inside are quoted", V({S("a"), V({S("b")})}), "[\"a\" [\"b\"]]", "[\"a\" [\"b\"]]"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a bad row, so one run shows each row that
  // differs.
  for (const TextCase& c : cases) {
    EXPECT_EQ(stringValue(c.value), c.text) << c.what;
    EXPECT_EQ(displayValue(c.value), c.display) << c.what;
  }
}

TEST(ValueText, DisplayFieldsTakesAPrefix) {
  // The entries are given as b, a and must print as a, b. The prefix goes straight before the
  // brace, and an empty Map still prints its braces.
  value::Map fields(value::Map::Entries{{"b", I(2)}, {"a", S("x")}});
  EXPECT_EQ(displayFields("Model", fields), "Model{:a \"x\" :b 2}");
  EXPECT_EQ(displayFields("", value::Map()), "{}");
}

TEST(ValueText, WithinStopsAtTheLimit) {
  // The limit counts bytes of output and is inclusive: "[1 2]" is 5 long, so 5 passes and 4 gives
  // nullopt rather than a cut text. A bare String is held to the same limit.
  EXPECT_EQ(stringValueWithin(V({I(1), I(2)}), 5), std::optional<std::string>("[1 2]"));
  EXPECT_EQ(stringValueWithin(V({I(1), I(2)}), 4), std::nullopt);
  EXPECT_EQ(stringValueWithin(S("abc"), 2), std::nullopt);
  // A Vector sharing itself 64 levels down has 2^64 leaves; the walk stops
  // at the limit instead of running for ever.
  Value v = I(1);
  // Each pass puts the same value in twice, so 64 small Vectors stand for 2^64 leaves. The walk
  // must give up while writing; measuring a finished text afterwards would not end.
  for (int i = 0; i < 64; ++i) v = V({v, v});
  EXPECT_EQ(stringValueWithin(v, 1 << 16), std::nullopt);
}

TEST(ValueText, DeepValuesNeedNoNativeStack) {
  Value deep = Nested(20000, I(7));
  std::string text = displayValue(deep);
  // 20000 opening brackets, the digit 7 and 20000 closing brackets make 40001 characters. The
  // digit sits at index 20000, so five characters from 19998 show the innermost two levels.
  EXPECT_EQ(text.size(), 40001u);
  EXPECT_EQ(text.substr(19998, 5), "[[7]]");
  EXPECT_EQ(runtimeSourceTypeName(Nested(3, I(1))), "Vector[Vector[Vector[Int]]]");
  // Each level adds "Vector[" and "]", 8 characters, around the 3 of "Int", which makes 160003.
  // Type naming has to cope with the same depth as the display walk.
  EXPECT_EQ(runtimeSourceTypeName(deep).size(), 20000 * 8 + 3);
}

struct TypeNameCase {
  const char* what;
  Value value;
  std::string name;
};

// A Vector names its element type when its elements agree on one name; an empty or mixed one is
// plain Vector. That makes [[1] []] plain too, since Vector[Int] and Vector differ. Result values
// are named by their case, as Ok[Int], while a declared variant is named by its type with the
// module prefix dropped.
TEST(ValueText, TypeNamesOfMessages) {
  std::vector<TypeNameCase> cases = {
      {"nil", Nil(), "Nil"},
      {"int", I(1), "Int"},
      {"float", F(1), "Float"},
      {"string", S(""), "String"},
      {"dict", D({}), "Dict"},
      {"empty vector", V({}), "Vector"},
      {"mixed vector", V({I(1), F(2.0)}), "Vector"},
      {"int vector", V({I(1), I(2)}), "Vector[Int]"},
      {"vector of vectors", V({V({I(1)}), V({I(2), I(3)})}), "Vector[Vector[Int]]"},
      {"vectors of differing names", V({V({I(1)}), V({})}), "Vector"},
      {"error", Case("Result", "Error", S("x")), "Error[String]"},
      {"ok of vector", Case("Result", "Ok", V({I(1)})), "Ok[Vector[Int]]"},
      {"vector of oks", V({Case("Result", "Ok", I(1))}), "Vector[Ok[Int]]"},
      {"record", R("geo.tvn::Point", {}), "Point"},
      {"generic record", R("geo.tvn::Box<Int>", {}), "Box[Int]"},
      {"nested generic", R("geo.tvn::Box<geo.tvn::Box<Int>>", {}), "Box[Box[Int]]"},
      {"declared variant", Case("m.tvn::Option<Int>", "m.tvn::Some", I(1)), "Option[Int]"},
      {"function", Fn("f"), "Function"},
      {"task", Task("clock.now"), "value"},
  };
  for (const TypeNameCase& c : cases) EXPECT_EQ(runtimeSourceTypeName(c.value), c.name) << c.what;
}

TEST(ValueText, MismatchMessages) {
  // The function arrives under its qualified name and is shown without the module.
  EXPECT_EQ(runtimeReturnTypeMessage("geo.tvn::area", {"Float"}, S("x")),
            "area must return Float, but its body returns String");
  // The index counts from 0 and the message from 1, so index 1 reads as argument 2.
  EXPECT_EQ(runtimeArgumentTypeMessage("geo.tvn::scale", 1, {"Int"}, F(2)),
            "argument 2 to scale must be Int, got Float");
  EXPECT_EQ(runtimeArgumentTypeMessage("f", 0, {"Vector<geo.tvn::Point>"}, V({I(1)})),
            "argument 1 to f must be Vector[Point], got Vector[Int]");
  // Angle brackets become square ones and the comma gains a space. Several parts are joined with
  // dots, and a name with an unclosed bracket is kept as it stands instead of being rewritten.
  EXPECT_EQ(sourceTypeReferenceName({"Dict<String,Int>"}), "Dict[String, Int]");
  EXPECT_EQ(sourceTypeReferenceName({"geo", "Point<"}), "geo.Point<");
}

struct JsonCase {
  const char* what;
  Value value;
  // No JSON text starts with an exclamation mark, so the marker cannot be mistaken for expected
  // output.
  std::string json;  // the text, or the failure message after "!"
};

// The nesting limit counts Vectors, not the scalar inside: 512 around an Int pass and 513 fail. An
// empty Vector is a level itself, so Nested(511, V({})) is already at 512. Failure messages gather
// one "JSON field" prefix for each Dict on the way down, outermost first, and none for Vectors.
TEST(ValueJson, Stringify) {
  std::vector<JsonCase> cases = {
      {"members in key order", D({{"b", I(1)}, {"a", I(2)}}), "{\"a\":2,\"b\":1}"},
      {"html characters unescaped", S("<&>"), "\"<&>\""},
      {"controls and separators", S("\b\x01\xe2\x80\xa8\x7f"), "\"\\b\\u0001\\u2028\x7f\""},
      {"invalid utf-8", S("\xff"), "\"\\ufffd\""},
      {"whole float", F(2.0), "2"},
      {"small float", F(1e-7), "1e-7"},
      {"tiny float", F(1.5e-10), "1.5e-10"},
      {"1e20 plain", F(1e20), "100000000000000000000"},
      {"1e21", F(1e21), "1e+21"},
      {"micro plain", F(0.000001), "0.000001"},
      {"negative zero", F(-0.0), "-0"},
      {"record fields only", R("geo.tvn::Point", {{"y", I(2)}, {"x", I(1)}}), "{\"x\":1,\"y\":2}"},
      {"vector and nil", V({Nil(), B(true), S("a")}), "[null,true,\"a\"]"},
      {"variant", Case("Result", "Ok", I(1)), "!cannot encode phase0.variantValue as JSON"},
      {"nan", V({F(std::nan(""))}), "!cannot encode a non-finite Float as JSON"},
      {"function", Fn("f"), "!cannot encode phase0.functionValue as JSON"},
      {"nested field message", D({{"a", D({{"b", Task("clock.now")}})}}),
       "!JSON field a: JSON field b: cannot encode phase0.taskValue as JSON"},
      {"vectors add no field", D({{"a", V({I(1), F(INFINITY)})}}),
       "!JSON field a: cannot encode a non-finite Float as JSON"},
      {"512 levels", Nested(512, I(1)), std::string(512, '[') + "1" + std::string(512, ']')},
      {"513 levels", Nested(513, I(1)), "!JSON value is nested too deeply"},
      {"512 levels of empty", Nested(511, V({})), std::string(512, '[') + std::string(512, ']')},
      {"deep beyond the limit", Nested(20000, I(1)), "!JSON value is nested too deeply"},
  };
  for (const JsonCase& c : cases) {
    Result<std::string> r = stringifyJSON(c.value);
    if (c.json.starts_with("!")) {
      // ASSERT stops the test here, because reading error() from a success, or the value from a
      // failure below, would be invalid.
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().message, c.json.substr(1)) << c.what;
    } else {
      ASSERT_TRUE(r) << c.what << ": " << r.error().message;
      EXPECT_EQ(*r, c.json) << c.what;
    }
  }
}

TEST(ValueJson, ParseReadsBackAndReportsTheReader) {
  // A whole Float is written as 2, without a point, so it reads back as an Int: the round trip
  // keeps the number but not its type. Text that does have a point, as 1.0, stays a Float.
  Result<Value> two = parseJSON(*stringifyJSON(F(2.0)));
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->isInt());
  Result<Value> oneFloat = parseJSON(" 1.0 ");
  ASSERT_TRUE(oneFloat);
  EXPECT_TRUE(oneFloat->isFloat());
  Result<Value> open = parseJSON("[1, 2");
  ASSERT_FALSE(open);
  // Just the prefix is compared, which leaves the byte offset and the reader's own wording free to
  // change.
  EXPECT_TRUE(open.error().message.starts_with("invalid JSON at byte ")) << open.error().message;
}

}  // namespace
}  // namespace tavrine::check
