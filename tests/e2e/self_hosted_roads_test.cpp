// The self-hosted compiler types nothing, so no road takes its module for a
// program with a fault: the program's match arm names a case with a payload
// but binds none, which the native compiler and the checker refuse and the
// firmware, which checks no payloads, would compile. Every road names the
// checker's fault instead.
#include <filesystem>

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

TEST(SelfHostedRoads, CompileWritesNoModuleForIt) {
  ScratchDirectory dir;
  dir.write("main.tvn", kOnlyTheFirmwareAccepts);
  CommandResult compiled = runTavrine({"compile", "main.tvn", "-o", "out.tvnc"}, "", dir.path());
  EXPECT_EQ(compiled.status, 1);
  EXPECT_EQ(compiled.err, "main.tvn:7:5: Circle requires a payload binding\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path("out.tvnc")));
}

// The loop keeps a declaration only when the native compiler accepts it:
// a fault kept so would be reported again with every later entry, so it is
// reported once, when the declaration is entered.
TEST(SelfHostedRoads, TheLoopKeepsNoDeclarationTheNativeCompilerRefuses) {
  ScratchDirectory dir;
  std::string entries = std::string(kOnlyTheFirmwareAccepts) + "\n";
  CommandResult r = runTavrine({"repl"}, entries, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\nS0007 3:5 Circle requires a payload binding\nC0001 1:1 unknown name area\n");
}

TEST(SelfHostedRoads, RunNamesWhatCheckNames) {
  // A program without an app is no application: `check` and `run` both
  // name its first top-level expression.
  ScratchDirectory dir;
  dir.write("main.tvn", kOnlyTheFirmwareAccepts);
  CommandResult r = runTavrine({"run", "main.tvn"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "main.tvn:12:1: top-level forms must be use, const, intrinsic, record, variant, protocol, implement, def, "
            "async def, test, or app\n");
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
