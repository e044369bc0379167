// Loading a module graph from an entry and a source map: paths, imports,
// selections, exports, cycles, the runtime phase and the link checks.
#include <gtest/gtest.h>

#include "check/session/module_graph.h"
#include "check/session_fixture.h"

namespace tavrine::check {

using namespace tavrine::expander;

namespace {

using testing::checkLines;
using testing::describeAll;
using testing::Files;

// One program as a map from path to text, with what checking it must report. The entry comes last
// and has a default, so that only cases about the entry need to write it.
struct GraphCase {
  const char* name;
  Files files;
  std::vector<std::string> diagnostics;  // empty: the session builds
  std::string entry = "main.tvn";
};

// The case's name is printed on a mismatch, as a map of several files would be hard to recognise.
// Later cases still run.
void runCases(std::span<const GraphCase> cases) {
  for (const GraphCase& c : cases) EXPECT_EQ(checkLines(c.files, c.entry), c.diagnostics) << c.name;
}

// Problems with the entry or the map itself have no source position, hence the empty path and 0:0.
// Every key is validated, even one no import reaches, but a text is read only when its module is.
// Keys are compared after normalising, so a.tvn and ./a.tvn collide, and lib\a.tvn is found as
// lib/a.tvn, whose `use "b"` then resolves beside it to lib/b.tvn.
TEST(ModuleGraph, PathsOfTheEntryAndTheSourceMap) {
  const GraphCase cases[] = {
      {"invalid entry", {{"main.tvn", "def f [x]\n  x\n"}}, {":0:0 S0008 invalid entry file path"}, "../main"},
      {"invalid key", {{"main.tvn", ""}, {"a.txt", ""}}, {":0:0 S0008 invalid module path a.txt"}},
      {"key unreached but invalid", {{"main.tvn", ""}, {"/abs.tvn", ""}}, {":0:0 S0008 invalid module path /abs.tvn"}},
      {"duplicate after normalising", {{"main.tvn", ""}, {"a.tvn", ""}, {"./a.tvn", ""}},
       {":0:0 S0008 duplicate module path a.tvn"}},
      {"standard path reserved", {{"main.tvn", ""}, {"std/mine.tvn", ""}},
       {":0:0 S0008 standard module path is reserved: std/mine.tvn"}},
      {"entry missing", {{"other.tvn", ""}}, {":0:0 S0008 module not found: main.tvn"}},
      {"entry written without extension", {{"main.tvn", "def f [x]\n  x\n"}}, {}, "main"},
      {"backslash key", {{"lib\\a.tvn", "use \"b\"\n"}, {"lib/b.tvn", ""}}, {}, "lib/a.tvn"},
      {"entry is a standard module", {}, {}, "std/cli.tvn"},
      {"unreached source is never read", {{"main.tvn", ""}, {"broken.tvn", "def f [x\n"}}, {}},
  };
  runCases(cases);
}

// Most problems sit at the path string, column 5 after "use ". A module that is not found has that
// position but an empty path, unlike the other errors. The alias is the last part of the path, so
// x/util and y/util clash as util; a runtime and a syntax import of that name do not. Writing b
// and then ./b.tvn names one module twice and is accepted. Selected names share one space across
// imports, so f from b and f from c clash.
TEST(ModuleGraph, UseForms) {
  const GraphCase cases[] = {
      {"module not found", {{"main.tvn", "use \"b\"\n"}}, {":1:5 S0008 module not found: b.tvn"}},
      {"relative only", {{"main.tvn", "use \"/b\"\n"}}, {"main.tvn:1:5 S0008 module paths must be relative"}},
      {"climbing out", {{"main.tvn", "use \"../b\"\n"}}, {"main.tvn:1:5 S0008 invalid module path ../b"}},
      {"bad extension", {{"main.tvn", "use \"b.txt\"\n"}}, {"main.tvn:1:5 S0008 invalid module path b.txt"}},
      {"not a string", {{"main.tvn", "use b\n"}},
       {"main.tvn:1:1 S0007 use requires a module path string, optionally preceded by syntax"}},
      {"syntax with extra", {{"main.tvn", "use syntax \"b\" c\n"}, {"b.tvn", ""}},
       {"main.tvn:1:1 S0007 use requires a module path string, optionally preceded by syntax"}},
      {"same module twice", {{"main.tvn", "use \"b\"\nuse \"./b.tvn\"\n"}, {"b.tvn", ""}}, {}},
      {"two modules one alias", {{"main.tvn", "use \"x/util\"\nuse \"y/util\"\n"}, {"x/util.tvn", ""}, {"y/util.tvn", ""}},
       {"main.tvn:2:5 S0008 duplicate module name util"}},
      {"runtime and syntax aliases are apart",
       {{"main.tvn", "use \"x/util\"\nuse syntax \"y/util\"\n"}, {"x/util.tvn", ""}, {"y/util.tvn", ""}}, {}},
      {"selection not a name", {{"main.tvn", "use \"b\"\n  f g\n"}, {"b.tvn", "def f [x]\n  x\n"}},
       {"main.tvn:2:3 S0007 selected imports must be simple names"}},
      {"selection with a block", {{"main.tvn", "use \"b\"\n  f\n    g\n"}, {"b.tvn", "def f [x]\n  x\n"}},
       {"main.tvn:2:3 S0007 selected imports must be simple names"}},
      {"selection dotted", {{"main.tvn", "use \"b\"\n  b.f\n"}, {"b.tvn", "def f [x]\n  x\n"}},
       {"main.tvn:2:3 S0007 selected imports must be simple names"}},
      {"duplicate selection", {{"main.tvn", "use \"b\"\n  f\nuse \"c\"\n  f\n"}, {"b.tvn", "def f [x]\n  x\n"},
                               {"c.tvn", "def f [x]\n  x\n"}},
       {"main.tvn:4:3 S0008 duplicate imported name f"}},
      {"reader problems carry the module path", {{"main.tvn", "use \"b\"\n"}, {"b.tvn", "def f [x\n  x\n"}},
       {"b.tvn:1:9 P0004 unclosed delimiter"}},
  };
  runCases(cases);
}

// `pkg/json` is tried as pkg/json.tvn first and then as pkg/json/main.tvn. In the first case both
// exist and only the file declares parse, so success shows that the file wins. When neither
// exists, the message names the first path tried, and a path outside pkg/ gets no second try.
TEST(ModuleGraph, PackagePathsFallBackToTheirMainModule) {
  const GraphCase cases[] = {
      {"file itself", {{"main.tvn", "use \"pkg/json\"\n  parse\n"}, {"pkg/json.tvn", "def parse [x]\n  x\n"},
                       {"pkg/json/main.tvn", "def other [x]\n  x\n"}}, {}},
      {"directory main", {{"main.tvn", "use \"pkg/json\"\n  parse\n"}, {"pkg/json/main.tvn", "def parse [x]\n  x\n"}},
       {}},
      {"written with extension", {{"main.tvn", "use \"pkg/json.tvn\"\n  parse\n"},
                                  {"pkg/json/main.tvn", "def parse [x]\n  x\n"}}, {}},
      {"neither", {{"main.tvn", "use \"pkg/json\"\n"}}, {":1:5 S0008 module not found: pkg/json.tvn"}},
      {"only package paths fall back", {{"main.tvn", "use \"json\"\n"}, {"json/main.tvn", ""}},
       {":1:5 S0008 module not found: json.tvn"}},
  };
  runCases(cases);
}

// In the module whose `use` closes the cycle, with that module's path, so
// that an editor shows it in the file where its span is.
TEST(ModuleGraph, CyclesAreReportedWhereTheyClose) {
  const GraphCase cases[] = {
      {"two modules", {{"main.tvn", "use \"a\"\n"}, {"a.tvn", "\nuse \"main\"\n"}},
       {"a.tvn:2:5 S0009 module cycle includes main.tvn"}},
      {"self", {{"main.tvn", "use \"main\"\n"}}, {"main.tvn:1:5 S0009 module cycle includes main.tvn"}},
      {"through syntax", {{"main.tvn", "use syntax \"a\"\n"}, {"a.tvn", "use \"b\"\n"}, {"b.tvn", "use \"a\"\n"}},
       {"b.tvn:1:5 S0009 module cycle includes a.tvn"}},
  };
  runCases(cases);
}

// The runtime export and the one inside the syntax block are counted separately, with one allowed
// for each. Variant cases, protocol methods and async functions count as declared names. An
// unknown runtime name is reported at the export form, while an unknown syntax name has the
// module's path but no position, 0:0.
TEST(ModuleGraph, ExportForms) {
  const GraphCase cases[] = {
      {"second export", {{"main.tvn", "export [f]\nexport [f]\ndef f [x]\n  x\n"}},
       {"main.tvn:2:1 S0007 module accepts one export declaration"}},
      {"malformed export", {{"main.tvn", "export f\n"}},
       {"main.tvn:1:1 S0007 export requires a name vector or indented names"}},
      {"unknown export", {{"main.tvn", "export [nope]\ndef f [x]\n  x\n"}},
       {"main.tvn:1:1 S0007 export refers to unknown declaration nope"}},
      {"cases and methods are declared names",
       {{"main.tvn", "export [Circle describe]\nvariant Shape\n  Circle r: Float\nprotocol Show\n  describe [x]\n"}},
       {}},
      {"async def is a declared name", {{"main.tvn", "export [load]\nasync def load [x]\n  x\n"}}, {}},
      {"second syntax export", {{"main.tvn", "syntax\n  export [m]\n  export [m]\n"}},
       {"main.tvn:3:3 S0007 syntax module accepts one export declaration"}},
      {"unknown syntax export", {{"main.tvn", "syntax\n  export [m]\n"}},
       {"main.tvn:0:0 S0007 syntax export refers to unknown declaration m"}},
  };
  runCases(cases);
}

// Without an export form every declared name can be selected, whereas an empty vector closes the
// module entirely. A name the module lacks and one it keeps to itself get different messages, both
// placed at the selected name in the importing module.
TEST(ModuleGraph, SelectionsAreCheckedAgainstTheSelectedModule) {
  const GraphCase cases[] = {
      {"conflict with local", {{"main.tvn", "use \"b\"\n  f\ndef f [x]\n  x\n"}, {"b.tvn", "def f [x]\n  x\n"}},
       {"main.tvn:2:3 S0008 imported name conflicts with local declaration f"}},
      {"not declared", {{"main.tvn", "use \"b\"\n  g\n"}, {"b.tvn", "def f [x]\n  x\n"}},
       {"main.tvn:2:3 S0008 b.tvn does not declare g"}},
      {"not exported", {{"main.tvn", "use \"b\"\n  g\n"}, {"b.tvn", "export [f]\ndef f [x]\n  x\ndef g [x]\n  x\n"}},
       {"main.tvn:2:3 S0008 b.tvn does not export g"}},
      {"empty export vector exports nothing", {{"main.tvn", "use \"b\"\n  f\n"}, {"b.tvn", "export []\ndef f [x]\n  x\n"}},
       {"main.tvn:2:3 S0008 b.tvn does not export f"}},
      {"case without export form", {{"main.tvn", "use \"b\"\n  Circle\n"}, {"b.tvn", "variant Shape\n  Circle r: Float\n"}},
       {}},
      // The loader asks for the case itself on the export line, although the
      // module's values export a case with its variant.
      {"case whose variant alone is exported",
       {{"main.tvn", "use \"b\"\n  Circle\n"}, {"b.tvn", "export [Shape]\nvariant Shape\n  Circle r: Float\n"}},
       {"main.tvn:2:3 S0008 b.tvn does not export Circle"}},
  };
  runCases(cases);
}

TEST(ModuleGraph, SyntaxSelectionsAndPhaseOneNames) {
  // The link checks alone: the macro bodies here are not expandable.
  const Files accepted[] = {
      {{"main.tvn", "use syntax \"m\"\n  twice\n"}, {"m.tvn", "export [twice]\nsyntax\n  export [twice]\nmacro twice [x]\n  x\n"}},
      {{"main.tvn", "use syntax \"m\"\n  helper\n"}, {"m.tvn", "syntax\n  def helper [x]\n    x\n"}},
  };
  // The graph is loaded without building a session, so expansion does not run. The first module
  // exports a top-level macro for phase 1; the second has a helper in its syntax block and no
  // export form, which leaves it open to selection.
  for (const Files& files : accepted) {
    auto graph = loadModuleGraph("main.tvn", files);
    EXPECT_TRUE(graph.has_value()) << (graph ? "" : describeAll(graph.error()).front());
  }
  // A syntax selection may clash with either a runtime declaration or a phase-1 one of the
  // importing module. On the other side only phase-1 names count: a plain def at the top of m.tvn
  // is not one, so it is reported as undeclared rather than as not exported.
  const GraphCase cases[] = {
      {"conflicts with a declaration", {{"main.tvn", "use syntax \"m\"\n  h\ndef h [x]\n  x\n"},
                                        {"m.tvn", "syntax\n  def h [x]\n    x\n"}},
       {"main.tvn:2:3 S0008 syntax import conflicts with local declaration h"}},
      {"conflicts with a phase-1 name", {{"main.tvn", "use syntax \"m\"\n  h\nsyntax\n  def h [x]\n    x\n"},
                                         {"m.tvn", "syntax\n  def h [x]\n    x\n"}},
       {"main.tvn:2:3 S0008 syntax import conflicts with local declaration h"}},
      {"runtime names are not phase-1 names", {{"main.tvn", "use syntax \"m\"\n  f\n"}, {"m.tvn", "def f [x]\n  x\n"}},
       {"main.tvn:2:3 S0008 m.tvn does not declare phase-1 name f"}},
      {"not exported for phase 1", {{"main.tvn", "use syntax \"m\"\n  h\n"},
                                    {"m.tvn", "syntax\n  export []\n  def h [x]\n    x\n"}},
       {"main.tvn:2:3 S0008 m.tvn does not export phase-1 name h"}},
  };
  runCases(cases);
}

// The units in load order, each with its runtime flag. The function returns a value, so ASSERT
// macros cannot be used in it; a failed load is recorded with ADD_FAILURE and gives an empty list,
// which keeps the caller from reading a graph that is not there.
std::vector<std::pair<std::string, bool>> loadOrder(const Files& files) {
  auto graph = loadModuleGraph("main.tvn", files);
  std::vector<std::pair<std::string, bool>> order;
  if (!graph) {
    ADD_FAILURE() << describeAll(graph.error()).front();
    return order;
  }
  for (const moduleUnit& unit : graph->units) order.emplace_back(unit.name, unit.runtime);
  return order;
}

TEST(ModuleGraph, EveryModuleComesAfterWhatItImports) {
  // The walk goes from main to a and on to c, so c is finished first, then a. When b asks for c it
  // is already loaded and is not added again; b follows, and main comes last.
  Files diamond = {{"main.tvn", "use \"a\"\nuse \"b\"\n"}, {"a.tvn", "use \"c\"\n"}, {"b.tvn", "use \"c\"\n"}, {"c.tvn", ""}};
  using Order = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(loadOrder(diamond), (Order{{"c.tvn", true}, {"a.tvn", true}, {"b.tvn", true}, {"main.tvn", true}}));
}

// In the second graph main's syntax import loads d, s and m before r is reached. The runtime
// import from r then turns m and its runtime import d into runtime modules without moving them in
// the order; s stays false because m asks for it only through `use syntax`.
TEST(ModuleGraph, TheRuntimePhaseReachesWhatItImports) {
  using Order = std::vector<std::pair<std::string, bool>>;
  // Reached only for the syntax phase: loaded, but not runtime.
  EXPECT_EQ(loadOrder({{"main.tvn", "use syntax \"m\"\n"}, {"m.tvn", "use \"d\"\n"}, {"d.tvn", ""}}),
            (Order{{"d.tvn", false}, {"m.tvn", false}, {"main.tvn", true}}));
  // Reached later by the runtime phase: it and its runtime imports become runtime.
  EXPECT_EQ(loadOrder({{"main.tvn", "use syntax \"m\"\nuse \"r\"\n"}, {"r.tvn", "use \"m\"\n"},
                       {"m.tvn", "use \"d\"\nuse syntax \"s\"\n"}, {"d.tvn", ""}, {"s.tvn", ""}}),
            (Order{{"d.tvn", true}, {"s.tvn", false}, {"m.tvn", true}, {"r.tvn", true}, {"main.tvn", true}}));
}

TEST(ModuleGraph, UnitsSplitTheirFormsByPhase) {
  auto graph = loadModuleGraph("lib/a.tvn", {{"lib/a.tvn", "use \"util\"\n  f\nuse \"std/cli\"\nexport [g]\n"
                                                           "syntax\n  export [m]\n  macro m [x]\n    x\n"
                                                           "def g [x]\n  x\n"},
                                              {"lib/util.tvn", "def f [x]\n  x\n"}});
  ASSERT_TRUE(graph.has_value()) << describeAll(graph.error()).front();
  // The entry is the last unit, as a module comes after everything it imports.
  const moduleUnit& a = graph->units.back();
  EXPECT_EQ(a.name, "lib/a.tvn");
  // Keyed by alias, with resolved paths as values: "util" is looked up beside lib/a.tvn, while
  // "std/cli" keeps its standard path and is not placed under lib/.
  EXPECT_EQ(a.imports, (std::map<std::string, std::string>{{"cli", "std/cli.tvn"}, {"util", "lib/util.tvn"}}));
  ASSERT_EQ(a.selections.count("f"), 1u);
  EXPECT_EQ(a.selections.at("f").module, "lib/util.tvn");
  // The span is that of the selected name on the indented line, not of the `use` above it, so link
  // errors can point at the name.
  EXPECT_EQ(a.selections.at("f").span.start.line, 2);
  EXPECT_EQ(a.exports, (std::set<std::string>{"g"}));
  EXPECT_EQ(a.syntaxExports, (std::set<std::string>{"m"}));
  // Only the def is left: the use, export and syntax forms are taken up into the other fields and
  // must not reach later stages as declarations.
  ASSERT_EQ(a.forms.size(), 1u);
  EXPECT_EQ(a.forms[0]->Head(), "def");
  // The syntax block is opened up, so its macro stands here directly, and the export inside it has
  // gone into syntaxExports.
  ASSERT_EQ(a.syntaxForms.size(), 1u);
  EXPECT_EQ(a.syntaxForms[0]->Head(), "macro");
  EXPECT_EQ(graph->entry, "lib/a.tvn");
  EXPECT_EQ(graph->entrySpan.start.line, 1);
}

TEST(ModuleGraph, ANewSessionKeepsTheNormalisedSourcesAndArguments) {
  // The entry is written with a backslash and no extension, its key with a backslash, and both
  // must normalise to main.tvn to meet. The text of unused.tvn could not be read as a program,
  // which does no harm because nothing imports it.
  auto built = newSessionFilesWithArguments(".\\main", {{".\\main.tvn", "def f [x]\n  x\n"}, {"unused.tvn", "(("}},
                                            false, {"one", "two"});
  ASSERT_TRUE(built.session) << describeAll(built.diagnostics).front();
  EXPECT_EQ(built.session->entryModule, "main.tvn");
  // The session keeps the whole source map under normalised keys, including modules that were not
  // loaded, with their texts unchanged.
  EXPECT_EQ(built.session->sources,
            (std::map<std::string, std::string>{{"main.tvn", "def f [x]\n  x\n"}, {"unused.tvn", "(("}}));
  EXPECT_EQ(built.session->arguments, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace tavrine::check
