// `tavrine expand` shows a program after macro expansion; programs with
// macros of every kind compile, run and serve as command-line applications.
#include <gtest/gtest.h>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

// Expands a two-module project and compares the printed source, trace and JSON, then compiles and
// runs other programs that use macros. Project writes kMain and kLib into a fresh directory, and
// its expand() runs the command there, so paths print relative to it. The expected texts and
// positions follow from these two sources, so a changed line in either has to be carried into the
// tests. The MacroPrograms tests bring their own sources and check the results of running them.
const char* kMain =
    "use \"lib\"\n"
    "  twice\n"
    "use \"std/infix\"\n"
    "\n"
    "let total 1 + 2\n"
    "twice total\n";
const char* kLib =
    "macro twice [x]\n"
    "  syntax\n"
    "    show x\n"
    "    show x\n";

struct Project {
  ScratchDirectory dir;
  Project() {
    dir.write("main.tvn", kMain);
    dir.write("lib.tvn", kLib);
  }
  // Options follow the entry file in the given order, as on a command line.
  CommandResult expand(std::vector<std::string> options) {
    std::vector<std::string> args = {"expand", "main.tvn"};
    args.insert(args.end(), options.begin(), options.end());
    return runTavrine(args, "", dir.path());
  }
};

TEST(ExpandRoad, TheEntryModule) {
  Project p;
  const CommandResult r = p.expand({});
  EXPECT_EQ(r.status, 0) << r.err;
  // The infix sum appears in prefix form, the call of `twice` has become its two `show` forms, and
  // the `use` lines are gone.
  EXPECT_EQ(r.out, "let total (+ 1 2)\n\nshow total\n\nshow total\n");
  EXPECT_EQ(r.err, "");
}

TEST(ExpandRoad, EveryModuleInPathOrder) {
  Project p;
  const CommandResult r = p.expand({"--all"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Position 0 pins lib.tvn as the first module. The other two checks ask for the headings of
  // main.tvn and the library module anywhere after a line break.
  EXPECT_EQ(r.out.find("# module lib.tvn\n"), 0u) << r.out;
  EXPECT_NE(r.out.find("\n# module main.tvn\nlet total (+ 1 2)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n# module std/infix.tvn\n"), std::string::npos) << r.out;
}

TEST(ExpandRoad, TheTrace) {
  Project p;
  const CommandResult r = p.expand({"--trace"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "# expansion 1: lib.tvn::twice depth 0 at main.tvn:6:1\n"
            "#   show total\n"
            "#   \n"
            "#   show total\n"
            "\n"
            "let total (+ 1 2)\n\nshow total\n\nshow total\n");
  // Without macros there is no trace, and no empty line before the text.
  ScratchDirectory plain;
  plain.write("main.tvn", "show 1\n");
  const CommandResult quiet = runTavrine({"expand", "main.tvn", "--trace"}, "", plain.path());
  EXPECT_EQ(quiet.out, "show 1\n");
}

TEST(ExpandRoad, Json) {
  Project p;
  const CommandResult plain = p.expand({"--json"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "{\n  \"entry\": \"main.tvn\",\n  \"modules\": [\n    {\n      \"path\": \"main.tvn\",\n"
            "      \"source\": \"let total (+ 1 2)\\n\\nshow total\\n\\nshow total\\n\"\n    }\n  ]\n}\n");
  // Options may come in either order, and a repeated --trace is accepted.
  const CommandResult traced = p.expand({"--trace", "--json", "--trace"});
  EXPECT_EQ(traced.status, 0) << traced.err;
  EXPECT_NE(traced.out.find("\"trace\": [\n    {\n      \"macro\": \"lib.tvn::twice\",\n      \"definition\": {\n"
                            "        \"module\": \"lib.tvn\",\n        \"span\": {\n          \"start\": {\n"
                            "            \"offset\": 0,\n            \"line\": 1,\n            \"column\": 1\n"),
            std::string::npos)
      << traced.out;
  EXPECT_NE(traced.out.find("\"depth\": 0,\n      \"result\": \"show total\\n\\nshow total\\n\"\n"), std::string::npos)
      << traced.out;
}

TEST(ExpandRoad, Failures) {
  Project p;
  // Option names are case-sensitive, and a valid option before the unknown one does not save the
  // command.
  const CommandResult unknown = p.expand({"--trace", "--ALL"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "unknown expand option --ALL\n");
  // Words are checked before any file is read.
  const CommandResult missing = runTavrine({"expand", "nowhere.tvn", "-x"}, "", p.dir.path());
  EXPECT_EQ(missing.err, "unknown expand option -x\n");

  ScratchDirectory bad;
  bad.write("main.tvn", "use \"lib\"\n1\n");
  bad.write("lib.tvn", "macro m [x]\n  syntax\n    x\ndef f [y]\n  m y y\n");
  const CommandResult failed = runTavrine({"expand", "main.tvn"}, "", bad.path());
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "lib.tvn:5:3: macro m expects 1 argument\n");
}

TEST(MacroPrograms, CompileAndExecEachKind) {
  struct Case {
    const char* what;
    std::string program;
    std::string value;
  };
  // The rule case peels off one argument per step until the empty rule gives 0: 1 + (2 + (3 + (4 +
  // 0))) = 10. The infix case needs the usual precedence: a is 2 + 12 = 14, and 14 - 4 / 2 = 12.
  const Case cases[] = {
      {"template", "macro twice [x]\n  syntax\n    + x x\ntwice 21\n", "42"},
      {"rule", "macro total\n  rules\n    rule [x xs ...]\n      syntax\n        + (unsyntax x) (total (splice-syntax xs))\n"
               "    rule []\n      syntax\n        0\ntotal 1 2 3 4\n",
       "10"},
      {"infix", "use \"std/infix\"\nlet a 2 + 3 * 4\na - 4 / 2\n", "12"},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    dir.write("main.tvn", c.program);
    const CommandResult compiled = runTavrine({"compile", "main.tvn"}, "", dir.path());
    ASSERT_EQ(compiled.status, 0) << c.what << ": " << compiled.err;
    // Without -o, `compile` leaves its result in main.tvnc beside the source.
    const CommandResult ran = runTavrine({"exec", "main.tvnc"}, "", dir.path());
    EXPECT_EQ(ran.out, "{\n  \"ok\": true,\n  \"value\": " + c.value + "\n}\n") << c.what << ": " << ran.err;
  }
}

TEST(MacroPrograms, ACliApplicationWithMacrosRuns) {
  ScratchDirectory dir;
  // The macro is used inside a function call and the infix sum inside parentheses, so both must be
  // expanded within a larger expression.
  dir.write("main.tvn",
            "use \"std/cli.tvn\"\nuse \"std/infix\"\n\nmacro shout [text]\n  syntax\n    concat text \"!\"\n\n"
            "app tool\n  cli\n    main main\n\ndef main [args: Vector[String]]\n"
            "  cli.response (shout (join args \",\")) \"\" ((length args) + 1)\n");
  const CommandResult r = runTavrine({"run", "main.tvn", "--", "a", "b"}, "", dir.path());
  // The status is the program's own: two arguments plus 1 gives 3, so a nonzero value is the
  // expected result here. The output is "a,b" with the macro's "!" and no line break.
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.out, "a,b!");
}

}  // namespace
}  // namespace tavrine::testing
