// A build whose firmware does not have the digest it expects: every road
// that asks the self-hosted compiler reports why it could not, in place of
// the native error, since the program's answer cannot be trusted to be the
// whole story; a program the native compiler accepts is not affected.
#include <gtest/gtest.h>

#include "language/service.h"
#include "support/sha256.h"
#include "selfhostcompiler/firmware.h"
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

TEST(AlteredFirmwareDigest, EveryRoadReportsTheDigest) {
  auto app = cmd::compileApplicationContext(std::nullopt, "main.tvn", kRefused);
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message, digestMessage());

  auto tests = cmd::compileTestsContext(std::nullopt, "main_test.tvn",
                                        {{"main_test.tvn", "test \"t\"\n  + 1 \"a\"\n"}});
  ASSERT_FALSE(tests);
  EXPECT_EQ(tests.error().message, digestMessage());

  // The artifact roads: the self-hosted module cannot be had, so the
  // plain native error stands, as when the self-hosted compiler refuses.
  auto module = cmd::compileModule("main.tvn", kRefused);
  ASSERT_FALSE(module);
  EXPECT_EQ(module.error().message, "main.tvn:2:7: argument 2 to + must be Number, got String");

  // `check` and the editors' code actions: one C0001 at the entry, never
  // an empty list that would pass a program that does not compile.
  auto diagnostics = language::ProjectDiagnostics({{"main.tvn", tooManyParameters()}}, "main.tvn", true, {});
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].code, "C0001");
  EXPECT_EQ(diagnostics[0].path, "main.tvn");
  EXPECT_EQ(diagnostics[0].message, digestMessage());
  EXPECT_EQ(diagnostics[0].primary.start.line, 1);
  EXPECT_EQ(diagnostics[0].primary.start.column, 1);
}

TEST(AlteredFirmwareDigest, EveryCallInTheProcessGivesTheSameMessage) {
  for (int i = 0; i < 3; ++i) {
    auto app = cmd::compileApplicationContext(std::nullopt, "main.tvn", kRefused);
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().message, digestMessage());
  }
}

TEST(AlteredFirmwareDigest, AProgramTheNativeCompilerAcceptsIsNotAffected) {
  auto module = cmd::compileModule("main.tvn", {{"main.tvn", "+ 1 2\n"}});
  EXPECT_TRUE(module) << module.error().message;
}

}  // namespace
}  // namespace tavrine
