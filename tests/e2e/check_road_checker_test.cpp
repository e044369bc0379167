// `tavrine check` reports the static checker's findings: a test module
// without an application, and a misspelt name with its fix, byte for byte.
#include <gtest/gtest.h>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

TEST(CheckRoadChecker, ACleanTestModuleNeedsNoApplication) {
  ScratchDirectory dir;
  dir.write("main_test.tvn", "def twice [x: Int] -> Int\n  * x 2\n\ntest \"twice\"\n  = (twice 2) 4\n");
  CommandResult r = runTavrine({"check", dir.path("main_test.tvn")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "{\n  \"ok\": true\n}\n");
}

TEST(CheckRoadChecker, AMisspeltNameComesWithItsFix) {
  ScratchDirectory dir;
  dir.write("main_test.tvn", "def f [x: String] -> Int\n  lenght x\n\ntest \"f\"\n  = (f \"a\") 1\n");
  CommandResult r = runTavrine({"check", dir.path("main_test.tvn")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("\"code\": \"S0001\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"path\": \"main_test.tvn\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"message\": \"unknown name lenght; did you mean length?\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"title\": \"Replace with length\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"newText\": \"length\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"ok\": false"), std::string::npos) << r.out;
}

TEST(CheckRoadChecker, AnUnannotatedCommandLineMainIsTypedFromItsBody) {
  // The entry's checks read the types the checker filled in: its uses make
  // `args` a Vector and its body makes the result a cli.Response.
  const std::string head = "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\n"
                           "def shout [x]\n  join [x \"!\"] \"\"\n\n";
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"typed by its uses", "def main [args]\n  cli.response (shout (first args)) \"\" 0\n", 0, nullptr},
      {"no use makes it a Vector", "def main [args]\n  cli.response (+ args 1) \"\" 0\n", 1, "cli main expects one argument Vector"},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    dir.write("main.tvn", head + c.body);
    CommandResult r = runTavrine({"check", dir.path("main.tvn")});
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
    if (c.message)
      EXPECT_NE(r.out.find(std::string("\"message\": \"") + c.message + "\""), std::string::npos) << c.name << "\n" << r.out;
    else
      EXPECT_EQ(r.out, "{\n  \"ok\": true\n}\n") << c.name;
  }
}

}  // namespace
}  // namespace tavrine::testing
