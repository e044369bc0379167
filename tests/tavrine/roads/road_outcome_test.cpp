// Roads run in process: each gives back its status and the texts it would
// print, and the calling process goes on (nothing exits or prints).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tavrine/dispatch.h"

namespace tavrine::cmd {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own, removed with everything in it afterwards, so files
// written by one test are never picked up by another, such as by `test` run on the whole root.
class RoadOutcomes : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` overwrites the six X's in place, so the pattern must be a writable string, and it
    // holds the real name only after the call.
    std::string pattern = (fs::temp_directory_path() / "tavrine-roads-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string write(const std::string& name, const std::string& text) {
    fs::path p = root_ / name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a road opens it.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  fs::path root_;
};

TEST_F(RoadOutcomes, EveryKindOfEndComesBackAsAnOutcome) {
  // The program joins its arguments to standard output, warns on standard error and ends with 3,
  // so each part of the outcome can be traced to it: "a" and "b" give "a,b".
  const std::string cli = write("tool.tvn",
                                "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\n"
                                "def main [args: Vector[String]]\n  cli.response (join args \",\") \"warn\\n\" 3\n");
  write("a_test.tvn", "test \"passes\"\n  true\n\ntest \"fails\"\n  false\n");
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;  // compared when not empty
  };
  // Status 2 covers words that are not understood and a filter that matches nothing; 1 covers a
  // road that fails or a failing test; 3 is the program's own status passed through.
  const std::vector<Case> cases = {
      {{"frobnicate"}, 2, "", "usage: tavrine version"},
      {{"run", cli, "x"}, 2, "", "usage: tavrine version"},
      {{"compile", cli, "--bogus"}, 2, "", "usage: tavrine version"},
      {{"disassemble", (root_ / "missing.tvnc").string()}, 1, "", "missing.tvnc"},
      {{"gui", cli}, 1, "", "native gui requires a gui application\n"},
      {{"run", cli, "--", "a", "b"}, 3, "a,b", "warn\n"},
      {{"test", root_.string(), "--filter", "zebra"}, 2, "", "no tests match filter \"zebra\"\n"},
      {{"test", (root_ / "a_test.tvn").string()}, 1,
       "PASS  passes  (a_test.tvn:1)\nFAIL  fails  (a_test.tvn:4)\n      test returned false instead of true\n"
       "\n1 passed, 1 failed\n",
       ""},
  };
  for (const Case& c : cases) {
    const RoadOutcome o = runCommandLine(c.words);
    EXPECT_EQ(o.status, c.status) << c.words[0] << " " << o.err;
    EXPECT_EQ(o.out, c.out) << c.words[0];
    if (!c.err.empty()) {
      // Errors are matched by a part of their text, whereas `out` is compared whole, even when it
      // should be empty.
      EXPECT_NE(o.err.find(c.err), std::string::npos) << c.words[0] << ": " << o.err;
    }
    EXPECT_FALSE(o.abandonThreads);
  }
  const RoadOutcome version = runCommandLine({"version", "--json"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("{\n  \"ok\": true,\n  \"version\": \"0.1.3\"")) << version.out;
  EXPECT_EQ(version.err, "");
}

// A streamed document, read in process, is the text jsonOutcome would
// have held; one that fails to encode is the error outcome.
TEST_F(RoadOutcomes, StreamedDocumentsSettleIntoTheirText) {
  // Each step wraps the value once more: from `[]` with n = 3 it becomes `[[]]`, `[[[]]]` and, at
  // n = 0, `[[[[]]]]`, the four nested vectors expected below.
  const std::string deep = write("deep.tvn", "def wrap [v n: Int]\n  if (<= n 0)\n    v\n    wrap [v] (- n 1)\n\n(wrap [] 3)\n");
  const std::string compiled = (root_ / "deep.tvnc").string();
  ASSERT_EQ(runCommandLine({"compile", deep, "-o", compiled}).status, 0);
  const RoadOutcome o = runCommandLine({"exec", compiled});
  EXPECT_EQ(o.status, 0) << o.err;
  // No document is left to stream: its text has already been moved into `out`.
  EXPECT_FALSE(o.outDocument);
  EXPECT_EQ(o.out, "{\n  \"ok\": true,\n  \"value\": [\n    [\n      [\n        []\n      ]\n    ]\n  ]\n}\n");

  // JSON has no number for NaN, so the writer fails while the document is being produced. The
  // outcome must then carry the error alone, with no partial text in `out`.
  const RoadOutcome failed = settled(streamedJsonOutcome([](json::Writer& w) { w.number(std::numeric_limits<double>::quiet_NaN()); }));
  EXPECT_EQ(failed.status, kExitError);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "json: unsupported value: NaN\n");
}

}  // namespace
}  // namespace tavrine::cmd
