// What users read of their own declarations, through the real roads: a
// variant's JSON text and a failed expectation's place name things as the
// source writes them, never by module-qualified names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tavrine/dispatch.h"

namespace tavrine::cmd {
namespace {

namespace fs = std::filesystem;

class SourceNames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrine-names-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string write(const std::string& name, const std::string& text) {
    fs::path p = root_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // Compiles `source` and runs the module: the compile failure's text, or
  // exec's outcome.
  RoadOutcome compileAndExec(const std::string& name, const std::string& source) {
    const std::string path = write(name, source);
    const std::string out = (root_ / (name + "c")).string();
    RoadOutcome compiled = runCommandLine({"compile", path, "-o", out});
    if (compiled.status != 0) return compiled;
    return runCommandLine({"exec", out});
  }
  fs::path root_;
};

constexpr const char* kShape = "variant Shape\n  Circle r: Float\n  Dot\n\n";

TEST_F(SourceNames, AVariantHasOneJsonTextOnEveryRoad) {
  const RoadOutcome printed = compileAndExec("prog.tvn", std::string(kShape) + "[(Circle 2.5) Dot]\n");
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(printed.out,
            "{\n  \"ok\": true,\n  \"value\": [\n    {\n      \"case\": \"Circle\",\n      \"value\": 2.5\n    },\n"
            "    {\n      \"case\": \"Dot\"\n    }\n  ]\n}\n");
  // The same value through json.stringify, and a case declared in another
  // module, read the same.
  write("geo.tvn", std::string("export\n  Shape\n  Circle\n\n") + kShape);
  const RoadOutcome text = compileAndExec("main.tvn", "use \"geo\"\n\njson.stringify (geo.Circle 2.5)\n");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find(R"("value": "{\"case\":\"Circle\",\"value\":2.5}")"), std::string::npos) << text.out;
  const RoadOutcome imported = compileAndExec("other.tvn", "use \"geo\"\n\ngeo.Circle 1.5\n");
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("\"case\": \"Circle\""), std::string::npos) << imported.out;
}

TEST_F(SourceNames, AFailedExpectationIsPlacedAtItsCaller) {
  struct Case {
    const char* what;
    std::string source;
    std::string place;
  };
  const std::string use = "use \"std/testing\"\n\n";
  const std::vector<Case> cases = {
      {"last expression of the entry", use + "testing.equal 1 2\n", "t.tvn:3:1: expectation failed: expected 2, received 1"},
      {"last expression of a function", use + "def f [x: Int]\n  testing.check (> x 3) \"too small\"\n\nf 1\n",
       "t.tvn:4:3: expectation failed: too small"},
      {"inside a let", use + "let r (testing.is-true false)\nif r 1 2\n", "t.tvn:3:7: expectation failed"},
  };
  for (const Case& c : cases) {
    const RoadOutcome o = compileAndExec("t.tvn", c.source);
    EXPECT_EQ(o.status, 1) << c.what;
    EXPECT_NE(o.err.find(c.place), std::string::npos) << c.what << ": " << o.err;
    EXPECT_EQ(o.err.find("std/testing.tvn"), std::string::npos) << c.what << ": " << o.err;
  }
  // Passing expectations still give their value.
  const RoadOutcome passed = compileAndExec("p.tvn", use + "testing.equal 2 2\n");
  EXPECT_EQ(passed.status, 0) << passed.err;
  EXPECT_EQ(passed.out, "{\n  \"ok\": true,\n  \"value\": true\n}\n");
}

}  // namespace
}  // namespace tavrine::cmd
