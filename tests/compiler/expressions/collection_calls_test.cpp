// map, filter and reduce with function values of known and unknown
// signature, and builtins used as function values.
#include "expression_fixture.h"

namespace tavrine::compiler::testing {
namespace {

std::string intLiterals(int from, int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::to_string(from + i);
  return text + "]";
}

// "let NAME\n  fn [PARAMS]\n    BODY\n" followed by the rest.
std::string withFunction(const std::string& name, const std::string& parameters, const std::string& body,
                         const std::string& rest) {
  return "let " + name + "\n  fn [" + parameters + "]\n    " + body + "\n" + rest;
}

struct callCase {
  std::string body;
  std::vector<std::string> parameters;
  std::string expected;  // "= value", "! run-time error" or "error: compile error"
};

std::string outcome(const callCase& c, bool fold) {
  snippetOptions options;
  options.foldConstants = fold;
  loweredSnippet s = lowerSnippet(c.body, c.parameters, options);
  if (!s.error.empty()) return "error: " + s.error;
  return s.run();
}

TEST(CollectionCalls, ValuesAndErrors) {
  SKIP_WITHOUT_TYPE_SERVICES();
  const std::vector<callCase> cases = {
      {withFunction("double", "x:Int", "* x 2", "map double [1 2 3]"), {}, "= [2 4 6]"},
      {withFunction("big", "x:Int", "> x 1", "filter big [1 2 3]"), {}, "= [2 3]"},
      {withFunction("show", "x", "str x", "map show [1 \"a\"]"), {}, "= [\"1\" \"a\"]"},
      {withFunction("add", "a:Int b:Int", "+ a b", "reduce add 0 [1 2 3]"), {}, "= 6"},
      {withFunction("add", "a:Number b:Number", "+ a b", "reduce add 0 [1 2.5]"), {},
       "error: main.tvn:5:3: reduce function must return Int, got Number"},
      {withFunction("keep", "x:Int", "> x 60", "filter keep " + intLiterals(0, 65)), {}, "= [61 62 63 64]"},
      {"reduce + 0 " + intLiterals(1, 65), {}, "= 2145"},
      {"map upper [\"a\" \"é\"]", {}, "= [\"A\" \"É\"]"},
      {"let f +\nf 3 4", {}, "= 7"},
      {"let f assoc\nf (dict) \"k\" 1", {}, "= {:k 1}"},
      // Known signatures are checked where the call is.
      {withFunction("two", "a b", "a", "map two [1]"), {}, "error: main.tvn:5:3: map function must accept one argument"},
      {withFunction("f", "x:Int", "x", "map f [\"a\"]"), {}, "error: main.tvn:5:3: argument 1 to fn must be Int, got String"},
      {withFunction("f", "x:Int", "x", "filter f [1]"), {}, "error: main.tvn:5:3: filter function must return Bool, got Int"},
      {withFunction("f", "a", "a", "reduce f 0 [1]"), {},
       "error: main.tvn:5:3: reduce function must accept accumulator and element arguments"},
      {withFunction("f", "a:Int b:Int", "str a", "reduce f 0 [1]"), {},
       "error: main.tvn:5:3: reduce function must return Int, got String"},
      {withFunction("f", "a:Int b:Int", "a", "reduce f 0 [\"a\"]"), {},
       "error: main.tvn:5:3: argument 2 to fn must be Int, got String"},
      {withFunction("f", "a:Int b:Int", "a", "reduce f \"s\" [\"a\"]"), {},
       "error: main.tvn:5:3: argument 1 to fn must be Int, got String"},
  };
  for (const callCase& c : cases) {
    EXPECT_EQ(outcome(c, true), c.expected) << c.body;
    EXPECT_EQ(outcome(c, false), c.expected) << c.body;
  }
}

// The bytecode of the last line, from its first instruction on.
std::string tailFrom(const loweredSnippet& s, const std::string& first) {
  std::string code = s.code();
  size_t at = code.find(first);
  return at == std::string::npos ? code : code.substr(at);
}

TEST(CollectionCalls, ElementRepresentations) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // A function of an Any parameter over Vector[Int] gets boxed elements.
  loweredSnippet boxed = lowerSnippet(withFunction("f", "x:Any", "x", "map f xs"), {"xs:Vector[Int]"});
  EXPECT_NE(boxed.code().find("BOX_VECTOR_DYNAMIC"), std::string::npos) << boxed.code();
  EXPECT_EQ(tailFrom(boxed, "BOX_VECTOR_DYNAMIC").substr(0, tailFrom(boxed, "BOX_VECTOR_DYNAMIC").find('\n')),
            "BOX_VECTOR_DYNAMIC r2, r0, elements=Int");

  loweredSnippet plain = lowerSnippet(withFunction("f", "x:Any", "x", "map f xs"), {"xs:Vector[Any]"});
  EXPECT_EQ(plain.code().find("BOX_VECTOR_DYNAMIC"), std::string::npos) << plain.code();

  // A chunked literal holds boxed elements: an Int function gets them
  // unboxed.
  loweredSnippet mixed = lowerSnippet(withFunction("f", "x:Int", "+ x 1", "map f " + intLiterals(0, 65)), {});
  EXPECT_NE(mixed.code().find("UNBOX_VECTOR_DYNAMIC"), std::string::npos) << mixed.code();
  EXPECT_EQ(mixed.run(), "= " + intLiterals(1, 65));

  // An Int accumulator is boxed for an Any parameter, and the elements
  // for a Number element parameter.
  loweredSnippet reduce = lowerSnippet(withFunction("f", "a:Any b:Number", "a", "reduce f 0 xs"), {"xs:Vector[Int]"});
  std::string code = reduce.code();
  EXPECT_NE(code.find("BOX_DYNAMIC"), std::string::npos) << code;
  EXPECT_NE(code.find("BOX_VECTOR_DYNAMIC"), std::string::npos) << code;
  EXPECT_LT(code.find("BOX_VECTOR_DYNAMIC"), code.find("REDUCE")) << code;
}

}  // namespace
}  // namespace tavrine::compiler::testing
