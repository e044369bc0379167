// Programs through the machine: each snippet gives one value or one error,
// and the same one whether the compile-time folds (the lowering's own and
// the optimiser's) are on or off.
#include <cstdint>
#include <limits>

#include "expression_fixture.h"
#include "value/plain.h"

namespace tavrine::compiler::testing {
namespace {

using value::Value;

Value intValue(int64_t v) { return Value::integer(v); }
Value floatValue(double v) { return Value::floating(v); }
Value stringValue(std::string v) { return value::makeString(std::move(v)); }

struct valueCase {
  snippetCase snippet;
  std::string expected;  // "= value", "! run-time error" or "error: compile error"
};

// The lines of the body after the wrapping "fn [...]" line start at 2:3.
const std::vector<valueCase>& valueCases() {
  // Arguments follow the order of the parameters. Int division truncates toward zero and the
  // remainder takes the sign of the dividend: -7 / 2 is -3 and -7 % 2 is -1, since -3 * 2 - 1 =
  // -7. Text is measured in characters, not bytes, so slice "héllo" 1 3 gives "él". A range leaves
  // out its end and may count down: range 3 0 is [3 2 1]. In the JSON snippets a doubled brace
  // stands for a literal one, because a single brace opens an interpolation.
  static const std::vector<valueCase> cases = {
      // Int, Float and mixed arithmetic.
      {{"+ x 1", {"x:Int"}, {intValue(41)}}, "= 42"},
      {{"+ 1 x", {"x:Int"}, {intValue(41)}}, "= 42"},
      {{"- 1 x", {"x:Int"}, {intValue(41)}}, "= -40"},
      {{"* 2 y", {"y:Float"}, {floatValue(1.25)}}, "= 2.5"},
      {{"+ a b", {"a:Int", "b:Float"}, {intValue(1), floatValue(0.5)}}, "= 1.5"},
      {{"- a b", {"a:Float", "b:Int"}, {floatValue(0.5), intValue(2)}}, "= -1.5"},
      {{"/ 7 2", {}, {}}, "= 3"},
      {{"/ -7 2", {}, {}}, "= -3"},
      {{"% -7 2", {}, {}}, "= -1"},
      {{"/ 7.0 2", {}, {}}, "= 3.5"},
      {{"+ n 1", {"n:Number"}, {floatValue(2.5)}}, "= 3.5"},
      {{"+ n m", {"n:Number", "m:Number"}, {intValue(2), intValue(3)}}, "= 5"},
      {{"* a b", {"a", "b"}, {floatValue(1.5), intValue(2)}}, "= 3"},
      {{"+ a b", {"a:Int", "b:Number"}, {intValue(1), floatValue(0.25)}}, "= 1.25"},
      // Overflow and division by zero stop the run where the operator is.
      {{"+ x 1", {"x:Int"}, {intValue(std::numeric_limits<int64_t>::max())}}, "! main.tvn:2:3: Int arithmetic overflow"},
      {{"* x y", {"x:Int", "y:Int"}, {intValue(int64_t(1) << 62), intValue(4)}}, "! main.tvn:2:3: Int arithmetic overflow"},
      {{"- 0 x", {"x:Int"}, {intValue(std::numeric_limits<int64_t>::min())}}, "! main.tvn:2:3: Int arithmetic overflow"},
      {{"/ x 0", {"x:Int"}, {intValue(3)}}, "! main.tvn:2:3: cannot divide by zero"},
      {{"% x 0", {"x"}, {intValue(3)}}, "! main.tvn:2:3: cannot divide by zero"},
      {{"/ x y", {"x:Int", "y:Int"}, {intValue(3), intValue(0)}}, "! main.tvn:2:3: cannot divide by zero"},
      {{"= (% n 0) 0", {"n:Int"}, {intValue(3)}}, "! main.tvn:2:5: cannot divide by zero"},
      // Ordering and equality across kinds.
      {{"< i f", {"i:Int", "f:Float"}, {intValue(1), floatValue(1.5)}}, "= true"},
      {{">= i f", {"i:Int", "f:Float"}, {intValue(2), floatValue(1.5)}}, "= true"},
      {{"> x 3", {"x:Int"}, {intValue(3)}}, "= false"},
      {{"<= a b", {"a", "b"}, {floatValue(2.0), intValue(2)}}, "= true"},
      {{"= i f", {"i:Int", "f:Float"}, {intValue(1), floatValue(1.0)}}, "= true"},
      {{"= i n", {"i:Int", "n:Number"}, {intValue(2), floatValue(2.0)}}, "= true"},
      {{"!= x 3", {"x:Int"}, {intValue(3)}}, "= false"},
      {{"= s \"é\"", {"s:String"}, {stringValue("é")}}, "= true"},
      {{"= b true", {"b:Bool"}, {Value::boolean(true)}}, "= true"},
      {{"= [1 2] [1 2]", {}, {}}, "= true"},
      {{"= [1 2] [1 2.0]", {}, {}}, "= false"},
      {{"= (% n 2) 0", {"n:Int"}, {intValue(4)}}, "= true"},
      {{"!= 0 (% n 2)", {"n:Int"}, {intValue(4)}}, "= false"},
      {{"= (% n 2) 1", {"n:Int"}, {intValue(5)}}, "= true"},
      // Logic evaluates its second operand only when needed.
      {{"and p (= (/ 1 0) 0)", {"p:Bool"}, {Value::boolean(false)}}, "= false"},
      {{"or p (= (/ 1 0) 0)", {"p:Bool"}, {Value::boolean(true)}}, "= true"},
      {{"or p q", {"p:Bool", "q:Bool"}, {Value::boolean(false), Value::boolean(true)}}, "= true"},
      {{"not p", {"p"}, {Value::boolean(false)}}, "= true"},
      // Strings, non-ASCII text included.
      {{"upper \"àbç straße ǆ\"", {}, {}}, "= \"ÀBÇ STRAßE Ǆ\""},
      {{"upper s", {"s:String"}, {stringValue("àbç straße ǆ")}}, "= \"ÀBÇ STRAßE Ǆ\""},
      {{"lower \"ÀB ǅ Σ\"", {}, {}}, "= \"àb ǆ σ\""},
      {{"upper (trim \"\u00a0 ab\u0085 \")", {}, {}}, "= \"AB\""},
      {{"lower (upper (trim (lower \" X \")))", {}, {}}, "= \"x\""},
      {{"trim \"\u2003 a b \u3000\"", {}, {}}, "= \"a b\""},
      {{"concat \"a\" s \"c\"", {"s"}, {stringValue("é")}}, "= \"aéc\""},
      {{"split \"a,b,,c\" \",\"", {}, {}}, "= [\"a\" \"b\" \"\" \"c\"]"},
      {{"join (split \"a,b\" \",\") \"-\"", {}, {}}, "= \"a-b\""},
      {{"contains? \"grüße\" \"üß\"", {}, {}}, "= true"},
      {{"replace \"aXbX\" \"X\" \"é\"", {}, {}}, "= \"aébé\""},
      {{"str 42", {}, {}}, "= \"42\""},
      {{"str [1 2.5]", {}, {}}, "= \"[1 2.5]\""},
      {{"\"x={+ x 1}, y={y}\"", {"x:Int", "y"}, {intValue(1), stringValue("é")}}, "= \"x=2, y=é\""},
      {{"slice \"héllo\" 1 3", {}, {}}, "= \"él\""},
      {{"length \"héllo\"", {}, {}}, "= 5"},
      // Conversions.
      {{"int \" 42 \"", {}, {}}, "= 42"},
      {{"int 2.9", {}, {}}, "= 2"},
      {{"int -2.9", {}, {}}, "= -2"},
      {{"int x", {"x:Int"}, {intValue(7)}}, "= 7"},
      {{"int \"4x\"", {}, {}}, "! main.tvn:2:3: cannot convert String to Int"},
      {{"float 3", {}, {}}, "= 3"},
      {{"float \"2.5\"", {}, {}}, "= 2.5"},
      {{"float \" 2.5 \"", {}, {}}, "= 2.5"},
      {{"float (trim \"  1e3 \")", {}, {}}, "= 1000"},
      {{"float (upper \"1e5\")", {}, {}}, "= 100000"},
      {{"float \"1e-400\"", {}, {}}, "= 0"},
      {{"float \"1e400\"", {}, {}}, "! main.tvn:2:3: cannot convert String to Float"},
      {{"float \"0x10\"", {}, {}}, "! main.tvn:2:3: cannot convert String to Float"},
      {{"int.try \"x\"", {}, {}}, "= Error(\"cannot convert String to Int\")"},
      {{"float.try \"1.5\"", {}, {}}, "= Ok(1.5)"},
      // Ranges, slices, nil tests and JSON.
      {{"range 0 4", {}, {}}, "= [0 1 2 3]"},
      {{"range 3 0", {}, {}}, "= [3 2 1]"},
      {{"slice [1 2 3 4] 1 3", {}, {}}, "= [2 3]"},
      {{"nil? nil", {}, {}}, "= true"},
      {{"nil? 3", {}, {}}, "= false"},
      {{"nil? p", {"p"}, {Value()}}, "= true"},
      {{"nil? p", {"p"}, {intValue(0)}}, "= false"},
      {{"json.stringify [1 \"é\" nil 2.5 true]", {}, {}}, "= Ok(\"[1,\\\"é\\\",null,2.5,true]\")"},
      {{"json.stringify (get (? (json.parse \"{{\\\"a\\\": [1, {{\\\"b\\\": \\\"é\\\"}}]}}\")) \"a\")", {}, {}},
       "= Ok(\"[1,{\\\"b\\\":\\\"é\\\"}]\")"},
      {{"json.stringify\n  dict\n    :a [1 2]\n    :b \"é\"", {}, {}}, "= Ok(\"{\\\"a\\\":[1,2],\\\"b\\\":\\\"é\\\"}\")"},
      {{"json.parse \"[1,\"", {}, {}}, "= Error(\"invalid JSON at byte 4: expected a value\")"},
      // Collections.
      {{"get [10 20 30] 1", {}, {}}, "= 20"},
      {{"get [10 20 30] 3", {}, {}}, "! main.tvn:2:3: Vector index is out of range"},
      {{"first [1 2]", {}, {}}, "= 1"},
      {{"rest [1 2 3]", {}, {}}, "= [2 3]"},
      {{"append [1] 2", {}, {}}, "= [1 2]"},
      {{"append [1 \"a\"] 2.5", {}, {}}, "= [1 \"a\" 2.5]"},
      {{"vector.concat [1] [2 3]", {}, {}}, "= [1 2 3]"},
      {{"vector.replace [1 2 3] 1 9", {}, {}}, "= [1 9 3]"},
      {{"empty? []", {}, {}}, "= true"},
      {{"length xs", {"xs"}, {stringValue("ab")}}, "= 2"},
      {{"get d \"k\"", {"d"}, {stringValue("x")}}, "! main.tvn:2:3: get expects a Vector, Dict, or Record"},
  };
  // The table is a static local, built on the first call and alive until the program ends, so both
  // tests can hold references into it.
  return cases;
}

// Turns each of the three outcomes into one string, so that callers compare values, run-time
// errors and compile errors in the same way. The two switches are separate because the lowering
// folds by itself, with or without the optimiser.
std::string runCase(const valueCase& c, bool fold, bool optimise) {
  snippetOptions options;
  options.foldConstants = fold;
  options.optimise = optimise;
  loweredSnippet s = lowerSnippet(c.snippet.body, c.snippet.parameters, options);
  // A compile error is returned before anything runs, and gets its prefix here; run() supplies the
  // "= " or "! " of the other two outcomes.
  if (!s.error.empty()) return "error: " + s.error;
  return s.run(c.snippet.arguments);
}

TEST(ProgramValues, EachSnippetGivesItsValue) {
  SKIP_WITHOUT_TYPE_SERVICES();
  for (const valueCase& c : valueCases()) {
    // Lowering folds are on and the optimiser is off. This is the only test that compares with the
    // written values; the next one compares the settings with each other.
    EXPECT_EQ(runCase(c, true, false), c.expected) << c.snippet.body;
  }
}

TEST(ProgramValues, FoldingOnAndOffAgree) {
  SKIP_WITHOUT_TYPE_SERVICES();
  for (const valueCase& c : valueCases()) {
    // The baseline has both switches off, so the machine does the work itself. Comparing with it,
    // and not with the table, makes a failure here mean that a fold and the machine disagree, even
    // where the table's value is mistaken.
    const std::string unfolded = runCase(c, false, false);
    // A fold must not bring an error forward. With p false, and p (= (/ 1 0) 0) gives false, so
    // raising the division error while compiling would change the result.
    EXPECT_EQ(runCase(c, true, false), unfolded) << c.snippet.body;
    // Adds the optimiser on top of the lowering's folds. Together with the test above, this ties
    // all three settings to the table's values.
    EXPECT_EQ(runCase(c, true, true), unfolded) << c.snippet.body;
  }
}

}  // namespace
}  // namespace tavrine::compiler::testing
