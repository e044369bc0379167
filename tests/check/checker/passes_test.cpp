// The three passes: declared types, inference to a fixpoint, and bodies
// with the application's view and update rules.
#include <gtest/gtest.h>

#include "checker_cases.h"
#include "check/checker/checker.h"
#include "phase0/syntax/reader.h"

namespace tavrine::phase0::testing {
namespace {

// Programs are judged in two ways here. The tables and checkLines compare diagnostics as text,
// while sessionFromTexts gives a session whose functions are looked up by module path and name, to
// see which types inference filled in. An empty TypeRef there means that no type was found. One
// test goes further: it swaps a function's body inside a finished session and calls
// inferFunctionReturnTypes on it directly.
TEST(DeclaredTypes, EveryInvalidReferenceIsReported) {
  // The messages spell out one and two, and three arguments become "multiple". A field's type is
  // reported at the field name and a parameter's at the parameter, but a result type at the def
  // itself. Reports come in order of position, so in the last row Zap at 4:1 precedes Zip at 4:8
  // although Zip is written first.
  const CheckCase cases[] = {
      {"Vector with two arguments", "record R\n  xs: Vector[Int, Int]\n",
       {"main.tvn:2:3 S0003 Vector expects one type argument, got two"}},
      {"Dict with three", "record R\n  xs: Dict[Int, Int, Int]\n",
       {"main.tvn:2:3 S0003 Dict expects one type argument, got multiple"}},
      {"Result with one", "record R\n  r: Result[Int]\n", {"main.tvn:2:3 S0003 Result expects two type arguments, got one"}},
      {"bare generics are valid", "record R\n  a: Dict\n  b: Vector\n  c: Result\n", {}},
      {"Int with an argument", "record R\n  n: Int[String]\n", {"main.tvn:2:3 S0003 Int does not accept type arguments"}},
      {"type parameter with an argument", "record Box [T]\n  v: T[Int]\n",
       {"main.tvn:2:3 S0003 type parameter T does not accept type arguments"}},
      {"record arity", "record Pair [A B]\n  a: A\n  b: B\nrecord R\n  p: Pair[Int]\n",
       {"main.tvn:5:3 S0003 Pair expects two type arguments, got one"}},
      {"record arity, many", "record Box [T]\n  v: T\nrecord R\n  b: Box[Int, Int, Int]\n",
       {"main.tvn:4:3 S0003 Box expects one type argument, got multiple"}},
      {"record without parameters", "record Box\n  v: Int\nrecord R\n  b: Box[Int]\n",
       {"main.tvn:4:3 S0003 Box does not accept type arguments"}},
      {"undeclared generic", "record R\n  b: Nowhere[Int]\n", {"main.tvn:2:3 S0003 main.tvn::Nowhere does not accept type arguments"}},
      {"undeclared name", "record R\n  b: Nowhere\n", {"main.tvn:2:3 S0003 unknown type Nowhere"}},
      {"protocol name", "protocol Show\n  show [x] -> String\nrecord R\n  s: Show\n", {}},
      {"every reference, not the first", "record R\n  a: Nope\n  b: Nada\ndef f [x: Zip] -> Zap\n  x\n",
       {"main.tvn:2:3 S0003 unknown type Nope", "main.tvn:3:3 S0003 unknown type Nada",
        "main.tvn:4:1 S0003 unknown type Zap", "main.tvn:4:8 S0003 unknown type Zip"}},
  };
  expectChecks(cases);
}

TEST(DeclaredTypes, ExportsGateTypesOfOtherModules) {
  Files files = {
      {"main.tvn", "use \"shapes\"\nrecord R\n  p: shapes.Point\n"},
      {"shapes.tvn", "export\n  area\nrecord Point\n  x: Int\ndef area [p: Point] -> Int\n  0\n"},
  };
  EXPECT_EQ(checkLines(files), std::vector<std::string>{"main.tvn:3:3 S0003 type Point is not exported by shapes"});
  // Only the export block is gone from the module's text, so the changed outcome can come from
  // nothing else.
  files["shapes.tvn"] = "record Point\n  x: Int\ndef area [p: Point] -> Int\n  0\n";
  EXPECT_EQ(checkLines(files), std::vector<std::string>{}) << "a module without an export list exports everything";
}

TEST(Inference, AChainOfUnannotatedFunctionsFillsWithinItsLength) {
  // f0 calls f1, which calls f2, ...: sorted order meets the callers first,
  // so each pass fills one more result type from the end of the chain.
  const int n = 12;
  std::string source;
  for (int i = 0; i < n; ++i) {
    // The zero keeps sorted order equal to call order. Without it f10 would sort before f2, and
    // the chain would no longer be met strictly from its callers down.
    source += "def f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " []\n";
    if (i + 1 < n)
      source += "  (f" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1) + ")\n";
    else
      source += "  42\n";
  }
  source += "def use-it [] -> String\n  (f00)\n";
  EXPECT_EQ(checkLines({{"main.tvn", source}}),
            std::vector<std::string>{"main.tvn:" + std::to_string(2 * n + 2) + ":3 S0003 use-it must return String, but its body returns Int"});
  // The source is cut before use-it, whose deliberate type error would otherwise be among the
  // diagnostics. What remains is the chain alone.
  auto session = sessionFromTexts({{"main.tvn", source.substr(0, source.find("def use-it"))}});
  ASSERT_TRUE(session.session) << describeAll(session.diagnostics).front();
  EXPECT_EQ(session.session->functions.at("main.tvn::f00").returnType, TypeRef{"Int"});
}

TEST(Inference, ParametersLearnFromCallsEvenWhenALaterFormFails) {
  auto clean = sessionFromTexts({{"main.tvn", "def want [n: Int] -> Int\n  n\ndef g [y]\n  y\n"}});
  ASSERT_TRUE(clean.session) << describeAll(clean.diagnostics).front();
  Session& s = *clean.session;
  // Give g a body whose last form fails after a call that fixes y, and
  // infer again from scratch.
  auto parsed = std::make_shared<ParseResult>(Parse("want y\n(nowhere)\n"));
  // The body set below is a span that does not own its forms. The session has to hold the parse
  // result, because s outlives the local pointer at the end of the test.
  s.formStorage.push_back(parsed);
  function& g = s.functions.at("main.tvn::g");
  g.body = std::span<const Form>(parsed->module->forms.data(), parsed->module->forms.size());
  // One empty entry is kept for y, since the list holds a type per parameter and the check below
  // reads entry 0.
  g.paramTypes = {TypeRef{}};
  g.returnType.clear();
  inferFunctionReturnTypes(s);
  EXPECT_EQ(g.paramTypes.at(0), TypeRef{"Int"});
  // The call to want has already given y its Int, but the failing last form gives g no result
  // type. What was learned before the failure must stay.
  EXPECT_TRUE(g.returnType.empty());
}

TEST(Inference, OnlyAnUnwrittenResultIsReadFromTheBody) {
  // A written `Any` is the callers' contract: what the body happens to give
  // is checked where the value is used at run time, and branches may differ.
  // A function that writes no result is read through its body.
  const std::string use = "def g [s: String]\n  s\ndef f []\n  g ";
  // In the last two rows only the type of the first branch differs. boxed is declared Any and so
  // agrees with Result, while a Box built in place does not, even though pick itself is written as
  // Any.
  const CheckCase cases[] = {
      {"no result written", "def h []\n  1\n" + use + "(h)\n",
       {"main.tvn:6:5 S0003 argument 1 to g must be String, got Int"}},
      {"Any written over a constant body", "def h [] -> Any\n  1\n" + use + "(h)\n", {}},
      {"Any written over a typed parameter", "def h [x: Bool] -> Any\n  x\n" + use + "(h true)\n", {}},
      {"Any written over an untyped parameter, walked with the argument",
       "def h [x] -> Any\n  x\n" + use + "(h true)\n", {}},
      {"branches of two Any results",
       "record Box\n  value: Int\ndef boxed [n: Int] -> Any\n  Box\n    :value n\n"
       "def pick [n: Int] -> Any\n  if (> n 0)\n    boxed n\n    Ok n\n",
       {}},
      {"branches that differ without an Any between them",
       "record Box\n  value: Int\ndef pick [n: Int] -> Any\n  if (> n 0)\n    Box\n      :value n\n    Ok n\n",
       {"main.tvn:4:3 S0003 if branches must return the same type, got Box and Result[Int, Any]"}},
  };
  expectChecks(cases);
}

TEST(Inference, IfConditionsMakeParametersBool) {
  auto made = sessionFromTexts({{"main.tvn", "def pick [flag]\n  if flag\n    1\n    2\n"}});
  ASSERT_TRUE(made.session);
  EXPECT_EQ(made.session->functions.at("main.tvn::pick").paramTypes.at(0), TypeRef{"Bool"});
}

}  // namespace
}  // namespace tavrine::phase0::testing
