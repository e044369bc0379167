// The roads that write artifacts take the self-hosted compiler's module when
// it accepts a program both native compilers refuse; the roads that run
// keep an error, and so does the loop for a declaration. The program's match arm names a case with a payload but
// binds none, which the native compiler refuses and the firmware, which
// checks no payloads, compiles.
#include <gtest/gtest.h>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

const char* kOnlyTheFirmwareAccepts =
    "variant Shape\n"
    "  Circle r: Float\n"
    "  Dot\n"
    "\n"
    "def area [s: Shape] -> Float\n"
    "  match s\n"
    "    Circle\n"
    "      1.0\n"
    "    Dot\n"
    "      0.5\n"
    "\n"
    "area Dot\n";

TEST(SelfHostedRoads, CompileWritesTheFirmwaresModule) {
  ScratchDirectory dir;
  dir.write("main.tvn", kOnlyTheFirmwareAccepts);
  CommandResult compiled = runTavrine({"compile", "main.tvn", "-o", "out.tvnc"}, "", dir.path());
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  CommandResult ran = runTavrine({"exec", dir.path("out.tvnc")});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "{\n  \"ok\": true,\n  \"value\": 0.5\n}\n");
}

// The loop keeps a declaration only when the native compiler accepts it:
// a fault kept so would be reported again with every later entry, so it is
// reported once, when the declaration is entered.
TEST(SelfHostedRoads, TheLoopKeepsNoDeclarationTheNativeCompilerRefuses) {
  ScratchDirectory dir;
  std::string entries = std::string(kOnlyTheFirmwareAccepts) + "\n";
  CommandResult r = runTavrine({"repl"}, entries, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\nC0001 3:5 Circle requires a payload binding\nC0001 1:1 unknown name area\n");
}

TEST(SelfHostedRoads, RunStillRefusesIt) {
  ScratchDirectory dir;
  dir.write("main.tvn", kOnlyTheFirmwareAccepts);
  CommandResult r = runTavrine({"run", "main.tvn"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "application bytecode requires one named app\n");
}

// The firmware types nothing, but must not count a run of views, which
// the native compiler refuses to: the native error stands on the road
// that would otherwise write the firmware's module.
TEST(SelfHostedRoads, CompileKeepsTheNativeRefusalOfACountOfViews) {
  ScratchDirectory dir;
  dir.write("main.tvn",
            "use \"std/cli.tvn\"\n"
            "\n"
            "app counted\n"
            "  cli\n"
            "    main main\n"
            "\n"
            "def items [n: Int] -> Views\n"
            "  views\n"
            "    span \"a\"\n"
            "    when (> n 0)\n"
            "      span \"b\"\n"
            "\n"
            "def main [args: Vector[String]] -> cli.Response\n"
            "  cli.response (str (length (items 1))) \"\" 0\n");
  CommandResult compiled = runTavrine({"compile", "main.tvn", "-o", "out.tvnc"}, "", dir.path());
  EXPECT_EQ(compiled.status, 1);
  EXPECT_EQ(compiled.err, "main.tvn:14:29: length value must be String, Vector, or Dict, got Views\n");
}

}  // namespace
}  // namespace tavrine::testing
