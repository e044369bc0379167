// Session construction: the four passes, what they collect, the
// application requirement and the order in which declarations meet.
#include <gtest/gtest.h>

#include "check/session_fixture.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using testing::checkLines;
using testing::describeAll;

constexpr const char* kTopLevel =
    "S0007 top-level forms must be use, const, intrinsic, record, variant, protocol, implement, def, async def, "
    "test, or app";

// One failing declaration of each kind, in two modules.
std::string failingDeclarations() {
  return "record R\n"
         "variant V\n"
         "protocol P\n"
         "def f\n"
         "test t\n"
         "async f\n"
         "intrinsic abs [x]\n"
         "const c\n"
         "implement P\n"
         "f 1\n";
}

TEST(Construction, EveryDeclarationOfEveryModuleIsCollected) {
  auto built = testing::sessionFromTexts({{"main.tvn", "use \"b\"\n" + failingDeclarations()}, {"b.tvn", failingDeclarations()}});
  ASSERT_FALSE(built.session);
  std::vector<std::string> perModule = {
      ":1 S0007 record requires a name and fields",
      ":2 S0007 variant requires a name and cases",
      ":3 S0007 protocol requires a name and methods",
      ":4 S0007 def requires a name, parameter vector, and body",
      ":5 S0007 test requires one non-empty String name and an indented body",
      ":6 S0007 async must be followed by def name [parameters]",
      ":7 S0007 intrinsic declarations are reserved for standard modules",
      ":8 S0007 const requires exactly one value",
      ":9 S0007 implement requires a protocol, a type, and method bodies",
      std::string(":10 ") + kTopLevel,
  };
  // In the order collected: pass by pass, each pass module by module (b.tvn
  // loads first), each module in source order.
  std::vector<std::string> expected;
  const size_t passEnds[] = {3, 7, 8, 10};
  size_t start = 0;
  for (size_t end : passEnds) {
    for (const char* module : {"b.tvn", "main.tvn"}) {
      int shift = std::string(module) == "main.tvn" ? 1 : 0;
      for (size_t i = start; i < end; ++i) {
        const std::string& line = perModule[i];
        size_t space = line.find(' ');
        int number = std::stoi(line.substr(1, space - 1)) + shift;
        expected.push_back(std::string(module) + ":" + std::to_string(number) + line.substr(space));
      }
    }
    start = end;
  }
  std::vector<std::string> got;
  for (const Diagnostic& d : built.diagnostics)
    got.push_back(d.path + ":" + std::to_string(d.primary.start.line) + " " + d.code + " " + d.message);
  EXPECT_EQ(got, expected);
}

TEST(Construction, EveryBareLineIsRefused) {
  EXPECT_EQ(checkLines({{"main.tvn", "def f [x]\n  x\nf 1\n(f 2)\n\"text\"\n"}}),
            (std::vector<std::string>{"main.tvn:3:1 " + std::string(kTopLevel), "main.tvn:4:1 " + std::string(kTopLevel),
                                      "main.tvn:5:1 " + std::string(kTopLevel)}));
}

TEST(Construction, ModulesReachedOnlyForTheSyntaxPhaseAreNotRegistered) {
  auto built = testing::sessionFromTexts({{"main.tvn", "use syntax \"m\"\n"}, {"m.tvn", "record R\nf 1\n"}});
  ASSERT_TRUE(built.session) << describeAll(built.diagnostics).front();
  EXPECT_FALSE(built.session->moduleImports.count("m.tvn"));
  EXPECT_TRUE(built.session->moduleImports.count("main.tvn"));
}

TEST(Construction, TheApplicationRequirement) {
  const testing::Files plain = {{"main.tvn", "def f [x]\n  x\n"}};
  EXPECT_EQ(checkLines(plain, "main.tvn", false), std::vector<std::string>{});
  // Without an application and with nothing else wrong: one S0006 at the
  // entry's span, without a path.
  EXPECT_EQ(checkLines(plain, "main.tvn", true), std::vector<std::string>{":1:1 S0006 expected exactly one app declaration"});
  // When anything else went wrong, only that.
  EXPECT_EQ(checkLines({{"main.tvn", "def f\n"}}, "main.tvn", true),
            std::vector<std::string>{"main.tvn:1:1 S0007 def requires a name, parameter vector, and body"});
  auto built = testing::sessionFromTexts({{"main.tvn", "\n\ndef f [x]\n  x\n"}}, "main.tvn", true);
  ASSERT_EQ(built.diagnostics.size(), 1u);
  EXPECT_EQ(built.diagnostics[0].path, "");
  EXPECT_EQ(built.diagnostics[0].primary.start.offset, 0);
}

TEST(Construction, ImportTablesAreCopiedFromTheRuntimeModules) {
  auto built = testing::sessionFromTexts(
      {{"main.tvn", "use \"b\"\n  f\n"}, {"b.tvn", "export [f]\ndef f [x]\n  x\n"}});
  ASSERT_TRUE(built.session) << describeAll(built.diagnostics).front();
  const Session& s = *built.session;
  EXPECT_EQ(s.moduleImports.at("main.tvn").at("b"), "b.tvn");
  EXPECT_EQ(s.moduleSelections.at("main.tvn").at("f").module, "b.tvn");
  EXPECT_FALSE(s.exportLists.at("main.tvn").has_value());
  EXPECT_EQ(s.exportLists.at("b.tvn"), std::optional<std::set<std::string>>(std::set<std::string>{"f"}));
  EXPECT_TRUE(s.moduleValuesReady);
}

// Constants run in the third pass: every function is there, but the
// implementations of the fourth pass are not.
TEST(Construction, ConstantsComeBeforeImplementations) {
  const std::string protocol = "protocol Show\n  describe [x] -> String\nimplement Show Int\n  describe [n]\n    \"n\"\n";
  EXPECT_EQ(checkLines({{"main.tvn", protocol + "def shown [x]\n  describe x\n"}}), std::vector<std::string>{});
  auto built = testing::sessionFromTexts({{"main.tvn", protocol + "const shown (describe 1)\n"}});
  ASSERT_FALSE(built.session);
  ASSERT_EQ(built.diagnostics.size(), 1u);
  EXPECT_EQ(built.diagnostics[0].path, "main.tvn");
  EXPECT_EQ(built.diagnostics[0].primary.start.line, 6);
  EXPECT_EQ(built.diagnostics[0].message, "no Show implementation for Int");
}

// The static checks run only over a program whose declarations all
// registered, and the bodies only once every declared type is known: each
// row's body would be refused on its own.
TEST(Construction, StaticChecksWaitForTheStepsBefore) {
  const std::string badBody = "def g [] -> Int\n  \"text\"\n";
  const std::pair<testing::Files, std::vector<std::string>> cases[] = {
      {{{"main.tvn", badBody}}, {"main.tvn:2:3 S0003 g must return Int, but its body returns String"}},
      {{{"main.tvn", badBody + "def f\n"}}, {"main.tvn:3:1 S0007 def requires a name, parameter vector, and body"}},
      {{{"main.tvn", "use \"b\"\n" + badBody}, {"b.tvn", "record R\n"}},
       {"b.tvn:1:1 S0007 record requires a name and fields"}},
      {{{"main.tvn", badBody + "def h [x: Nope]\n  x\n"}}, {"main.tvn:3:8 S0003 unknown type Nope"}},
  };
  for (const auto& [files, expected] : cases) EXPECT_EQ(checkLines(files), expected);
}

// Macros are expanded before the passes: a macro form never reaches them,
// the module that only lends its macros is not registered, and the first
// expansion problem ends construction alone.
TEST(Construction, MacrosAreExpandedBeforeThePasses) {
  const std::string lender = "export [twice]\nsyntax\n  export [twice]\nmacro twice [x]\n  syntax\n    + x x\n";
  auto built = testing::sessionFromTexts(
      {{"main.tvn", "use syntax \"m\"\n  twice\nmacro same [x]\n  syntax\n    x\ndef f [x]\n  same (twice x)\n"},
       {"m.tvn", lender}});
  ASSERT_TRUE(built.session) << describeAll(built.diagnostics).front();
  Session& s = *built.session;
  EXPECT_FALSE(s.moduleImports.count("m.tvn"));
  EXPECT_FALSE(s.functions.count("main.tvn::same"));
  EXPECT_FALSE(s.functions.count("m.tvn::twice"));
  EvalResult six = testing::evalIn(s, "main.tvn", "f 3");
  ASSERT_FALSE(six.diagnostic) << testing::describe(*six.diagnostic);
  EXPECT_EQ(six.value.asInt(), 6);
  EXPECT_EQ(checkLines({{"main.tvn", "macro bad [x]\n  x\ndef f\nf 1\n"}}), std::vector<std::string>{"main.tvn:1:1 S0010 macro body must be one nonempty syntax or expand block"});
}

}  // namespace
}  // namespace tavrine::check
