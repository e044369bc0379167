// The project diagnostics pipeline: stage order and early stop, which
// files take part, the test-module and declaration-only entries, the
// compile failure as one diagnostic, sorting, and cancellation.
#include <gtest/gtest.h>

#include <chrono>

#include "language/cache.h"
#include "language/pipeline.h"
#include "language/service.h"
#include "check/session/spelled_diagnostics.h"

namespace tavrine::language {

namespace {

std::vector<std::string> codes(const std::vector<Diagnostic>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.path + " " + d.code + " " + d.message);
  return out;
}

constexpr const char* kCli =
    "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\ndef main [args: Vector[String]] -> cli.Response\n"
    "  cli.response \"\" \"\" 0\n";

// A program without an application, valid in every stage.
constexpr const char* kPlain = "def f [x]\n  + x 1\n";


TEST(ProjectDiagnostics, StagesStopAtTheFirstThatReports) {
  struct Case {
    const char* name;
    Files files;
    bool application;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {"reader and module issues of two files, sorted by path",
       {{"main.tvn", "use \"b\"\nuse \"gone\"\n\nb.f 1\n"}, {"b.tvn", "def f [x]\n  (+ x 1\n"}},
       true,
       {"b.tvn P0004 unclosed delimiter", "main.tvn M0001 module not found: gone.tvn"}},
      {"std entries of the map are ignored",
       {{"main.tvn", "use \"std/cli.tvn\"\n\n" + std::string(kPlain)}, {"std/cli.tvn", "this is (not the module"}},
       false,
       {}},
      {"a file not reachable from the entry contributes nothing",
       {{"main.tvn", kPlain}, {"other.tvn", "(((\n"}},
       false,
       {}},
      {"the checking session stops before the compile step",
       {{"main.tvn", "def f [x]\n  + x 1\n\nf 2\n"}},
       true,
       {"main.tvn S0007 top-level forms must be use, const, intrinsic, record, variant, protocol, implement, def, "
        "async def, test, or app"}},
      {"an unknown name is the checker's, before compiling",
       {{"main.tvn", "def f [x]\n  undefined-name x\n"}},
       false,
       {"main.tvn S0001 unknown name undefined-name"}},
      {"a compile failure becomes one C0001 at its place",
       {{"main.tvn", "def f []\n  syntax (undefined-name)\n"}},
       false,
       {"main.tvn C0001 unknown name syntax"}},
      {"a plain program compiles as a module without the application flag",
       {{"main.tvn", kPlain}},
       false,
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codes(ProjectDiagnostics(c.files, "main.tvn", c.application, {})), c.expected) << c.name;
  }
}

TEST(ProjectDiagnostics, CleanApplication) {
  EXPECT_EQ(codes(ProjectDiagnostics({{"main.tvn", kCli}}, "main.tvn", true, {})), std::vector<std::string>{});
}

TEST(ProjectDiagnostics, DeclarationOnlyEntryCompilesWithAPrivateFinalExpression) {
  Files files = {{"main.tvn", "def f [x]\n  + x 1\n"}};
  Files before = files;
  EXPECT_TRUE(ProjectDiagnostics(files, "main.tvn", false, {}).empty());
  EXPECT_EQ(files, before);
}

TEST(ProjectDiagnostics, TestEntryIsCompiledAsTestsWithoutTheApplicationRequirement) {
  Files files = {{"main_test.tvn", "test \"adds\"\n  = (+ 1 2) 3\n"}};
  EXPECT_TRUE(ProjectDiagnostics(files, "main_test.tvn", true, {}).empty());
}

// A compile error is a point whose offset is the one of its line and
// column in the module's text, so an editor that places by offset and one
// that places by line put it at the same character.
TEST(ProjectDiagnostics, CompileErrorWithoutDiagnosticSitsAtTheOffsetOfItsLineAndColumn) {
  // The checker does not walk a syntax quotation; the compiler refuses it.
  const std::string text = "def f []\n  syntax (undefined-name)\n";
  Files files = {{"main.tvn", text}};
  auto list = ProjectDiagnostics(files, "main.tvn", false, {});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].code, "C0001");
  EXPECT_EQ(list[0].primary.start, list[0].primary.end);
  const Position at = list[0].primary.start;
  ASSERT_EQ(at.line, 2);
  size_t lineStart = text.find('\n') + 1;
  EXPECT_EQ(at.offset, static_cast<int32_t>(lineStart) + at.column - 1);
}

TEST(EditorDiagnostics, NeverCompiles) {
  Files files = {{"main.tvn", "def f []\n  syntax (undefined-name)\n"}};
  EXPECT_TRUE(EditorDiagnostics(files, "main.tvn", false, {}).empty());
}

// The module issues the pipeline keeps between checks follow what the
// other modules export and which modules there are.
TEST(EditorDiagnostics, ModuleIssuesFollowTheOtherModules) {
  const std::string main = "use \"lib\"\n\ndef f [] -> Int\n  lib.g 1\n";
  const std::string lib = "export [g]\n\ndef g [x: Int] -> Int\n  x\n\ndef h [x: Int] -> Int\n  x\n";
  struct Step {
    const char* what;
    Files files;
    std::vector<std::string> expected;
  };
  const std::vector<Step> steps = {
      {"as written", {{"main.tvn", main}, {"lib.tvn", lib}}, {}},
      {"the used name no longer exported",
       {{"main.tvn", main}, {"lib.tvn", "export [h]" + lib.substr(10)}},
       {"main.tvn M0003 lib.tvn does not export g"}},
      {"as written again", {{"main.tvn", main}, {"lib.tvn", lib}}, {}},
      {"the imported module gone", {{"main.tvn", main}}, {"main.tvn M0001 module not found: lib.tvn"}},
      {"as written once more", {{"main.tvn", main}, {"lib.tvn", lib}}, {}},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(codes(EditorDiagnostics(step.files, "main.tvn", false, {})), step.expected) << step.what;
    std::vector<std::string> fresh;
    for (const ModuleIssue& issue : ModuleIssues(step.files, "main.tvn"))
      fresh.push_back("main.tvn " + issue.code + " " + issue.message);
    EXPECT_EQ(fresh, step.expected) << step.what;
  }
  const uint64_t misses = moduleIssueMisses();
  EXPECT_TRUE(EditorDiagnostics(steps[1].files, "main.tvn", false, {}).size() == 1);
  EXPECT_EQ(moduleIssueMisses(), misses) << "a project seen before finds its issues kept";
}

using check::spelling::spelled;

// The project with one text replaced (the first `from` in `path`).
Files edited(Files files, const std::string& path, std::string_view from, std::string_view to) {
  std::string& text = files[path];
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return files;
}

// One edit of the project, and whether it checks clean.
struct EditStep {
  const char* what;
  Files files;
  bool clean;
};

// Answers the steps in order from one workspace, and each from a check of
// texts never seen before (each file marked by a comment at its end, which
// moves no position): both must give the same diagnostics.
// With `stopped`, each step is first checked under a deadline that stops
// the check somewhere along the way (a later one at each step): a stopped
// check gives no list, and what it leaves behind changes no later verdict.
void expectEditsFindWhatAColdCheckFinds(const std::vector<EditStep>& steps, bool stopped = false) {
  auto workspace = NewWorkspace();
  int round = 0;
  for (const EditStep& step : steps) {
    Files cold;
    for (const auto& [path, text] : step.files)
      cold.emplace(path, text + "\n# never seen before " + std::to_string(round) + "\n");
    ++round;
    const std::string fresh = spelled(EditorDiagnostics(cold, "main.tvn", false, {}));
    if (stopped) {
      const auto deadline = Cancellation::withDeadline(Cancellation::Clock::now() + std::chrono::microseconds(round * 97));
      auto cut = workspace->AnalyzeDiagnostics(step.files, "main.tvn", "main.tvn", false, {}, &deadline);
      if (cut) EXPECT_EQ(spelled(cut->Diagnostics), fresh) << step.what;  // it ended in time
      auto direct = EditorDiagnosticsContext(deadline, step.files, "main.tvn", false, {});
      if (direct) EXPECT_EQ(spelled(*direct), fresh) << step.what;
      else EXPECT_EQ(direct.error().message, "context deadline exceeded");
    }
    EXPECT_EQ(spelled(workspace->AnalyzeDiagnostics(step.files, "main.tvn", "main.tvn", false, {})->Diagnostics), fresh)
        << step.what;
    EXPECT_EQ(spelled(EditorDiagnostics(step.files, "main.tvn", false, {})), fresh) << step.what;
    EXPECT_EQ(fresh.empty(), step.clean) << step.what << ": " << fresh;
  }
}

// An editor's edits, one after another, each answered from what the
// process kept of the checks before (the parses, digests, module issues and
// body outcomes keyed by them): the same diagnostics as a check of texts
// never seen before (each file marked by a comment at its end, which moves
// no position).
TEST(EditorDiagnostics, EditsFindWhatAColdCheckFinds) {
  const std::string shapes =
      "record Point\n  x: Int\n  y: Int\n\ndef make [x: Int y: Int] -> Point\n  Point\n    :x x\n    :y y\n\n"
      "def sum [p: Point] -> Int\n  + p.x p.y\n";
  const std::string util =
      "use \"shapes\"\n\ndef twice [a: Int] -> Int\n  * (shapes.sum (shapes.make a a)) 2\n\ndef loose [x]\n  + x 1\n";
  const std::string main = "use \"util\"\n\ndef main [n: Int] -> Int\n  + (util.twice n) (util.loose n)\n";
  const Files base = {{"shapes.tvn", shapes}, {"util.tvn", util}, {"main.tvn", main}};
  Files added = base;
  added["extra.tvn"] = "def more [v: Int] -> Int\n  * v 3\n";
  added = edited(added, "util.tvn", "use \"shapes\"\n", "use \"shapes\"\nuse \"extra\"\n");
  added = edited(added, "util.tvn", "+ x 1", "extra.more 1");
  Files removed = added;
  removed.erase("extra.tvn");
  // A package import resolves to the package's main module until a file of
  // the package's own name is there; the importer's text stays the same.
  Files package = edited(base, "main.tvn", "use \"util\"\n", "use \"util\"\nuse \"pkg/lib\"\n");
  package = edited(package, "main.tvn", "(util.loose n)", "(lib.g n)");
  package["pkg/lib/main.tvn"] = "def g [v: Int] -> Int\n  v\n";
  Files packageFile = package;
  packageFile["pkg/lib.tvn"] = "def g [v: Int] -> Int\n  str v\n";
  const std::vector<EditStep> steps = {
      {"as written", base, true},
      {"a body edit", edited(base, "shapes.tvn", "+ p.x p.y", "+ p.y (+ p.x 0)"), true},
      {"a body broken", edited(base, "shapes.tvn", "+ p.x p.y", "str p.x"), false},
      {"a body edit that changes an inferred result", edited(base, "util.tvn", "+ x 1", "str x"), false},
      {"a signature another module calls", edited(base, "shapes.tvn", "[p: Point] -> Int", "[p: Point] -> String"),
       false},
      {"a declaration renamed", edited(base, "shapes.tvn", "def make", "def build"), false},
      {"a line above every declaration", edited(base, "shapes.tvn", "record Point", "\nrecord Point"), true},
      {"an import removed", edited(base, "main.tvn", "use \"util\"\n", ""), false},
      {"an import of no module", edited(base, "main.tvn", "use \"util\"\n", "use \"util\"\nuse \"nowhere\"\n"), false},
      {"a file added and imported", added, true},
      {"the added file edited", edited(added, "extra.tvn", "* v 3", "str v"), false},
      {"the added file removed", removed, false},
      {"a package's main module", package, true},
      {"a file of the package's name beside it", packageFile, false},
      {"the package's main module again", package, true},
      {"a name not exported", edited(base, "shapes.tvn", "record Point", "export [make]\n\nrecord Point"), false},
      {"a reader error", edited(base, "util.tvn", "  + x 1\n", "  + x 1)\n"), false},
      {"as written again", base, true},
  };
  expectEditsFindWhatAColdCheckFinds(steps);
}

// The same with macros: the standard `cond` inside bodies, a module's own
// rule macro imported at the syntax phase, and edits inside the uses, of
// the definition itself and of what an imported module exports. Each
// module's expansion and each body's outcome kept from the checks before
// answer as a check of texts never seen before.
std::vector<EditStep> editsWithMacros();

TEST(EditorDiagnostics, EditsWithMacrosFindWhatAColdCheckFinds) { expectEditsFindWhatAColdCheckFinds(editsWithMacros()); }

TEST(EditorDiagnostics, EditsWithMacrosCheckedAfterChecksStoppedAnywhere) {
  expectEditsFindWhatAColdCheckFinds(editsWithMacros(), true);
}

std::vector<EditStep> editsWithMacros() {
  const std::string macros =
      "syntax\n  export [twice]\n\n  macro twice\n    rules\n      rule [x]\n        syntax\n"
      "          + (unsyntax x) (unsyntax x)\n";
  const std::string shapes =
      "use syntax \"std/control\"\n  cond\n\nrecord Point\n  x: Int\n  y: Int\n\n"
      "variant Shape\n  Dot at: Point\n  Box width: Int\n\n"
      "def make [x: Int y: Int] -> Point\n  Point\n    :x x\n    :y y\n\n"
      "def area [s: Shape] -> Int\n  match s\n    Dot at\n      + at.x at.y\n    Box width\n      * width width\n\n"
      "def size [p: Point] -> Int\n  let r (area (Box p.x))\n  cond\n    case (> r 100)\n      - r 1\n"
      "    case (< r 0)\n      + r 1\n    otherwise\n      r\n";
  const std::string util =
      "use syntax \"macros\"\n  twice\nuse \"shapes\"\n\n"
      "def grow [a: Int] -> Int\n  (twice (shapes.size (shapes.make a a)))\n\n"
      "def plain [a: Int] -> Int\n  + a 1\n";
  const std::string main = "use \"util\"\n\ndef main [n: Int] -> Int\n  + (util.grow n) (util.plain n)\n";
  const Files base = {{"macros.tvn", macros}, {"shapes.tvn", shapes}, {"util.tvn", util}, {"main.tvn", main}};
  const std::vector<EditStep> steps = {
      {"as written", base, true},
      {"a condition inside a cond", edited(base, "shapes.tvn", "case (> r 100)", "case (> r 200)"), true},
      {"a result inside a cond broken", edited(base, "shapes.tvn", "      - r 1\n", "      str r\n"), false},
      {"a cond without its otherwise", edited(base, "shapes.tvn", "    otherwise\n      r\n", ""), false},
      {"a clause that is no clause", edited(base, "shapes.tvn", "    otherwise\n", "    other\n"), false},
      {"the argument of a use of the module's macro", edited(base, "util.tvn", "(shapes.make a a)", "(shapes.make a 2)"),
       true},
      {"the use of the macro given a text", edited(base, "util.tvn", "(twice (shapes.size", "(twice (str (shapes.size"),
       false},
      {"the macro's template edited", edited(base, "macros.tvn", "+ (unsyntax x) (unsyntax x)", "str (unsyntax x)"),
       false},
      {"the macro's template edited alike", edited(base, "macros.tvn", "+ (unsyntax x) (unsyntax x)",
                                                     "* (unsyntax x) 2"),
       true},
      {"the macro no longer exported", edited(base, "macros.tvn", "export [twice]", "export []"), false},
      {"an imported module's export narrowed", edited(base, "shapes.tvn", "use syntax", "export [make area]\n\nuse syntax"),
       false},
      {"a signature the macro's user calls", edited(base, "shapes.tvn", "[p: Point] -> Int", "[p: Point] -> String"),
       false},
      {"a body without the macro, beside them", edited(base, "util.tvn", "+ a 1", "str a"), false},
      {"the standard macro no longer selected", edited(base, "shapes.tvn", "use syntax \"std/control\"\n  cond\n", ""),
       false},
      {"as written again", base, true},
      {"the condition edited again", edited(base, "shapes.tvn", "case (> r 100)", "case (> r 200)"), true},
  };
  return steps;
}

TEST(ProjectDiagnosticsContext, CancelledContextGivesItsErrorAndNoList) {
  Files files = {{"main.tvn", kCli}};
  Cancellation cancelled;
  cancelled.cancel();
  auto r = ProjectDiagnosticsContext(cancelled, files, "main.tvn", true, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "context canceled");
  auto expired = Cancellation::withDeadline(Cancellation::Clock::now() - std::chrono::seconds(1));
  auto late = ProjectDiagnosticsContext(expired, files, "main.tvn", true, {});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "context deadline exceeded");
  auto live = ProjectDiagnosticsContext(Cancellation(), {{"main.tvn", kPlain}}, "main.tvn", false, {});
  ASSERT_TRUE(live);
  EXPECT_TRUE(live->empty());
}

Diagnostic diag(std::string path, int32_t offset, std::string code, std::string message) {
  Diagnostic d;
  d.path = std::move(path);
  d.code = std::move(code);
  d.message = std::move(message);
  d.primary.start.offset = offset;
  return d;
}

TEST(SortDiagnostics, SortsAndDropsOnlyAdjacentEquals) {
  std::vector<Diagnostic> list = {
      diag("b.tvn", 1, "S0001", "x"), diag("a.tvn", 5, "S0002", "y"), diag("a.tvn", 5, "S0001", "one"),
      diag("a.tvn", 5, "S0001", "two"), diag("a.tvn", 5, "S0001", "one"), diag("a.tvn", 5, "S0002", "y"),
  };
  sortDiagnostics(list);
  std::vector<std::string> shown;
  for (const auto& d : list) shown.push_back(d.path + ":" + std::to_string(d.primary.start.offset) + " " + d.code + " " + d.message);
  // The second "one" stays: "two" sits between them after the stable sort.
  EXPECT_EQ(shown, (std::vector<std::string>{"a.tvn:5 S0001 one", "a.tvn:5 S0001 two", "a.tvn:5 S0001 one",
                                             "a.tvn:5 S0002 y", "b.tvn:1 S0001 x"}));
}

TEST(CompileDiagnostic, EveryFailureIsOneDiagnostic) {
  compiler::Error placed;
  placed.Path = "lib.tvn";
  placed.Line = 3;
  placed.Column = 7;
  placed.Message = "unknown name x";
  Diagnostic d = compileDiagnostic("main.tvn", compiler::Failure(placed));
  EXPECT_EQ(d.code, "C0001");
  EXPECT_EQ(d.path, "lib.tvn");
  EXPECT_EQ(d.message, "unknown name x");
  EXPECT_EQ(d.primary.start, (Position{0, 3, 7}));
  EXPECT_EQ(d.primary.end, d.primary.start);
  // A failure that is no compile error still fails the program, at the entry.
  Diagnostic plain = compileDiagnostic("main.tvn", compiler::Failure::plain("prepare module: too many constants"));
  EXPECT_EQ(plain.code, "C0001");
  EXPECT_EQ(plain.path, "main.tvn");
  EXPECT_EQ(plain.message, "prepare module: too many constants");
  EXPECT_EQ(plain.primary.start, (Position{0, 1, 1}));
  // A compile error with a diagnostic of its own is reported as it is.
  auto detail = std::make_shared<phase0::Diagnostic>();
  detail->code = "S0001";
  detail->message = "own";
  placed.Detail = detail;
  EXPECT_EQ(compileDiagnostic("main.tvn", compiler::Failure(placed)).code, "S0001");
}

TEST(ReachableLanguageFiles, FollowsImportsOnlyAndSurvivesALongChain) {
  Files files;
  const int n = 20000;
  for (int i = 0; i < n; ++i) files["m" + std::to_string(i) + ".tvn"] = "use \"m" + std::to_string(i + 1) + "\"\n";
  files["island.tvn"] = "def x []\n  1\n";
  Files reached = reachableLanguageFiles(files, "m0.tvn");
  EXPECT_EQ(reached.size(), static_cast<size_t>(n));
  EXPECT_FALSE(reached.contains("island.tvn"));
  EXPECT_TRUE(reachableLanguageFiles(files, "absent.tvn").empty());
}

}  // namespace
}  // namespace tavrine::language
