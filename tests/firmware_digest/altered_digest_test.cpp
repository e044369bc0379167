// A build whose firmware does not have the digest it expects. The
// self-hosted compiler is trusted with no verdict, so no road's answer
// depends on it: the roads that run a program never ask it, the artifact
// roads ask it only for a program the checker accepts and keep the native
// error when its module cannot be had, and a program the native compiler
// accepts is not affected.
#include <gtest/gtest.h>

#include "language/service.h"
#include "support/sha256.h"
#include "selfhostcompiler/firmware.h"
#include "selfhostcompiler/selfhost.h"
#include "tavrine/roads/compile_chains.h"

namespace tavrine {
namespace {

const std::string kWant = "0000000000000000000000000000000000000000000000000000000000000000";

std::string digestMessage() {
  return "self-hosted compiler firmware digest is " + sha256::hex(selfhost::embeddedFirmware().bytes) + ", want " +
         kWant;
}

// Checks clean but cannot compile: a function of 300 parameters does not
// fit in a function's 256 registers.
std::string tooManyParameters() {
  std::string params, args;
  for (int i = 0; i < 300; ++i) {
    params += " a" + std::to_string(i);
    args += " " + std::to_string(i);
  }
  return "use \"std/cli.tvn\"\n\napp hello\n  cli\n    main main\n\ndef f [" + params.substr(1) +
         "]\n  a0\n\ndef main [args: Vector[String]]\n  let x (f" + args + ")\n  cli.response \"x\" \"\" 0\n";
}

const bytecode::SourceMap kRefused = {{"main.tvn", "def f [x: Int] -> Int\n  + x \"a\"\n\nf 1\n"}};

// Checks clean, and the native compiler refuses it: the one kind of
// program for which the artifact roads ask the firmware.
const bytecode::SourceMap kCheckedClean = {
    {"main.tvn",
     "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\nrecord R\n  a: Int\n\ndef main [args: Vector[String]]\n  "
     "let r\n    R\n      :a 1 2\n  cli.success \"{r.a}\"\n"}};

TEST(AlteredFirmwareDigest, NoRoadsVerdictDependsOnTheFirmware) {
  for (int i = 0; i < 2; ++i) {
    auto app = cmd::compileApplicationContext(std::nullopt, "main.tvn", kRefused);
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().message,
              "main.tvn:4:1: top-level forms must be use, const, intrinsic, record, variant, protocol, implement, "
              "def, async def, test, or app");
  }

  auto tests = cmd::compileTestsContext(std::nullopt, "main_test.tvn",
                                        {{"main_test.tvn", "test \"t\"\n  + 1 \"a\"\n"}});
  ASSERT_FALSE(tests);
  EXPECT_EQ(tests.error().message, "main_test.tvn:2:7: argument 2 to + must be Number, got String");

  auto module = cmd::compileModule("main.tvn", kRefused);
  ASSERT_FALSE(module);
  EXPECT_EQ(module.error().message, "main.tvn:2:7: argument 2 to + must be Number, got String");

  // The artifact road asks the firmware, which cannot be had: the native
  // error stands, at the user's file, as `check` reports it.
  auto asked = cmd::compileModule("main.tvn", kCheckedClean);
  ASSERT_FALSE(asked);
  auto checked = language::ProjectDiagnostics(kCheckedClean, "main.tvn", true, {});
  ASSERT_FALSE(checked.empty());
  EXPECT_EQ(asked.error().message, checked[0].path + ":" + std::to_string(checked[0].primary.start.line) + ":" +
                                       std::to_string(checked[0].primary.start.column) + ": " + checked[0].message);
  EXPECT_TRUE(asked.error().message.starts_with("main.tvn:13:7: ")) << asked.error().message;

  // `check`: the native compiler's refusal at its place.
  auto diagnostics = language::ProjectDiagnostics({{"main.tvn", tooManyParameters()}}, "main.tvn", true, {});
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].code, "C0001");
  EXPECT_EQ(diagnostics[0].path, "main.tvn");
  EXPECT_EQ(diagnostics[0].message, "function f requires more than 256 registers");
}

TEST(AlteredFirmwareDigest, TheFirmwareStillReportsItsDigestWhenAsked) {
  auto asked = selfhost::CompileFilesEntry("main.tvn", kRefused, "");
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().text(), digestMessage());
}

TEST(AlteredFirmwareDigest, AProgramTheNativeCompilerAcceptsIsNotAffected) {
  auto module = cmd::compileModule("main.tvn", {{"main.tvn", "+ 1 2\n"}});
  EXPECT_TRUE(module) << module.error().message;
}

}  // namespace
}  // namespace tavrine
