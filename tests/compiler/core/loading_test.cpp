// Loading a program: paths, imports, selections, exports, phases, cycles.
#include <gtest/gtest.h>

#include "core_harness.h"
#include "support/small_stack.h"

namespace tavrine::compiler::testing {
namespace {

// One row of the loading table. The entry path comes last and has a default, so a row gives it
// only when the program starts somewhere other than main.tvn.
struct loadCase {
  const char* what;
  fileList files;
  std::string error;  // the failure's text; empty: loads (it may fail later in assembly)
  // This is the path handed to the compiler, separate from the keys in files; a row may pass an
  // empty one to test the entry path itself.
  std::string entry = "main.tvn";
};

// Loading passes when the failure, if any, comes after loading: from the
// assembly of the program (no entry expression).
bool loaded(const std::string& error) {
  // The text is searched for rather than compared, because the message has a path and position in
  // front of it. Any other error counts as a failure to load.
  return error.empty() || error.find("compiled input requires") != std::string::npos;
}

// The module keeps each text under its normalised path, whether the caller's
// paths were normal already (the texts are then read in place) or not, and
// also when a function that runs out of registers makes the program load again.
TEST(Loading, TheModuleKeepsEachTextUnderItsNormalisedPath) {
  // Here `triple` takes three arguments of different types and `build` will call it many times
  // inside one vector literal, which is what puts pressure on the registers of a single function.
  std::string wide = "def triple [a: Int b: String c: Vector[Int]] -> Int\n  + a (+ (length b) (length c))\n"
                     "def build [n: Int] -> Vector[Int]\n  [";
  // Adds forty calls, from (+ n 0) to (+ n 39). Their results have to be gathered for the same
  // vector, so shortening this loop could leave the "loaded again" rows passing without a second
  // load.
  for (int i = 0; i < 40; ++i) wide += " (triple (+ n " + std::to_string(i) + ") \"ab\" [n])";
  wide += "]\nlength (build 1)";
  const std::string lib = "def f [x: Int] -> Int\n  x\n";
  const std::string main = "use \"lib\"\nlib.f 1";
  // The files use the caller's spelling of a path and kept uses the normalised one: "./main.tvn"
  // and "./main" both become main.tvn, and "lib" becomes lib.tvn. The texts must come back
  // unchanged.
  const struct {
    const char* what;
    fileList files;
    bytecode::SourceMap kept;
  } cases[] = {
      {"normal paths", {{"main.tvn", main}, {"lib.tvn", lib}}, {{"lib.tvn", lib}, {"main.tvn", main}}},
      {"paths to normalise", {{"./main.tvn", main}, {"lib", lib}}, {{"lib.tvn", lib}, {"main.tvn", main}}},
      {"loaded again", {{"main.tvn", wide}}, {{"main.tvn", wide}}},
      {"loaded again from paths to normalise", {{"./main", wide}}, {{"main.tvn", wide}}},
  };
  // The entry is asked for as main.tvn in each row, even where the caller's key is "./main", so
  // the lookup has to work on normalised keys.
  for (const auto& c : cases) {
    auto module = CompileFiles("main.tvn", filesOf(c.files));
    // FAIL returns from the test, so the module below is not dereferenced when compilation failed.
    // It also ends the remaining rows.
    if (!module) {
      FAIL() << c.what << ": " << module.error().text();
    }
    // The whole map is compared, so a leftover entry under an unnormalised path would fail as well
    // as a missing or altered text.
    EXPECT_EQ(module->Sources, c.kept) << c.what;
  }
}

// Most import faults are placed at 1:5, the path string after `use `, and faults in a selected
// name at its own line, column 3. Faults in the caller's file map have no source text to point at
// and are given at 1:1 of the offending path. With an empty entry path there is no path to print
// either, so that message starts directly with 1:1.
TEST(Loading, Table) {
  // A cycle is reported at the import that closes it: main imports a, a imports b, and b's import
  // of a is the one refused. From a/b.tvn one `..` reaches the root, so "../lib" is valid and
  // "../../x" leaves it. In the "package file wins" row only greeting.tvn declares hello, so
  // loading the package's main.tvn instead would fail on the selection. Circle can be selected
  // although the export names only Shape, because exporting a variant brings its cases. The f made
  // by the macro `both` is reported at 7:6, the argument of the call that supplied the name.
  const loadCase cases[] = {
      {"empty entry path", {{"main.tvn", "1"}}, "1:1: invalid entry module path", ""},
      {"entry not found", {{"lib.tvn", "def f [x]\n  x"}}, "main.tvn:1:1: module not found: main.tvn"},
      {"key with backslash", {{"main.tvn", "1"}, {"a\\b.tvn", ""}}, "a\\b.tvn:1:1: invalid module path"},
      {"duplicate keys", {{"main.tvn", "1"}, {"a.tvn", ""}, {"./a.tvn", ""}}, "a.tvn:1:1: duplicate module path"},
      {"reserved std key", {{"main.tvn", "1"}, {"std/util.tvn", ""}}, "std/util.tvn:1:1: standard module path is reserved"},
      {"key without extension", {{"main.tvn", "use \"lib/util\"\n1"}, {"lib/util", "def f [x]\n  x"}}, ""},
      {"two modules in a cycle",
       {{"main.tvn", "use \"a\"\n1"}, {"a.tvn", "use \"b\""}, {"b.tvn", "use \"a\""}},
       "b.tvn:1:5: module cycle includes a.tvn"},
      {"self import", {{"main.tvn", "use \"main\"\n1"}}, "main.tvn:1:5: module cycle includes main.tvn"},
      {"missing std module", {{"main.tvn", "use \"std/nothing\"\n1"}}, "main.tvn:1:5: module not found: std/nothing.tvn"},
      {"parent directory", {{"a/b.tvn", "use \"../lib\"\n1"}, {"lib.tvn", "def f [x]\n  x"}}, "", "a/b.tvn"},
      {"leaving the root", {{"a/b.tvn", "use \"../../x\"\n1"}}, "a/b.tvn:1:5: invalid module path ../../x", "a/b.tvn"},
      {"absolute import", {{"main.tvn", "use \"/x\"\n1"}}, "main.tvn:1:5: module paths must be relative"},
      {"package entry", {{"main.tvn", "use \"pkg/team/greeting\"\n1"}, {"pkg/team/greeting/main.tvn", ""}}, ""},
      {"package entry with extension",
       {{"main.tvn", "use \"pkg/team/greeting.tvn\"\n1"}, {"pkg/team/greeting/main.tvn", ""}}, ""},
      {"package file wins",
       {{"main.tvn", "use \"pkg/team/greeting\"\n  hello\n1"}, {"pkg/team/greeting.tvn", "def hello [x]\n  x"},
        {"pkg/team/greeting/main.tvn", ""}},
       ""},
      {"same alias for two paths",
       {{"main.tvn", "use \"lib/util\"\nuse \"app/util\"\n1"}, {"lib/util.tvn", ""}, {"app/util.tvn", ""}},
       "main.tvn:2:5: duplicate module name util"},
      {"use shape", {{"main.tvn", "use lib\n1"}}, "main.tvn:1:1: use requires a module path string, optionally preceded by syntax"},
      {"selection shape", {{"main.tvn", "use \"lib\"\n  a b\n1"}, {"lib.tvn", ""}}, "main.tvn:2:3: selected imports must be simple names"},
      {"selection twice",
       {{"main.tvn", "use \"lib\"\n  f\n  f\n1"}, {"lib.tvn", "def f [x]\n  x"}}, "main.tvn:3:3: duplicate imported name f"},
      {"selection not exported",
       {{"main.tvn", "use \"lib\"\n  g\n1"}, {"lib.tvn", "export [f]\ndef f [x]\n  x\ndef g [x]\n  x"}},
       "main.tvn:2:3: lib.tvn does not export g"},
      {"selection undeclared", {{"main.tvn", "use \"lib\"\n  g\n1"}, {"lib.tvn", ""}}, "main.tvn:2:3: lib.tvn does not export g"},
      {"case of an exported variant",
       {{"main.tvn", "use \"lib\"\n  Circle\n1"}, {"lib.tvn", "export [Shape]\nvariant Shape\n  Circle r: Float\n  Dot"}}, ""},
      {"selection conflicts with a later declaration",
       {{"main.tvn", "use \"lib\"\n  f\ndef f [x]\n  x\n1"}, {"lib.tvn", "def f [x]\n  x"}},
       "main.tvn:2:3: imported name conflicts with local declaration f"},
      {"two exports", {{"main.tvn", "export [f]\nexport [f]\ndef f [x]\n  x\n1"}}, "main.tvn:2:1: module accepts one export declaration"},
      {"export shape", {{"main.tvn", "export f\n1"}}, "main.tvn:1:1: export requires a name vector or indented names"},
      {"export entry shape", {{"main.tvn", "export\n  f g\n1"}}, "main.tvn:2:3: export entries must be names"},
      {"export entry kind", {{"main.tvn", "export [\"f\"]\n1"}}, "main.tvn:1:9: export entries must be simple names"},
      {"export twice", {{"main.tvn", "export [f f]\ndef f [x]\n  x\n1"}}, "main.tvn:1:11: duplicate export f"},
      {"export unknown", {{"main.tvn", "export\n  f\n1"}}, "main.tvn:1:1: export refers to unknown declaration f"},
      {"duplicate declaration", {{"main.tvn", "def f [x]\n  x\nconst f 1\n1"}}, "main.tvn:3:7: duplicate declaration f"},
      {"syntax block arguments", {{"main.tvn", "syntax x\n  def f [x]\n    x\n1"}},
       "main.tvn:1:1: syntax phase block does not accept inline arguments"},
      {"two syntax exports", {{"main.tvn", "syntax\n  export [m]\n  export [m]\n1"}},
       "main.tvn:3:3: syntax module accepts one export declaration"},
      {"syntax export unknown", {{"main.tvn", "syntax\n  export [m]\n1"}},
       "main.tvn:1:1: syntax export refers to unknown declaration m"},
      {"syntax selection undeclared", {{"main.tvn", "use syntax \"lib\"\n  m\n1"}, {"lib.tvn", ""}},
       "main.tvn:2:3: lib.tvn does not declare phase-1 name m"},
      {"syntax selection not exported",
       {{"main.tvn", "use syntax \"lib\"\n  m\n1"}, {"lib.tvn", "syntax\n  export [n]\n  def m [x]\n    x\n  def n [x]\n    x"}},
       "main.tvn:2:3: lib.tvn does not export phase-1 name m"},
      {"syntax selection conflicts",
       {{"main.tvn", "use syntax \"lib\"\n  m\ndef m [x]\n  x\n1"}, {"lib.tvn", "syntax\n  def m [x]\n    x"}},
       "main.tvn:2:3: syntax import conflicts with local declaration m"},
      {"macro declaration refused", {{"main.tvn", "1\nmacro twice [x]\n  x"}},
       "main.tvn:2:1: macro body must be one nonempty syntax or expand block"},
      // An expansion fault is reported in the module where it arose.
      {"macro in a syntax block", {{"main.tvn", "use \"lib\"\n1"}, {"lib.tvn", "syntax\n  macro m [x]\n    x"}},
       "lib.tvn:2:3: macro body must be one nonempty syntax or expand block"},
      {"expansion fault in an imported module",
       {{"main.tvn", "use \"lib\"\n1"}, {"lib.tvn", "macro m [x]\n  syntax\n    x\ndef f [y]\n  m y y"}},
       "lib.tvn:5:3: macro m expects 1 argument"},
      {"expansion fault at the zero span", {{"main.tvn", "use \"std/infix\"\na +"}},
       "main.tvn:1:1: infix expression is missing an operand"},
      {"duplicate declaration made by a macro",
       {{"main.tvn", "macro both [n]\n  syntax\n    def n [x]\n      x\ndef f [x]\n  x\nboth f\n1"}},
       "main.tvn:7:6: duplicate declaration f"},
      {"imported expression", {{"main.tvn", "use \"lib\"\n1"}, {"lib.tvn", "def f [x]\n  x\nprint 1"}},
       "lib.tvn:3:1: imported modules may contain declarations only"},
      {"reader problem", {{"main.tvn", "use \"lib\"\n1"}, {"lib.tvn", "def f [x: ]\n  x"}}, "lib.tvn:1:8: expected a type after annotation colon"},
      {"same case in two variants loads",
       {{"main.tvn", "variant A\n  X\nvariant B\n  X\n1"}}, "main.tvn:4:3: constructor name already used X"},
  };
  // A row without an error accepts either full success or the missing entry expression, since the
  // latter arises only after loading has finished. Other rows need the exact text.
  for (const auto& c : cases) {
    std::string error = compileError(c.files, c.entry);
    if (c.error.empty()) EXPECT_TRUE(loaded(error)) << c.what << ": " << error;
    else EXPECT_EQ(error, c.error) << c.what;
  }
}

// Both spellings of the import lead to the same module, so the second `use` is no duplicate name.
// Two different paths ending in the same name are refused, as the util row of the table shows.
TEST(Loading, StandardModulesComeFromTheTableUnderTheirAlias) {
  std::string forms = qualifiedForms({{"main.tvn", "use \"std/strings\"\nuse \"std/strings.tvn\"\nstrings.lines \"a\""}});
  // A failure comes back as text in the same string as the forms, so it is ruled out first to make
  // the message useful.
  EXPECT_EQ(forms.find("error:"), std::string::npos) << forms;
  // The alias strings has been replaced by the module's full path. The newline in front requires
  // the call to start a line of its own after earlier forms.
  EXPECT_NE(forms.find("\nstd/strings.tvn::lines \"a\"\n"), std::string::npos) << forms;
}

// The context is cancelled before the compile starts, and the program is valid, so cancellation is
// the one reason left for it to fail.
TEST(Loading, CancellationBeforeAnythingIsTheContextsOwnError) {
  Cancellation context;
  context.cancel();
  auto m = compileFilesContext(context, "main.tvn", filesOf({{"main.tvn", "1"}}), {});
  // This has to be an ASSERT, because the lines below read the error, which exists only on
  // failure.
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind(), Failure::Kind::Cancelled);
  // Callers can tell a stopped compile from a faulty program by this flag and by the kind. The
  // text likewise has no path or position in front.
  EXPECT_FALSE(m.error().isCompileError());
  EXPECT_EQ(m.error().text(), "context canceled");
}

// The entry is passed as "./main" and must come back normalised. Neither file declares or calls a
// macro, so the list of steps stays empty while the modules are still returned.
TEST(Loading, ExpansionTraceReturnsTheLoadedModulesBeforeQualification) {
  auto expanded = ExpandFilesWithTrace(
      "./main", filesOf({{"main.tvn", "use \"lib\"\n  f\nasync def g [x]\n  f x\ng 1"},
                         {"lib.tvn", "export [f]\ndef f [x]\n  x\nsyntax\n  def helper [y]\n    y"}}));
  ASSERT_TRUE(expanded) << expanded.error().text();
  EXPECT_EQ(expanded->entry, "main.tvn");
  EXPECT_TRUE(expanded->steps.empty());
  ASSERT_EQ(expanded->modules.size(), 2u);
  // Modules are listed with imports before their importers, so lib.tvn is at 0 and the entry comes
  // last.
  const MacroModule& lib = expanded->modules[0];
  EXPECT_EQ(lib.Name, "lib.tvn");
  // The export line and the syntax block are not counted among the forms: the first is recorded in
  // Exports and the definition inside the second in SyntaxForms, leaving only `def f`.
  EXPECT_EQ(lib.Forms.size(), 1u);
  EXPECT_EQ(lib.SyntaxForms.size(), 1u);
  // Exports is optional, and a module without an export declaration leaves it unset, as main.tvn
  // does below. It must be checked before it is dereferenced.
  ASSERT_TRUE(lib.Exports);
  EXPECT_EQ(*lib.Exports, (std::set<std::string>{"f"}));
  const MacroModule& main = expanded->modules[1];
  // Imports maps the alias to the module's path, while Selections maps a selected name straight to
  // its qualified name.
  EXPECT_EQ(main.Imports.at("lib"), "lib.tvn");
  EXPECT_EQ(main.Selections.at("f"), "lib.tvn::f");
  EXPECT_FALSE(main.Exports);
  EXPECT_TRUE(main.Runtime);
  // The two forms are the definition of g and the call `g 1`; the `use` has been taken out and
  // lives on in Imports and Selections.
  ASSERT_EQ(main.Forms.size(), 2u);
  EXPECT_EQ(main.Forms[0].Head(), "def");  // async def reads def
  EXPECT_EQ(main.Forms[0].terms[1].text, "g");  // not qualified
}

// Forms are printed with qualified names, imports before importers. In the first program lib's f
// is absent although the module was loaded. In the second, lib is met first through `use syntax`
// and then through mid, and both it and deep, which it imports, must appear, in the order deep,
// lib, mid, main.
TEST(Loading, ModulesReachedOnlyThroughSyntaxImportsContributeNoForms) {
  EXPECT_EQ(qualifiedForms({{"main.tvn", "use syntax \"lib\"\n1"}, {"lib.tvn", "def f [x]\n  x"}}), "1\n");
  // Reached later through a plain import, it and its imports run.
  EXPECT_EQ(qualifiedForms({{"main.tvn", "use syntax \"lib\"\nuse \"mid\"\n1"},
                            {"mid.tvn", "use \"lib\"\ndef g [x]\n  x"},
                            {"lib.tvn", "use \"deep\"\ndef f [x]\n  x"},
                            {"deep.tvn", "def d [x]\n  x"}}),
            "def deep.tvn::d [x]\n  x\ndef lib.tvn::f [x]\n  x\ndef mid.tvn::g [x]\n  x\n1\n");
}

// A chain of imports past the loader's bound ends in its diagnostic on a
// thread with a small stack too: every import was a level of native
// recursion, which overflowed a 1 MiB stack long before the bound.
TEST(Loading, AnImportChainPastTheBoundIsRefusedOnASmallStack) {
  // Modules m0 to m1099 each import the next one, and m1100 ends the chain with a plain
  // definition. The chain is therefore complete and free of cycles, and its length is the only
  // thing to refuse.
  fileList files;
  for (int i = 0; i < 1100; ++i)
    files.push_back({"m" + std::to_string(i) + ".tvn", "use \"m" + std::to_string(i + 1) + "\"\n"});
  files.push_back({"m1100.tvn", "def f [x]\n  x\n"});
  std::string error;
  // 1 << 20 bytes is 1 MiB. The lambda only stores the error text, and the comparison is made once
  // onStackOf has returned.
  tavrine::testing::onStackOf(size_t{1} << 20, [&] {
    auto module = CompileFiles("m0.tvn", filesOf(files));
    error = module ? "" : module.error().text();
  });
  // The modules m0 to m999 make a chain of 1000, so the import of m1000 is the first one too deep.
  // It is reported where it is written, in m999.tvn at the path string.
  EXPECT_EQ(error, "m999.tvn:1:5: module imports nest too deeply at m1000.tvn");
}

}  // namespace
}  // namespace tavrine::compiler::testing
