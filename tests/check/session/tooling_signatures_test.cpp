// Parameter and result types as editor tools show them.
#include <gtest/gtest.h>

#include "check/session/check_files.h"
#include "check/session/tooling_signatures.h"
#include "check/session_fixture.h"

namespace tavrine::check {

using namespace tavrine::expander;

namespace {

using Signatures = std::map<std::string, InferredFunctionSignature>;

// A parameter without a known type is an empty string and still takes its place, so a list can end
// in ", ]".
std::string spelled(const InferredFunctionSignature& s) {
  std::string out = s.Async ? "async [" : "[";
  for (size_t i = 0; i < s.Parameters.size(); ++i) out += (i ? ", " : "") + s.Parameters[i];
  return out + "] -> " + s.Result;
}

TEST(ToolingTypeName, RenamesWholeNamesOnly) {
  // The names are chosen to trip a plain text replacement. "ab.tvn::X" contains the imported path
  // b.tvn, and "geo2.tvn::Pointy" begins with the selected geo2.tvn::Point. Both must stay as they
  // are, because a name is shortened only when it matches from start to end.
  const std::map<std::string, std::string> imports = {{"b", "b.tvn"}, {"data", "data.tvn"}, {"geo", "lib/geo.tvn"}};
  const std::map<std::string, selectedImport> selections = {{"Point", {"geo2.tvn", "Point", {}}}};
  struct Case {
    TypeRef type;
    std::string spelled;
  };
  const Case cases[] = {
      {{}, ""},
      {{"Int"}, "Int"},
      {{"a.tvn::Local"}, "Local"},
      // The text of another module's path may end like this module's.
      {{"data.tvn::Point"}, "data.Point"},
      {{"ab.tvn::X"}, "ab.tvn::X"},
      {{"xgeo2.tvn::Point"}, "xgeo2.tvn::Point"},
      {{"geo2.tvn::Point"}, "Point"},
      {{"geo2.tvn::Pointy"}, "geo2.tvn::Pointy"},
      {{"lib/geo.tvn::Place"}, "geo.Place"},
      {{"Vector<a.tvn::Local>"}, "Vector[Local]"},
      {{"Dict<String,Vector<data.tvn::Point>>"}, "Dict[String, Vector[data.Point]]"},
      {{"Result<geo2.tvn::Point,b.tvn::E>"}, "Result[Point, b.E]"},
      {{"a", "b", "C"}, "a.b.C"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toolingTypeName(c.type, "a.tvn", imports, selections), c.spelled) << (c.type.empty() ? "" : c.type[0]);
}

TEST(InferFunctionSignatures, SpelledAsTheFunctionsModuleWritesThem) {
  // The module geo is both imported and selected from, so Place could be written in two ways. The
  // parameter s has no annotation.
  const testing::Files files = {
      {"a.tvn", "use \"data\"\nuse \"geo\"\n  Place\nrecord Local\n  x: Int\n"
                "def f [p: data.Point q: Place r: Local s] -> Vector[data.Point]\n  [p]\n"
                "async def g [] -> Result[Local, String]\n  Ok 1\n"
                "test \"t\"\n  true\n"},
      {"data.tvn", "record Point\n  x: Int\n"},
      {"geo.tvn", "record Place\n  x: Int\n"},
  };
  InferredSignatures inferred = InferFunctionSignatures("a.tvn", files);
  // The streamed message is evaluated only when the assertion fails, so front() is not called on
  // the empty list of a successful run.
  ASSERT_TRUE(inferred.signatures.has_value()) << testing::describeAll(inferred.diagnostics).front();
  EXPECT_TRUE(inferred.diagnostics.empty());
  const Signatures& s = *inferred.signatures;
  // The selected name wins over the alias, giving Place and not geo.Place. The gap after Local is
  // the untyped s.
  EXPECT_EQ(spelled(s.at("a.tvn::f")), "[data.Point, Place, Local, ] -> Vector[data.Point]");
  EXPECT_EQ(spelled(s.at("a.tvn::g")), "async [] -> Result[Local, String]");
  // A test block is listed like a function without parameters that returns Bool, under "$test::"
  // followed by its title.
  EXPECT_EQ(spelled(s.at("a.tvn::$test::t")), "[] -> Bool");
}

TEST(InferFunctionSignatures, StandardModulesAreListedForThemselves) {
  InferredSignatures inferred = InferFunctionSignatures("main.tvn", {{"main.tvn", "use \"std/cli\"\n"}});
  ASSERT_TRUE(inferred.signatures.has_value());
  const Signatures& s = *inferred.signatures;
  // Response has no cli prefix although main.tvn imports the module: each signature is spelled
  // from the view of the module that declares the function.
  EXPECT_EQ(spelled(s.at("std/cli.tvn::response")), "[String, String, Int] -> Response");
  EXPECT_EQ(spelled(s.at("std/cli.tvn::parse")), "[Vector[String], Vector[Option]] -> Result[Parsed, String]");
  // A "std/" entry of the source map is left out, not refused.
  InferredSignatures withStd =
      InferFunctionSignatures("main.tvn", {{"main.tvn", "use \"std/cli\"\n"}, {"std/cli.tvn", "not the module ((("}});
  ASSERT_TRUE(withStd.signatures.has_value());
  // An equal count shows that the text given for std/cli.tvn neither added signatures nor
  // displaced the standard module's own.
  EXPECT_EQ(withStd.signatures->size(), s.size());
}

TEST(InferFunctionSignatures, IntrinsicsHaveNone) {
  InferredSignatures inferred = InferFunctionSignatures("main.tvn", {{"main.tvn", "use \"std/math\"\n"}});
  ASSERT_TRUE(inferred.signatures.has_value()) << testing::describeAll(inferred.diagnostics).front();
  EXPECT_FALSE(inferred.signatures->count("std/math.tvn::abs"));
}

TEST(InferFunctionSignatures, DiagnosticsInsteadOfSignatures) {
  // The definition has neither a parameter vector nor a body, so the result carries diagnostics
  // and no signatures at all, not a partial map.
  InferredSignatures inferred = InferFunctionSignatures("main.tvn", {{"main.tvn", "def f\n"}});
  EXPECT_FALSE(inferred.signatures.has_value());
  EXPECT_EQ(testing::describeAll(inferred.diagnostics),
            std::vector<std::string>{"main.tvn:1:1 S0007 def requires a name, parameter vector, and body"});
  // No application is required.
  EXPECT_TRUE(InferFunctionSignatures("main.tvn", {{"main.tvn", "def f [x]\n  x\n"}}).signatures.has_value());
}

TEST(CheckFiles, IsTheSessionsDiagnostics) {
  EXPECT_TRUE(CheckFiles("main.tvn", {{"main.tvn", "def f [x]\n  x\n"}}, false, {}).empty());
  // Paths are normalised before they are compared: "./a" loses its prefix and gains the extension,
  // so it collides with "a.tvn". The clash belongs to no single file, hence the empty path and
  // position 0:0.
  auto diagnostics = CheckFiles("main.tvn", {{"main.tvn", "def f [x]\n  x\n"}, {"a.tvn", ""}, {"./a", ""}}, false, {});
  EXPECT_EQ(testing::describeAll(diagnostics), std::vector<std::string>{":0:0 S0008 duplicate module path a.tvn"});
  // The same source passed above with false as the third argument; with true, the program must
  // also declare an app.
  EXPECT_EQ(testing::describeAll(CheckFiles("main.tvn", {{"main.tvn", "def f [x]\n  x\n"}}, true, {})),
            std::vector<std::string>{":1:1 S0006 expected exactly one app declaration"});
}

}  // namespace
}  // namespace tavrine::check
