// Checks that remember body outcomes between them find what a fresh check
// finds, edit after edit, and walk again only the modules an edit reaches.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "check/session/check_files.h"
#include "check/session/check_memory.h"
#include "phase0/syntax/reader.h"
#include "check/session/spelled_diagnostics.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using Files = std::map<std::string, std::string>;

using spelling::spelled;

const char* const kShapes =
    "record Point\n"
    "  x: Int\n"
    "  y: Int\n"
    "\n"
    "def make [x: Int y: Int] -> Point\n"
    "  Point\n"
    "    :x x\n"
    "    :y y\n"
    "\n"
    "def sum [p: Point] -> Int\n"
    "  + p.x p.y\n";

const char* const kUtil =
    "use \"shapes\"\n"
    "\n"
    "def twice [a: Int] -> Int\n"
    "  * (shapes.sum (shapes.make a a)) 2\n"
    "\n"
    "def loose [x]\n"
    "  + x 1\n"
    "\n"
    "def both [n: Int] -> Int\n"
    "  + (twice n) (loose n)\n";

const char* const kMain =
    "use \"util\"\n"
    "\n"
    "def main [n: Int] -> Int\n"
    "  util.both n\n";

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(CheckMemory, EditsFindWhatAFreshCheckFinds) {
  const Files base = {{"shapes.tvn", kShapes}, {"util.tvn", kUtil}, {"main.tvn", kMain}};
  struct Step {
    std::string what;
    std::string module;
    std::string from;
    std::string to;
    bool clean;
  };
  // Each step edits the base project.
  const std::vector<Step> steps = {
      {"the project as written", "", "", "", true},
      {"a body edit in the first module", "shapes.tvn", "+ p.x p.y", "+ p.y (+ p.x 0)", true},
      {"a body the module itself breaks", "shapes.tvn", "+ p.x p.y", "str p.x", false},
      {"a name another module uses, renamed", "shapes.tvn", "def make", "def build", false},
      {"an importer's body broken", "util.tvn", "* (shapes.sum (shapes.make a a)) 2", "shapes.sum a", false},
      {"an inferred result that changes", "util.tvn", "+ x 1", "str x", false},
      {"a line added above every declaration", "shapes.tvn", "record Point", "\nrecord Point", true},
      {"a body the next function calls, edited", "util.tvn", "* (shapes.sum (shapes.make a a)) 2",
       "* (shapes.sum (shapes.make a a)) 3", true},
      {"a line inserted in a body above the others", "util.tvn", "* (shapes.sum (shapes.make a a)) 2",
       "let k 2\n  * (shapes.sum (shapes.make a a)) k", true},
      {"a body below the others, broken", "util.tvn", "+ (twice n) (loose n)", "+ (twice n) (str n)", false},
      {"a line inserted above a broken body", "util.tvn", "* (shapes.sum (shapes.make a a)) 2",
       "let k 2\n  * (shapes.sum (shapes.make a a)) (str k)", false},
      {"the project as written again", "", "", "", true},
      {"the entry broken", "main.tvn", "util.both n", "util.both n n", false},
  };
  CheckMemory memory(size_t{1} << 20);
  CheckOptions options;
  options.memory = &memory;
  options.parse = [](std::string_view text) { return std::make_shared<const ParseResult>(Parse(text)); };
  // The same with the caller's parses and digests handed in, as a language
  // server hands them (under its own spelling of a path, "./util.tvn" too),
  // in a memory of its own.
  CheckMemory givenMemory(size_t{1} << 20);
  CheckOptions given;
  given.memory = &givenMemory;
  for (const Step& step : steps) {
    Files files = base;
    if (!step.module.empty()) files[step.module] = replaced(files[step.module], step.from, step.to);
    Files spelledAgain = files;
    spelledAgain.emplace("./util.tvn", spelledAgain.at("util.tvn"));
    spelledAgain.erase("util.tvn");
    std::map<std::string, ReadText> read;
    for (const auto& [path, text] : spelledAgain)
      read.emplace(path, ReadText{std::make_shared<const ParseResult>(Parse(text)), sha256::digest(text)});
    given.read = &read;
    for (bool requireApp : {false, true}) {
      const std::string fresh = spelled(CheckFiles("main.tvn", files, requireApp, {}));
      const std::string remembered = spelled(CheckFiles("main.tvn", files, requireApp, {}, options));
      EXPECT_EQ(remembered, fresh) << step.what;
      EXPECT_EQ(spelled(CheckFiles("main.tvn", spelledAgain, requireApp, {}, given)), fresh) << step.what;
      if (!requireApp) EXPECT_EQ(fresh.empty(), step.clean) << step.what << ": " << fresh;
    }
  }
}

TEST(CheckMemory, WalksAgainOnlyWhatAnEditReaches) {
  Files files = {{"shapes.tvn", kShapes}, {"util.tvn", kUtil}, {"main.tvn", kMain}, {"other.tvn", "def f [] -> Int\n  1\n"}};
  files["main.tvn"] = "use \"other\"\n" + files["main.tvn"];
  CheckMemory memory(size_t{1} << 20);
  CheckOptions options;
  options.memory = &memory;
  struct Step {
    std::string what;
    std::string module;
    std::string from;
    std::string to;
    std::vector<std::string> arguments;
    uint64_t walked;
  };
  // Each step edits the project as the step before left it.
  const std::vector<Step> steps = {
      {"the first check", "", "", "", {}, 4},
      {"the same project", "", "", "", {}, 0},
      // Its importers read only its declarations, which are unchanged.
      {"the body of a function whose types are all written", "shapes.tvn", "+ p.x p.y", "+ p.y p.x", {}, 1},
      {"the same body, longer", "shapes.tvn", "+ p.y p.x", "+ (+ p.y 0) p.x", {}, 1},
      // What is inferred of it may change with its body.
      {"the body of a function with inferred types", "util.tvn", "+ x 1", "+ x 2", {}, 2},
      {"other arguments", "", "", "", {"x"}, 4},
      // No declaration of util names shapes: main's bodies, which see
      // util's declarations alone, are taken over.
      {"a declaration another module uses", "shapes.tvn", "def make", "def build", {"x"}, 2},
      {"the declaration back", "shapes.tvn", "def build", "def make", {"x"}, 0},
      // The call's argument knows more than the parameter, so the check of
      // main walks the body of util.loose.
      {"a call that walks another module's body", "main.tvn", "util.both n", "util.loose (util.twice n)", {}, 1},
      {"a body edit of a settled function below it", "shapes.tvn", "+ (+ p.y 0) p.x", "+ p.x p.y", {}, 1},
      {"the body it walks, broken", "util.tvn", "+ x 2", "str x", {}, 2},
      {"a call that reads only another module's declarations", "main.tvn",
       "def main [n: Int] -> Int\n  util.loose (util.twice n)", "def main [n: Int]\n  util.loose n", {}, 1},
      {"a settled function added", "util.tvn", "def loose", "def helper [v: Any] -> Int\n  1\n\ndef loose", {}, 2},
      // Inferring the result of loose walks the body of helper, whose
      // argument knows more than its parameter: what main sees of loose
      // depends on that body.
      {"an inferred function calling it", "util.tvn", "def loose [x]\n  str x", "def loose [x: Int]\n  + x (helper 1)",
       {}, 2},
      {"the body that inference read", "util.tvn", "  1\n", "  2\n", {}, 2},
  };
  for (const Step& step : steps) {
    if (!step.module.empty()) files[step.module] = replaced(files[step.module], step.from, step.to);
    const uint64_t before = memory.walks();
    const std::string fresh = spelled(CheckFiles("main.tvn", files, false, step.arguments));
    EXPECT_EQ(spelled(CheckFiles("main.tvn", files, false, step.arguments, options)), fresh) << step.what;
    EXPECT_EQ(memory.walks() - before, step.walked) << step.what;
    if (step.what.ends_with("broken")) EXPECT_NE(fresh, "") << step.what;
  }
}

// Within a module whose text an edit changed, only the bodies whose own
// text changed are walked again, with the bodies whose outcome says
// something (a diagnostic) or read another body; each step edits the
// project as the step before left it, and every check finds what a cold
// check finds.
TEST(CheckMemory, WalksAgainOnlyTheEditedBody) {
  Files files = {
      {"shapes.tvn", kShapes},
      {"calc.tvn",
       "use \"shapes\"\n\n"
       "def base [a: Int] -> Int\n  + a 1\n\n"
       "def next [a: Int] -> Int\n  * (base a) 2\n\n"
       "def chain [a: Int] -> Int\n  + (next a) (base a)\n\n"
       "def guess [x]\n  + x (base 1)\n\n"
       "def useGuess [n: Int] -> Int\n  guess n\n\n"
       "def bad [a: Int] -> Int\n  str a\n\n"
       "def peek [v: Any] -> Int\n  1\n\n"
       "def usePeek [n: Int] -> Int\n  + (peek n) 1\n\n"
       "def point [a: Int] -> shapes.Point\n  shapes.make a (chain a)\n"},
      {"main.tvn", "use \"calc\"\n\ndef main [n: Int] -> Int\n  calc.chain n\n"},
  };
  struct Step {
    std::string what;
    std::string module;
    std::string from;
    std::string to;
    uint64_t walked;  // function bodies
  };
  // bad holds a diagnostic, and the checks of usePeek and useGuess walk the
  // bodies of peek and guess (the argument knows more than the parameter):
  // they are walked at every check of the module. A body's outcome says
  // nothing of where anything stands, so the edits that move the others
  // walk only the edited body; what importers see of the module is its
  // text with the settled bodies cut, so they walk only when that changes.
  const std::vector<Step> steps = {
      {"the first check", "", "", "", 12},
      {"the same project", "", "", "", 0},
      {"the body of a function the others call", "calc.tvn", "+ a 1", "+ a 2", 4},
      {"a line inserted in it above the others", "calc.tvn", "+ a 2", "let z 2\n  + a z", 4},
      {"the body of a function that calls it", "calc.tvn", "+ (next a) (base a)", "+ (base a) (next a)", 4},
      {"the body the diagnostic is in, mended", "calc.tvn", "str a", "+ a 0", 3},
      {"the mended body, edited", "calc.tvn", "+ a 0", "+ a 1", 3},
      {"a body the others call, broken", "calc.tvn", "let z 2\n  + a z", "let z 2\n  str z", 3},
      {"the broken body, mended", "calc.tvn", "let z 2\n  str z", "let z 4\n  + a z", 3},
      {"the body another body walks", "calc.tvn", "  1\n\ndef usePeek", "  2\n\ndef usePeek", 3},
      {"the body another body walks, broken", "calc.tvn", "  2\n\ndef usePeek", "  str v\n\ndef usePeek", 3},
      {"the walked body, mended", "calc.tvn", "  str v\n\ndef usePeek", "  3\n\ndef usePeek", 3},
      // What is inferred of it may change with its body.
      {"the body of a function with inferred types", "calc.tvn", "+ x (base 1)", "+ x (base 2)", 10},
      {"a declaration the others use", "calc.tvn", "def base [a: Int] -> Int", "def base [a: Int b: Int] -> Int", 10},
      {"the declaration back", "calc.tvn", "def base [a: Int b: Int] -> Int", "def base [a: Int] -> Int", 0},
      {"a line added above every declaration", "calc.tvn", "use \"shapes\"\n", "use \"shapes\"\n\n", 10},
      {"an imported declaration the bodies use", "shapes.tvn", "def make [x: Int y: Int]", "def make [x: Int y: String]", 12},
      {"the imported declaration back", "shapes.tvn", "def make [x: Int y: String]", "def make [x: Int y: Int]", 0},
      {"an imported body", "shapes.tvn", "+ p.x p.y", "+ p.y p.x", 1},
      {"the edited body again", "calc.tvn", "let z 4\n  + a z", "let z 3\n  + a z", 3},
  };
  CheckMemory memory(size_t{1} << 22);
  CheckOptions options;
  options.memory = &memory;
  for (const Step& step : steps) {
    if (!step.module.empty()) files[step.module] = replaced(files[step.module], step.from, step.to);
    const uint64_t before = memory.bodyWalks();
    const std::string cold = spelled(CheckFiles("main.tvn", files, false, {}));
    EXPECT_EQ(spelled(CheckFiles("main.tvn", files, false, {}, options)), cold) << step.what;
    EXPECT_EQ(memory.bodyWalks() - before, step.walked) << step.what;
    if (step.what.ends_with("broken")) EXPECT_NE(cold.find("calc.tvn"), std::string::npos) << step.what << cold;
  }
}

// The same with a standard macro inside the bodies: an edit expands again
// only the edited module (a module importing it expands alike, as it
// declares no macro), and the module edited before it once more; it walks
// again only the edited body, as what a macro made of the bodies leaves
// what importers see of the module as written.
TEST(CheckMemory, WalksAgainOnlyTheEditedBodyWithMacros) {
  Files files = {
      {"shapes.tvn", kShapes},
      {"calc.tvn",
       "use syntax \"std/control\"\n  cond\nuse \"shapes\"\n\n"
       "def base [a: Int] -> Int\n  cond\n    case (> a 10)\n      - a 1\n    otherwise\n      + a 1\n\n"
       "def next [a: Int] -> Int\n  * (base a) 2\n\n"
       "def point [a: Int] -> shapes.Point\n  shapes.make a (next a)\n"},
      {"main.tvn",
       "use syntax \"std/control\"\n  cond\nuse \"calc\"\n\n"
       "def main [n: Int] -> Int\n  cond\n    case (> n 0)\n      calc.next n\n    otherwise\n      0\n"},
  };
  struct Step {
    std::string what;
    std::string module;
    std::string from;
    std::string to;
    uint64_t walked;    // function bodies
    uint64_t expanded;  // modules
  };
  const std::vector<Step> steps = {
      {"the first check", "", "", "", 6, 4},
      {"the same project", "", "", "", 0, 0},
      {"a condition inside a cond", "calc.tvn", "case (> a 10)", "case (> a 20)", 1, 1},
      {"a result inside a cond", "calc.tvn", "      - a 1\n", "      - a 2\n", 1, 1},
      {"a body without a macro beside it", "calc.tvn", "* (base a) 2", "* (base a) 3", 1, 1},
      // A module edited at the step before is expanded once more when the
      // edits move on, and kept from then on.
      {"an imported module's body", "shapes.tvn", "+ p.x p.y", "+ p.y p.x", 1, 2},
      {"a result inside a cond broken", "calc.tvn", "      - a 2\n", "      str a\n", 1, 2},
      // The body's text as two steps before: its outcome is kept, but no
      // expansion of a module being edited is.
      {"the broken result mended", "calc.tvn", "      str a\n", "      - a 2\n", 0, 1},
      {"a declaration the others use", "calc.tvn", "def base [a: Int] -> Int", "def base [a: Int b: Int] -> Int", 4, 1},
      {"the declaration back", "calc.tvn", "def base [a: Int b: Int] -> Int", "def base [a: Int] -> Int", 0, 1},
      {"the cond of main", "main.tvn", "case (> n 0)", "case (> n 1)", 1, 2},
  };
  CheckMemory memory(size_t{1} << 22);
  CheckOptions options;
  options.memory = &memory;
  for (const Step& step : steps) {
    if (!step.module.empty()) files[step.module] = replaced(files[step.module], step.from, step.to);
    const uint64_t before = memory.bodyWalks();
    const uint64_t expansions = memory.expansionWalks();
    const std::string cold = spelled(CheckFiles("main.tvn", files, false, {}));
    EXPECT_EQ(spelled(CheckFiles("main.tvn", files, false, {}, options)), cold) << step.what;
    EXPECT_EQ(memory.bodyWalks() - before, step.walked) << step.what;
    EXPECT_EQ(memory.expansionWalks() - expansions, step.expanded) << step.what;
    if (step.what.ends_with("broken")) EXPECT_NE(cold.find("calc.tvn"), std::string::npos) << step.what << cold;
  }
}

// The view is checked against the model its init returns, whose type comes
// from another module.
TEST(CheckMemory, TheViewFollowsTheModelItsInitReturns) {
  Files files = {
      {"main.tvn",
       "use \"state\"\n\napp g\n  gui\n    init boot\n    view show\n\n"
       "def boot [] -> state.State\n  state.State\n    :count 0\n\ndef show [m]\n  p (str m.count)\n"},
      {"state.tvn", "record State\n  count: Int\n"},
  };
  CheckMemory memory(size_t{1} << 20);
  CheckOptions options;
  options.memory = &memory;
  const std::string first = spelled(CheckFiles("main.tvn", files, true, {}));
  EXPECT_EQ(first, "");
  EXPECT_EQ(spelled(CheckFiles("main.tvn", files, true, {}, options)), first);
  files["state.tvn"] = replaced(files["state.tvn"], "count: Int", "count: String");
  const std::string changed = spelled(CheckFiles("main.tvn", files, true, {}));
  EXPECT_NE(changed, first);
  EXPECT_EQ(spelled(CheckFiles("main.tvn", files, true, {}, options)), changed);
}

// Registrations and the validation of declared types are taken over for
// the modules an edit leaves as they were; each step of the table edits the
// project as the step before left it, and every check with the memory (and
// a shared parse, as the language server has) finds what a cold check finds.
TEST(CheckMemory, TakenOverRegistrationsFindWhatAColdCheckFinds) {
  Files files = {
      {"shapes.tvn",
       "record Point\n  x: Int\n  y: Int\n\nrecord Box<T>\n  item: T\n\nvariant Shape\n  Dot at: Point\n  Empty\n\n"
       "protocol Named\n  named [x] -> String\n\n"
       "def make [x: Int y: Int] -> Point\n  Point\n    :x x\n    :y y\n\ndef sum [p: Point] -> Int\n  + p.x p.y\n"},
      {"util.tvn",
       "use \"shapes\"\n\ndef twice [a: Int] -> Int\n  * (shapes.sum (shapes.make a a)) 2\n\n"
       "def boxed [b: shapes.Box<Int>] -> Int\n  b.item\n\ndef shape [s: shapes.Shape] -> Int\n  1\n\n"
       "def loose [x]\n  + x 1\n\ndef peek [m: g.Model] -> Int\n  1\n"},
      {"main.tvn",
       "use \"util\"\n\napp g\n  gui\n    init boot\n    view show\n\n"
       "def boot [] -> Int\n  util.twice 1\n\ndef show [m]\n  p (str m)\n"},
  };
  struct Step {
    std::string what;
    std::string module;
    std::string from;
    std::string to;
    bool takesOver = true;  // some module's registration, at the step's second check
  };
  const std::vector<Step> steps = {
      {"the project as written", "", "", ""},
      {"the same project", "", "", ""},
      {"a body edit", "shapes.tvn", "+ p.x p.y", "+ p.y p.x"},
      {"a signature edit", "shapes.tvn", "def sum [p: Point] -> Int", "def sum [p: Point q: Int] -> Int"},
      {"the signature back", "shapes.tvn", "def sum [p: Point q: Int] -> Int", "def sum [p: Point] -> Int"},
      {"an imported record's field to an unknown type", "shapes.tvn", "y: Int", "y: Strng"},
      {"the field to another known type", "shapes.tvn", "y: Strng", "y: String"},
      {"the field back", "shapes.tvn", "y: String", "y: Int"},
      {"an imported record loses its type parameter", "shapes.tvn", "record Box<T>\n  item: T", "record Box\n  item: Int"},
      {"the type parameter back", "shapes.tvn", "record Box\n  item: Int", "record Box<T>\n  item: T"},
      {"an imported variant renamed", "shapes.tvn", "variant Shape", "variant Form"},
      {"the variant back", "shapes.tvn", "variant Form", "variant Shape"},
      {"a function added", "util.tvn", "def loose", "def extra [p: shapes.Point] -> Int\n  p.x\n\ndef loose"},
      {"the function renamed", "util.tvn", "def extra", "def more"},
      {"the function removed", "util.tvn", "def more [p: shapes.Point] -> Int\n  p.x\n\n", ""},
      {"a duplicate introduced", "util.tvn", "def loose", "def twice [b: Int] -> Int\n  b\n\ndef loose"},
      {"the duplicate removed", "util.tvn", "def twice [b: Int] -> Int\n  b\n\n", ""},
      {"a duplicate record field", "shapes.tvn", "  y: Int\n", "  y: Int\n  x: Int\n"},
      {"the field removed", "shapes.tvn", "  y: Int\n  x: Int\n", "  y: Int\n"},
      {"an export list that leaves a used type out", "shapes.tvn", "record Point", "export [make sum Point Shape]\n\nrecord Point"},
      {"the export list with it", "shapes.tvn", "export [make sum Point Shape]", "export [make sum Point Shape Box Named]"},
      {"the application renamed", "main.tvn", "app g", "app h"},
      {"the application's name back", "main.tvn", "app h", "app g"},
      {"an import added", "main.tvn", "use \"util\"\n", "use \"util\"\nuse \"shapes\"\n"},
      {"a body using it", "main.tvn", "util.twice 1", "shapes.sum (shapes.make 1 2)"},
      {"a test block", "shapes.tvn", "def sum", "test \"sums\"\n  = (sum (make 1 2)) 3\n\ndef sum"},
      {"the test renamed", "shapes.tvn", "test \"sums\"", "test \"adds\""},
      {"a duplicate test", "shapes.tvn", "def sum", "test \"adds\"\n  true\n\ndef sum"},
      {"the duplicate test removed", "shapes.tvn", "test \"adds\"\n  true\n\n", ""},
      {"a protocol method renamed", "shapes.tvn", "named [x] -> String", "title [x] -> String"},
      {"an implementation of it", "util.tvn", "def loose", "implement shapes.Named Int\n  title [n]\n    \"n\"\n\ndef loose"},
      {"an implementation's type wrong", "util.tvn", "title [n]\n    \"n\"", "title [n] -> Int\n    1"},
      {"the implementation's type back", "util.tvn", "title [n] -> Int\n    1", "title [n]\n    \"n\""},
      // With a macro of the project's own in the run, every module's forms
      // are the expansion's: what is taken over then follows which
      // expansions are kept, and is not asked for.
      {"a macro module used", "main.tvn", "use \"util\"\n", "use \"util\"\nuse syntax \"mac\"\n  twice\n", false},
      {"the macro used in a body", "main.tvn", "shapes.sum (shapes.make 1 2)", "twice (shapes.sum (shapes.make 1 2))", false},
      {"the macro's module edited", "mac.tvn", "+ x x", "* x 2", false},
      {"a macro that breaks the body", "mac.tvn", "* x 2", "str x", false},
      {"the macro no longer used", "main.tvn", "use syntax \"mac\"\n  twice\n", ""},
  };
  files["mac.tvn"] = "export [twice]\nsyntax\n  export [twice]\nmacro twice [x]\n  syntax\n    + x x\n";
  CheckMemory memory(size_t{1} << 22);
  CheckOptions options;
  options.memory = &memory;
  // One parse per text, as the language server shares it between checks.
  std::map<std::string, std::shared_ptr<const ParseResult>, std::less<>> parses;
  options.parse = [&parses](std::string_view text) {
    auto it = parses.find(text);
    if (it == parses.end()) it = parses.emplace(std::string(text), std::make_shared<const ParseResult>(Parse(text))).first;
    return it->second;
  };
  for (const Step& step : steps) {
    if (!step.module.empty()) files[step.module] = replaced(files[step.module], step.from, step.to);
    for (bool requireApp : {false, true}) {
      const uint64_t before = memory.registrations().takenOver();
      const std::string cold = spelled(CheckFiles("main.tvn", files, requireApp, {}));
      EXPECT_EQ(spelled(CheckFiles("main.tvn", files, requireApp, {}, options)), cold) << step.what;
      // The second check of a step meets nothing new.
      if (!requireApp || !step.takesOver) continue;
      EXPECT_GT(memory.registrations().takenOver(), before) << step.what;
    }
  }
  // Parsed again, the same texts are other forms: nothing is taken over
  // from the registrations of the old ones, and nothing changes.
  parses.clear();
  const uint64_t before = memory.registrations().takenOver();
  EXPECT_EQ(spelled(CheckFiles("main.tvn", files, true, {}, options)), spelled(CheckFiles("main.tvn", files, true, {})));
  EXPECT_EQ(memory.registrations().takenOver(), before);
  EXPECT_LE(memory.registrations().bytes(), size_t{1} << 22);
}

// A module with macros edited over and over, in ways drawn from a seeded
// generator: one function's text changed (mended, broken, its cond's clauses
// taken apart, a macro's use given another argument), lines put between the
// forms so that everything below moves, two functions swapped. Each check
// that takes over what unchanged forms expanded to finds, message and place,
// what a check without any memory finds; an edit of one function walks that
// function's form alone.
TEST(CheckMemory, EditsOfAModuleWithMacrosFindWhatAFreshCheckFinds) {
  // The macros the functions see: `twice` imported, absent, or the
  // module's own, which doubles otherwise. The functions' texts stay.
  const std::string types = "record Point\n  x: Int\n  y: Int\n\nvariant Shape\n  Dot at: Point\n  Box width: Int\n";
  const std::vector<std::string> headers = {
      "use syntax \"std/control\"\n  cond\nuse syntax \"macros\"\n  twice\n\n" + types,
      "use syntax \"std/control\"\n  cond\n\n" + types,
      "use syntax \"std/control\"\n  cond\nuse syntax \"macros\"\n\n" + types,
      "use syntax \"std/control\"\n  cond\n\nsyntax\n  macro twice\n    rules\n      rule [x]\n        syntax\n"
      "          * (unsyntax x) \"two\"\n\n" + types,
  };
  size_t header = 0;
  // By function: the texts it takes; the first is the one it starts with.
  const std::vector<std::vector<std::string>> functions = {
      {"def grade [a: Int] -> Int\n  cond\n    case (> a 10)\n      - a 1\n    case (< a 0)\n      + a 1\n"
       "    otherwise\n      a\n",
       "def grade [a: Int] -> Int\n  cond\n    case (> a 20)\n      - a 1\n    case (< a 0)\n      + a 1\n"
       "    otherwise\n      a\n",
       "def grade [a: Int] -> Int\n  cond\n    case (> a 10)\n      str a\n    case (< a 0)\n      + a 1\n"
       "    otherwise\n      a\n",
       "def grade [a: Int] -> Int\n  cond\n    case (> a 10)\n      - a 1\n    case (< a 0)\n      + a 1\n",
       "def grade [a: Int] -> Int\n  cond\n    cas (> a 10)\n      - a 1\n    otherwise\n      a\n"},
      {"def area [s: Shape] -> Int\n  match s\n    Dot at\n      + at.x at.y\n    Box width\n      (twice width)\n",
       "def area [s: Shape] -> Int\n  match s\n    Dot at\n      cond\n        case (> at.x 0)\n          at.x\n"
       "        otherwise\n          (twice at.y)\n    Box width\n      (twice width)\n",
       "def area [s: Shape] -> Int\n  match s\n    Dot at\n      + at.x at.y\n    Box width\n      (twice (str width))\n"},
      {"def make [x: Int y: Int] -> Point\n  Point\n    :x x\n    :y y\n",
       "def make [x: Int y: Int] -> Point\n  Point\n    :x (twice x)\n    :y y\n",
       "def make [x: Int y: Int] -> Point\n  Point\n    :x x\n    :z y\n"},
      {"def size [p: Point] -> Int\n  let r (area (Box p.x))\n  cond\n    case (> r 100)\n      (twice r)\n"
       "    otherwise\n      grade r\n",
       "def size [p: Point] -> Int\n  let r (area (Box p.y))\n  cond\n    case (> r 100)\n      (twice r)\n"
       "    otherwise\n      grade (str r)\n",
       "def size [p: Point] -> Int\n  let r (area (Dot p))\n  cond\n    case (> r 100)\n      grade r\n"
       "    otherwise\n      (twice r)\n"},
      {"def plain [a: Int] -> Int\n  + a 1\n", "def plain [a: Int] -> String\n  + a 1\n",
       "def plain [a: Int] -> Int\n  cond\n    case (> a 0)\n      a\n    otherwise\n      (twice a)\n"},
  };
  std::vector<size_t> chosen(functions.size(), 0), order(functions.size()), gaps(functions.size(), 1);
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto calc = [&] {
    std::string text = headers[header];
    for (size_t i : order) text += std::string(gaps[i], '\n') + functions[i][chosen[i]];
    return text;
  };
  Files files = {
      {"macros.tvn",
       "syntax\n  export [twice]\n\n  macro twice\n    rules\n      rule [x]\n        syntax\n"
       "          + (unsyntax x) (unsyntax x)\n"},
      {"calc.tvn", calc()},
      {"main.tvn", "use \"calc\"\n\ndef main [n: Int] -> Int\n  + (calc.size (calc.make n n)) (calc.plain n)\n"},
  };
  CheckMemory memory(size_t{1} << 22);
  CheckOptions options;
  options.memory = &memory;
  auto compare = [&](const std::string& what) {
    const std::string fresh = spelled(CheckFiles("main.tvn", files, false, {}));
    EXPECT_EQ(spelled(CheckFiles("main.tvn", files, false, {}, options)), fresh) << what << "\n" << files["calc.tvn"];
    return fresh;
  };
  EXPECT_EQ(compare("as written"), "");
  // One function's text changed, nothing moved: its form alone is walked.
  for (size_t f : {size_t{0}, size_t{1}, size_t{0}}) {
    chosen[f] = (chosen[f] + 1) % functions[f].size();
    files["calc.tvn"] = calc();
    const uint64_t walked = memory.formWalks();
    compare("function " + std::to_string(f) + " changed");
    EXPECT_EQ(memory.formWalks() - walked, 1u) << "function " << f;
  }
  std::mt19937 random(20261218);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  uint64_t taken = memory.formsTaken();
  for (int step = 0; step < 80; ++step) {
    std::string what;
    // A text that stops the expansion stays for one step: the checks after
    // it take over what the last expansion that ended made.
    if (chosen[0] >= 3) chosen[0] = 0;
    switch (below(5)) {
      case 4:
        header = below(headers.size());
        what = "header " + std::to_string(header);
        break;
      case 0:
      case 1: {
        const size_t f = below(functions.size());
        chosen[f] = below(functions[f].size());
        what = "function " + std::to_string(f) + " as text " + std::to_string(chosen[f]);
        break;
      }
      case 2: {
        const size_t f = below(functions.size());
        gaps[f] = 1 + below(3);
        what = std::to_string(gaps[f]) + " lines above function " + std::to_string(f);
        break;
      }
      default: {
        const size_t a = below(order.size()), b = below(order.size());
        std::swap(order[a], order[b]);
        what = "functions at " + std::to_string(a) + " and " + std::to_string(b) + " swapped";
        break;
      }
    }
    files["calc.tvn"] = calc();
    compare("step " + std::to_string(step) + ": " + what);
  }
  EXPECT_GT(memory.formsTaken(), taken + 100);
  // Every check but the first ran `cond` in the transformer session the
  // check before left.
  EXPECT_GT(memory.transformerSessionsTaken(), 80u);
}

// A transformer that reads where its use stands makes what it makes for
// that place alone: the same text one line lower expands otherwise, and a
// check that took over the expansion made a line higher would find nothing.
TEST(CheckMemory, AnExpansionThatReadsItsPlaceIsKeptForNoOther) {
  Files files = {
      {"macros.tvn",
       "syntax\n  export [at-line-five]\n\n  macro at-line-five [a: Syntax] -> Syntax\n    expand\n"
       "      if (= (get (syntax.span a) \"start-line\") 5)\n        syntax\n          + 0 1\n"
       "        syntax\n          str 1\n"},
      {"main.tvn", "use \"calc\"\n\ndef main [n: Int] -> Int\n  calc.f n\n"},
  };
  const std::string uses = "use syntax \"macros\"\n  at-line-five\n";
  const std::string f = "def f [x: Int] -> Int\n  at-line-five x\n";
  const std::string g = "def g [x: Int] -> Int\n  + x 1\n";
  struct Step {
    const char* what;
    std::string calc;
    bool clean;
  };
  const std::vector<Step> steps = {
      {"the use at line five", uses + "\n" + f + "\n" + g, true},
      {"one line lower", uses + "\n\n" + f + "\n" + g, false},
      {"two lines lower", uses + "\n\n\n" + f + "\n" + g, false},
      {"at line five again, a function below it edited", uses + "\n" + f + "\n" + "def g [x: Int] -> Int\n  + x 2\n",
       true},
      {"moved below the other function", uses + "\n" + g + "\n" + f, false},
  };
  CheckMemory memory(size_t{1} << 22);
  CheckOptions options;
  options.memory = &memory;
  for (const Step& step : steps) {
    files["calc.tvn"] = step.calc;
    const std::string fresh = spelled(CheckFiles("main.tvn", files, false, {}));
    EXPECT_EQ(spelled(CheckFiles("main.tvn", files, false, {}, options)), fresh) << step.what;
    EXPECT_EQ(fresh.empty(), step.clean) << step.what << ": " << fresh;
  }
}

// Projects whose modules have the same paths, checked in turn, each with
// its own memory and all with one: what the checks remember of a path's
// keys from another project's check is never taken for this one's, whose
// diagnostics differ from project to project.
TEST(CheckMemory, ProjectsSharingModulePathsFindWhatAFreshCheckFinds) {
  const std::vector<Files> projects = {
      {{"shapes.tvn", kShapes}, {"util.tvn", kUtil}, {"main.tvn", kMain}},
      // Only a signature differs: util's call no longer fits.
      {{"shapes.tvn", replaced(kShapes, "def sum [p: Point] -> Int\n  + p.x p.y", "def sum [p: Int] -> Int\n  p")},
       {"util.tvn", kUtil},
       {"main.tvn", kMain}},
      // Only a body differs, to one that does not check.
      {{"shapes.tvn", replaced(kShapes, "+ p.x p.y", "+ p.x p.z")}, {"util.tvn", kUtil}, {"main.tvn", kMain}},
      // The same texts, an import taken away.
      {{"shapes.tvn", kShapes}, {"util.tvn", replaced(kUtil, "use \"shapes\"\n", "")}, {"main.tvn", kMain}},
  };
  std::vector<std::string> fresh;
  for (const Files& files : projects) fresh.push_back(spelled(CheckFiles("main.tvn", files, false, {})));
  for (size_t i = 1; i < fresh.size(); ++i) EXPECT_NE(fresh[i], fresh[0]) << "project " << i;
  std::vector<std::unique_ptr<CheckMemory>> own;
  for (size_t i = 0; i < projects.size(); ++i) own.push_back(std::make_unique<CheckMemory>(size_t{1} << 22));
  CheckMemory shared(size_t{1} << 22);
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < projects.size(); ++i)
      for (CheckMemory* memory : {own[i].get(), &shared}) {
        CheckOptions options;
        options.memory = memory;
        EXPECT_EQ(spelled(CheckFiles("main.tvn", projects[i], false, {}, options)), fresh[i])
            << "project " << i << ", round " << round << (memory == &shared ? ", shared memory" : "");
      }
}

// A declaration changed two imports away from the bodies it breaks: the
// module between names it in its own declarations (a record's field, a
// result type, a result inferred from a body, names selected from it), so
// what the bodies see of that module changes with it. Each step edits the
// project as written; every check finds what a fresh check finds, and the
// bodies two imports away are found broken.
TEST(CheckMemory, DeclarationsTwoImportsAwayFindWhatAFreshCheckFinds) {
  const Files base = {
      {"a.tvn",
       "record Rec\n  x: Int\n  y: Int\n\n"
       "def make [v: Int] -> Rec\n  Rec\n    :x v\n    :y v\n\n"
       "def size [v: Int] -> Int\n  + v 1\n"},
      {"b.tvn",
       "use \"a\"\n\n"
       "record Box\n  inner: a.Rec\n  n: Int\n\n"
       "def box [v: Int] -> Box\n  Box\n    :inner (a.make v)\n    :n v\n\n"
       "def unwrap [v: Int] -> a.Rec\n  a.make v\n\n"
       "def guess [v: Int]\n  a.size v\n\n"
       "def count [v: Int] -> Int\n  + v 1\n"},
      {"sel.tvn", "use \"a\"\n  Rec\n  make\n\ndef fresh [v: Int] -> Rec\n  make v\n"},
      {"quiet.tvn", "use \"a\"\n\ndef plain [v: Int] -> Int\n  a.size v\n"},
      // Each through one module between.
      {"c.tvn",
       "use \"b\"\n\n"
       "def fromBox [v: Int] -> Int\n  let r (b.box v)\n  let i r.inner\n  + i.x 1\n\n"
       "def fromUnwrap [v: Int] -> Int\n  let r (b.unwrap v)\n  + r.x 1\n\n"
       "def fromGuess [v: Int] -> Int\n  + (b.guess v) 1\n\n"
       "def fromCount [v: Int] -> Int\n  + (b.count v) 1\n"},
      {"d.tvn", "use \"sel\"\n\ndef fromSel [v: Int] -> Int\n  let r (sel.fresh v)\n  + r.y 1\n"},
      {"e.tvn", "use \"quiet\"\n\ndef fromQuiet [v: Int] -> Int\n  + (quiet.plain v) 1\n"},
      {"main.tvn",
       "use \"c\"\nuse \"d\"\nuse \"e\"\n\n"
       "def main [n: Int] -> Int\n  + (c.fromBox n) (+ (d.fromSel n) (e.fromQuiet n))\n"},
  };
  struct Step {
    std::string what;
    std::string from;
    std::string to;
    std::vector<std::string> broken;  // the functions two imports away a fresh check finds broken
    uint64_t walked;                  // modules
  };
  // No declaration of quiet names a (its "plain" holds the letter, not the
  // word): e and main, whose declarations name nothing, are taken over
  // after an edit of a's declarations.
  const std::vector<Step> steps = {
      {"the project as written", "", "", {}, 8},
      {"a field read through another record and a result type", "  x: Int\n", "  x: String\n",
       {"fromBox", "fromUnwrap"}, 6},
      {"the project as written again", "", "", {}, 0},
      {"a field read through selected names", "  y: Int\n", "  y: String\n", {"fromSel"}, 6},
      {"a result another module's inference reads", "def size [v: Int] -> Int\n  + v 1",
       "def size [v: Int] -> String\n  str v", {"fromGuess"}, 6},
      {"the project as written at the end", "", "", {}, 0},
  };
  CheckMemory memory(size_t{1} << 22);
  CheckOptions options;
  options.memory = &memory;
  for (const Step& step : steps) {
    Files files = base;
    if (!step.from.empty()) files["a.tvn"] = replaced(files["a.tvn"], step.from, step.to);
    const uint64_t before = memory.walks();
    const std::vector<Diagnostic> found = CheckFiles("main.tvn", files, false, {});
    const std::string fresh = spelled(found);
    EXPECT_EQ(spelled(CheckFiles("main.tvn", files, false, {}, options)), fresh) << step.what;
    EXPECT_EQ(memory.walks() - before, step.walked) << step.what;
    EXPECT_EQ(fresh.empty(), step.from.empty()) << step.what << ": " << fresh;
    for (const auto& [module, fn] : std::vector<std::pair<std::string, std::string>>{
             {"c.tvn", "fromBox"}, {"c.tvn", "fromUnwrap"}, {"c.tvn", "fromGuess"}, {"c.tvn", "fromCount"},
             {"d.tvn", "fromSel"}, {"e.tvn", "fromQuiet"}}) {
      const std::string& text = base.at(module);
      const size_t from = text.find("def " + fn), to = std::min(text.find("\ndef ", from), text.size());
      const bool inIt = std::any_of(found.begin(), found.end(), [&](const Diagnostic& d) {
        const auto at = static_cast<size_t>(d.primary.start.offset);
        return d.path == module && at >= from && at < to;
      });
      EXPECT_EQ(inIt, std::find(step.broken.begin(), step.broken.end(), fn) != step.broken.end())
          << step.what << ": " << fn << "\n" << fresh;
    }
  }
}

// A chain of four modules, each importing the one before, whose texts are
// chosen at random step after step from texts that name the module before
// in their declarations (a result type, a record's field, names selected
// from it, a result left to inference) or only in their bodies: what a
// module's bodies read of a module two or three imports away changes with
// the declarations between, and every check with memory finds what a
// fresh check finds.
TEST(CheckMemory, SeededDeclarationEditsAlongAChainFindWhatAFreshCheckFinds) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> modules = {
      {"a.tvn",
       {"record R\n  x: Int\n\ndef mk [v: Int] -> R\n  R\n    :x v\n",
        "record R\n  x: String\n\ndef mk [v: Int] -> R\n  R\n    :x (str v)\n",
        "record R\n  x: Int\n  y: Int\n\ndef mk [v: Int] -> R\n  R\n    :x v\n    :y v\n",
        "record S\n  x: Int\n\ndef mk [v: Int] -> S\n  S\n    :x v\n"}},
      {"b.tvn",
       {"use \"a\"\n\ndef get [v: Int] -> a.R\n  a.mk v\n",
        "use \"a\"\n  R\n  mk\n\ndef get [v: Int] -> R\n  mk v\n",
        "use \"a\"\n\ndef get [v: Int]\n  a.mk v\n",
        "use \"a\"\n\ndef get [v: Int] -> Int\n  let r (a.mk v)\n  r.x\n",
        "use \"a\"\n\nrecord W\n  inner: a.R\n\ndef get [v: Int] -> W\n  W\n    :inner (a.mk v)\n"}},
      {"c.tvn",
       {"use \"b\"\n\ndef use1 [v: Int] -> Int\n  let r (b.get v)\n  + r.x 1\n",
        "use \"b\"\n\ndef use1 [v: Int] -> Int\n  let r (b.get v)\n  + r.y 1\n",
        "use \"b\"\n\ndef use1 [v: Int] -> Int\n  let r (b.get v)\n  let i r.inner\n  + i.x 1\n",
        "use \"b\"\n\ndef use1 [v: Int] -> Int\n  + (b.get v) 1\n",
        "use \"b\"\n\ndef use1 [v: Int] -> b.W\n  b.get v\n",
        "use \"b\"\n\ndef use1 [v: Int]\n  b.get v\n"}},
      {"main.tvn",
       {"use \"c\"\n\ndef main [n: Int] -> Int\n  + (c.use1 n) 0\n",
        "use \"c\"\n\ndef main [n: Int] -> Int\n  let w (c.use1 n)\n  let i w.inner\n  + i.x 1\n",
        "use \"c\"\n\ndef main [n: Int] -> Int\n  let r (c.use1 n)\n  + r.x 1\n"}},
  };
  std::vector<size_t> chosen(modules.size(), 0);
  auto project = [&] {
    Files files;
    for (size_t i = 0; i < modules.size(); ++i) files[modules[i].first] = modules[i].second[chosen[i]];
    return files;
  };
  CheckMemory memory(size_t{1} << 22);
  CheckOptions options;
  options.memory = &memory;
  std::mt19937 random(20261218);
  // Where the fresh checks found something, so that the run is seen to
  // reach the bodies two and three imports away, broken and clean.
  std::map<std::string, int> brokenIn;
  int clean = 0;
  for (int step = 0; step < 400; ++step) {
    const size_t m = random() % modules.size();
    chosen[m] = random() % modules[m].second.size();
    const Files files = project();
    const std::vector<Diagnostic> fresh = CheckFiles("main.tvn", files, false, {});
    std::string texts;
    for (const auto& [path, text] : files) texts += "-- " + path + "\n" + text;
    EXPECT_EQ(spelled(CheckFiles("main.tvn", files, false, {}, options)), spelled(fresh))
        << "step " << step << "\n" << texts;
    for (const Diagnostic& d : fresh) ++brokenIn[d.path];
    clean += fresh.empty();
  }
  EXPECT_GT(brokenIn["c.tvn"], 0);
  EXPECT_GT(brokenIn["main.tvn"], 0);
  EXPECT_GT(clean, 0);
}

// A check that built a session leaves it to its caller, to be torn down
// once the caller has answered, whether or not the check found something;
// a check that stopped before building one leaves none.
TEST(CheckMemory, ACheckLeavesItsSessionToItsCaller) {
  struct Case {
    std::string what;
    Files files;
    bool session;
  };
  const std::vector<Case> cases = {
      {"a clean project", {{"shapes.tvn", kShapes}, {"util.tvn", kUtil}, {"main.tvn", kMain}}, true},
      {"a broken body", {{"shapes.tvn", replaced(kShapes, "+ p.x p.y", "str p.x")}, {"util.tvn", kUtil}, {"main.tvn", kMain}},
       true},
      {"an unknown import", {{"main.tvn", "use \"nowhere\"\n\ndef main [n: Int] -> Int\n  n\n"}}, false},
  };
  CheckMemory memory(size_t{1} << 20);
  for (const Case& c : cases) {
    for (bool remembered : {false, true}) {
      std::unique_ptr<Session> finished;
      CheckOptions options;
      options.finished = &finished;
      if (remembered) options.memory = &memory;
      const std::string found = spelled(CheckFiles("main.tvn", c.files, false, {}, options));
      EXPECT_EQ(found, spelled(CheckFiles("main.tvn", c.files, false, {}))) << c.what;
      EXPECT_EQ(finished != nullptr, c.session) << c.what;
    }
  }
}

TEST(CheckMemory, StaysWithinItsBytes) {
  CheckMemory memory(4096);
  for (int i = 0; i < 200; ++i) {
    ModuleBodies bodies;
    BodyOutcome outcome;
    Diagnostic d;
    d.code = "S0003";
    d.message = std::string(200, 'm');
    outcome.diagnostics.push_back(d);
    bodies.functions["m.tvn::f" + std::to_string(i)] = outcome;
    memory.keep("key" + std::to_string(i), std::move(bodies));
    EXPECT_LE(memory.bytes(), 4096u);
  }
  EXPECT_GT(memory.size(), 1u);
  EXPECT_TRUE(memory.find("key199"));
  EXPECT_FALSE(memory.find("key0"));
}

}  // namespace
}  // namespace tavrine::check
