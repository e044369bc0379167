// Programs using `cond` and a procedural macro of their own through every
// road: compile and exec, run, check and expand with its trace.
#include <gtest/gtest.h>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

// `grade` uses cond; `twice` is the program's own transformer, helped by a
// phase-1 function.
const char* kProgram =
    "use \"std/cli.tvn\"\n"
    "use syntax \"std/control\"\n"
    "  cond\n"
    "\n"
    "app tool\n"
    "  cli\n"
    "    main main\n"
    "\n"
    "syntax\n"
    "  def doubled [s: Syntax] -> Syntax\n"
    "    syntax\n"
    "      + (unsyntax s) (unsyntax s)\n"
    "\n"
    "macro twice [x: Syntax] -> Syntax\n"
    "  expand\n"
    "    doubled x\n"
    "\n"
    "def grade [n: Int] -> String\n"
    "  cond\n"
    "    case (>= n 90)\n"
    "      \"A\"\n"
    "    case (>= n 80)\n"
    "      \"B\"\n"
    "    otherwise\n"
    "      \"C\"\n"
    "\n"
    "def label [arg: String] -> String\n"
    "  grade (twice (int arg))\n"
    "\n"
    "def main [args: Vector[String]] -> cli.Response\n"
    "  cli.response (join (map label args) \",\") \"\" 0\n";

// Owns the scratch directory its commands work in. Construction writes the source there as
// main.tvn, and run hands the same directory to the command, so tests can name main.tvn and
// main.tvnc by relative paths.
struct Program {
  ScratchDirectory dir;
  Program(const std::string& text = kProgram) { dir.write("main.tvn", text); }
  CommandResult run(std::vector<std::string> args) { return runTavrine(args, "", dir.path()); }
};

TEST(ProceduralMacrosRoad, CompileExecRunAndCheck) {
  Program p;
  CommandResult compiled = p.run({"compile", "main.tvn", "-o", "main.tvnc"});
  ASSERT_EQ(compiled.status, 0) << compiled.out << compiled.err;
  // Arguments are doubled before grading: 50 gives 100 and an A, 41 gives 82 and a B, 3 gives 6
  // and a C. This reads the artifact written by the compile step, so that step has to succeed
  // first.
  CommandResult exec = p.run({"exec", "main.tvnc", "--", "50", "41", "3"});
  EXPECT_EQ(exec.status, 0) << exec.err;
  EXPECT_EQ(exec.out, "A,B,C");
  // 45 doubles to exactly 90, the lowest value that still earns an A.
  CommandResult run = p.run({"run", "main.tvn", "--", "45"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "A");
  CommandResult check = p.run({"check", "main.tvn"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(ProceduralMacrosRoad, ExpandWithItsTrace) {
  Program p;
  CommandResult r = p.run({"expand", "main.tvn", "--trace"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("# expansion 1: std/control.tvn::cond depth 0 at main.tvn:19:3\n"
                       "#   if (>= n 90)\n#     \"A\"\n#     if (>= n 80)\n#       \"B\"\n#       \"C\"\n"),
            std::string::npos)
      << r.out;
  // twice copies the syntax of its argument, not its value, so (int arg) appears two times. In the
  // expanded source the sum then replaces the whole call.
  EXPECT_NE(r.out.find("# expansion 2: main.tvn::twice depth 0 at main.tvn:28:9\n#   + (int arg) (int arg)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("def label [arg: String] -> String\n  grade (+ (int arg) (int arg))\n"), std::string::npos) << r.out;
}

// `grade` of `arms` arms, written as a `cond` or as an `if`/`elif` chain,
// in a command that prints `grade` of each argument.
std::string longChain(bool cond, int arms) {
  std::string out = "use \"std/cli.tvn\"\n";
  if (cond) out += "use syntax \"std/control\"\n  cond\n";
  out += "\napp tool\n  cli\n    main main\n\ndef grade [n: Int] -> Int\n";
  if (cond) out += "  cond\n";
  // Arm k matches n equal to k and yields 7 * k; other values reach the closing -1. A plain chain
  // opens with if and goes on with elif, while the cases of a cond look alike and sit one level
  // deeper.
  for (int k = 0; k < arms; ++k) {
    const std::string test = "(= n " + std::to_string(k) + ")\n", value = std::to_string(k * 7) + "\n";
    out += cond ? "    case " + test + "      " + value : (k ? "  elif " : "  if ") + test + "    " + value;
  }
  out += cond ? "    otherwise\n      -1\n" : "  else\n    -1\n";
  return out + "\ndef label [arg: String] -> String\n  str (grade (int arg))\n\n"
               "def main [args: Vector[String]] -> cli.Response\n  cli.response (join (map label args) \",\") \"\" 0\n";
}

// A `cond` beyond 1024 cases once nested a transformer call per case past
// the evaluator's depth; a chain of arms once kept registers per finished
// arm. Every road takes both.
TEST(ProceduralMacrosRoad, LongChainsOnEveryRoad) {
  for (bool cond : {true, false}) {
    const int arms = 1200;
    const std::string what = cond ? "cond" : "elif";
    Program p(longChain(cond, arms));
    CommandResult compiled = p.run({"compile", "main.tvn", "-o", "main.tvnc"});
    ASSERT_EQ(compiled.status, 0) << what << ": " << compiled.out << compiled.err;
    // The inputs hit the first arm, a middle one (600 * 7 = 4200), the last (1199 * 7 = 8393) and,
    // with 1200, the fallback.
    CommandResult exec = p.run({"exec", "main.tvnc", "--", "0", "600", "1199", "1200"});
    EXPECT_EQ(exec.status, 0) << what << ": " << exec.err;
    EXPECT_EQ(exec.out, "0,4200,8393,-1") << what;
    CommandResult run = p.run({"run", "main.tvn", "--", "3"});
    EXPECT_EQ(run.out, "21") << what << ": " << run.err;
    CommandResult check = p.run({"check", "main.tvn"});
    EXPECT_EQ(check.status, 0) << what << ": " << check.out << check.err;
    CommandResult expand = p.run({"expand", "main.tvn"});
    EXPECT_EQ(expand.status, 0) << what << ": " << expand.err;
    // One search serves both forms: a cond expands to if tests, and elif (= n 1199) contains the
    // sought text as well.
    EXPECT_NE(expand.out.find("if (= n 1199)\n"), std::string::npos) << what;
  }
}

TEST(ProceduralMacrosRoad, AFaultyCondIsReportedAtItsInvocationOnEveryRoad) {
  Program p("use syntax \"std/control\"\n  cond\n\ndef f [n: Int] -> Int\n  cond\n    case (> n 1)\n      1\n");
  for (const char* road : {"compile", "expand"}) {
    CommandResult r = p.run({road, "main.tvn"});
    EXPECT_EQ(r.status, 1) << road;
    EXPECT_NE((r.out + r.err).find("main.tvn:5:3: cond requires a final otherwise clause"), std::string::npos)
        << road << ": " << r.out << r.err;
  }
  // check delivers the fault as JSON on standard output, so the message is sought there as a
  // quoted field without the position in front.
  CommandResult check = p.run({"check", "main.tvn"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("\"message\": \"cond requires a final otherwise clause\""), std::string::npos) << check.out;
}

}  // namespace
}  // namespace tavrine::testing
