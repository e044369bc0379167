// `tavrine check FILE`: one JSON object on standard output, "ok" true and
// status 0 for a clean program, the sorted diagnostics and status 1
// otherwise, usage faults with status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"
#include "jsonvalue/record.h"

namespace tavrine::testing {
namespace {

constexpr const char* kCheckedCliProgram =
    "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\ndef main [args: Vector[String]] -> cli.Response\n"
    "  cli.response (join args \",\") \"\" 0\n";

TEST(CheckRoad, CleanApplicationPrintsOkTrue) {
  ScratchDirectory dir;
  dir.write("main.tvn", kCheckedCliProgram);
  CommandResult r = runTavrine({"check", dir.path("main.tvn")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"ok\": true\n}\n");
  EXPECT_EQ(r.err, "");
}

TEST(CheckRoad, ReaderAndModuleIssuesAcrossFilesSortedByPath) {
  ScratchDirectory dir;
  dir.write("main.tvn", "use \"b\"\nuse \"missing\"\n\nb.f 1\n");
  dir.write("b.tvn", "def f [x]\n  (+ x 1\n");
  CommandResult r = runTavrine({"check", dir.path("main.tvn")});
  EXPECT_EQ(r.status, 1) << r.err;
  std::string expected =
      "{\n  \"diagnostics\": [\n"
      "    {\n      \"code\": \"P0004\",\n      \"path\": \"b.tvn\",\n      \"message\": \"unclosed delimiter\",\n"
      "      \"primary\": {\n        \"start\": {\n          \"offset\": 18,\n          \"line\": 2,\n"
      "          \"column\": 9\n        },\n        \"end\": {\n          \"offset\": 18,\n"
      "          \"line\": 2,\n          \"column\": 9\n        }\n      },\n"
      "      \"fixes\": [\n        {\n          \"title\": \"Insert closing delimiter\",\n"
      "          \"span\": {\n            \"start\": {\n              \"offset\": 18,\n              \"line\": 2,\n"
      "              \"column\": 9\n            },\n            \"end\": {\n              \"offset\": 18,\n"
      "              \"line\": 2,\n              \"column\": 9\n            }\n          },\n"
      "          \"newText\": \")\"\n        }\n      ]\n    },\n"
      "    {\n      \"code\": \"M0001\",\n      \"path\": \"main.tvn\",\n"
      "      \"message\": \"module not found: missing.tvn\",\n"
      "      \"primary\": {\n        \"start\": {\n          \"offset\": 12,\n          \"line\": 2,\n"
      "          \"column\": 5\n        },\n        \"end\": {\n          \"offset\": 21,\n"
      "          \"line\": 2,\n          \"column\": 14\n        }\n      }\n    }\n"
      "  ],\n  \"ok\": false\n}\n";
  EXPECT_EQ(r.out, expected);
}

TEST(CheckRoad, ProgramThatDoesNotCompileIsNeverOk) {
  ScratchDirectory dir;
  // Reads and links, but declares no application.
  dir.write("main.tvn", "def f [x]\n  + x 1\n\nf 2\n");
  CommandResult r = runTavrine({"check", dir.path("main.tvn")});
  EXPECT_EQ(r.status, 1) << r.err;
  // Both searches are needed to pin the verdict: "ok" must be there as false, and must not appear
  // anywhere as true.
  EXPECT_NE(r.out.find("\"ok\": false"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"ok\": true"), std::string::npos) << r.out;
}

// One acceptance rule on both roads: an application that compiles passes
// `check`, and one that `check` refuses for an event binding `compile`
// refuses with the same message.
TEST(CheckRoad, CheckAndCompileAcceptTheSameApplications) {
  // Shared head of the rows below. It names `start`, `step` and `show`, so each row has to define
  // all three.
  const std::string gui = "app A\n  gui\n    init start\n    update step\n    view show\n";
  // `Chose` carries a text and `Cleared` carries nothing. That difference is what the refused rows
  // rest on: they hand `Chose` to events that accept only a constructor without arguments.
  const std::string messages = "variant Msg\n  Chose text: String\n  Cleared\n";
  struct row {
    const char* what;
    std::string source;
    std::string refusal;  // empty: both accept
  };
  const row rows[] = {
      {"an input bound to a record model",
       "record Form\n  name: String\n" + gui + messages +
           "def start []\n  Form\n    :name \"a\"\ndef step [model message]\n  model\n"
           "def show [model]\n  div\n    input :bind model.name\n    p model.name\n",
       ""},
      {"the empty dictionary in parentheses beside std/dicts",
       "use \"std/dicts.tvn\"\n" + gui + messages +
           "def start []\n  dict\n    :seen (dict)\ndef step [model message]\n  assoc model \"seen\" (dict)\n"
           "def show [model]\n  p (str (length model.seen))\n",
       ""},
      {"a picked option handed to a constructor by change",
       gui + messages + "def start []\n  dict\n    :f \"\"\ndef step [model message]\n  model\n"
                        "def show [model]\n  select :on-change Chose\n    option \"a\"\n",
       ":on-change requires a zero-argument message constructor"},
      {"a click handed to a constructor",
       gui + messages + "def start []\n  dict\n    :f \"\"\ndef step [model message]\n  model\n"
                        "def show [model]\n  button :on-click Chose\n",
       ":on-click requires a zero-argument message constructor"},
  };
  // Each row gets a directory of its own, so neither a source nor a compiled file of one row can
  // be seen by the next.
  for (const row& r : rows) {
    ScratchDirectory dir;
    dir.write("main.tvn", r.source);
    CommandResult checked = runTavrine({"check", dir.path("main.tvn")});
    CommandResult compiled = runTavrine({"compile", dir.path("main.tvn"), "-o", dir.path("main.tvnc")});
    // The accepted rows must leave the loop here: searching for an empty refusal would match any
    // output, and the status checks below expect failure.
    if (r.refusal.empty()) {
      EXPECT_EQ(checked.status, 0) << r.what << "\n" << checked.out;
      EXPECT_EQ(compiled.status, 0) << r.what << "\n" << compiled.out << compiled.err;
      continue;
    }
    EXPECT_EQ(checked.status, 1) << r.what;
    // `check` puts its refusal into the JSON on standard output, so the text and the code are
    // looked for there.
    EXPECT_NE(checked.out.find(r.refusal), std::string::npos) << r.what << "\n" << checked.out;
    EXPECT_NE(checked.out.find("\"S0002\""), std::string::npos) << r.what << "\n" << checked.out;
    EXPECT_NE(compiled.status, 0) << r.what;
    // Both streams are searched as one, so the row holds the message to the same words without
    // fixing where `compile` prints it.
    EXPECT_NE((compiled.out + compiled.err).find(r.refusal), std::string::npos) << r.what << "\n" << compiled.err;
  }
}

// Whether `total` compiles hangs on nothing but its own calls: the
// unrelated `fill` beside it, whose body lowers only boxed, once made
// both roads refuse it ("dynamic get key must be Int or String, got Any").
TEST(CheckRoad, AFunctionCompilesWhateverItsNeighbours) {
  // `main` calls `total` alone; `fill` is only declared. `range 0 60` gives 0 to 59, and `total`
  // adds the items from index 0 until the index reaches the length, so the output is 59 * 60 / 2 =
  // 1770.
  ScratchDirectory dir;
  dir.write("main.tvn",
            "use \"std/cli.tvn\"\n\nrecord Bag\n  items: Vector[Int]\n  n: Int\n\n"
            "def total [xs i]\n  if (>= i (length xs)) 0 (+ (get xs i) (total xs (+ i 1)))\n\n"
            "def fill [i b: Bag olds]\n  if (<= i 0) [b olds]\n    fill (- i 1)\n      with b\n"
            "        :items (append b.items i)\n      append olds b\n\n"
            "app tool\n  cli\n    main main\n\ndef main [args: Vector[String]] -> cli.Response\n"
            "  cli.response (str (total (range 0 60) 0)) \"\" 0\n");
  CommandResult check = runTavrine({"check", dir.path("main.tvn")});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // Running the program as well shows that it compiles and computes the right sum, which a passing
  // `check` alone would not.
  CommandResult run = runTavrine({"run", dir.path("main.tvn")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1770");
}

// An absent file is no finding about a program: standard output stays empty instead of holding a
// JSON report, and the reason goes to standard error. The status is 1, not the 2 of a usage fault.
TEST(CheckRoad, MissingFileIsAnErrorExit) {
  ScratchDirectory dir;
  CommandResult r = runTavrine({"check", dir.path("absent.tvn")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
}

// The part of an example's example.json that says how it is run.
struct ExampleRun {
  std::vector<std::string> arguments;
};
// Ties the JSON key "arguments" to the member. The test does not call this itself; it is the
// description the decoder uses for an ExampleRun.
void describeJson(jsonvalue::Fields& f, ExampleRun& e) {
  f.add("arguments", e.arguments);
}

// Reads in binary so that the comparison with a program's output is byte for byte. A file that
// cannot be opened yields an empty string, not an error.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A newcomer starts from the examples: each is an application that `check`
// takes and `run` runs to print what its expected.txt says.
TEST(CheckRoad, EveryExampleChecksAndRuns) {
  int examples = 0;
  for (const auto& dir : std::filesystem::directory_iterator(std::filesystem::path(TAVRINE_SOURCE_DIR) / "examples")) {
    // Loose files beside the example directories are skipped and not counted.
    if (!dir.is_directory()) continue;
    ++examples;
    const std::string main = (dir.path() / "main.tvn").string();
    CommandResult checked = runTavrine({"check", main});
    EXPECT_EQ(checked.status, 0) << main << ": " << checked.out << checked.err;
    ExampleRun how;
    // Unknown fields are let through because only the arguments matter here; example.json may hold
    // other keys.
    auto decoded = jsonvalue::DecodeStrict(readText(dir.path() / "example.json"), how,
                                           jsonvalue::DecodeOptions{.allowUnknownFields = true});
    // Unlike the EXPECT checks around it, a failure here ends the whole test, so the remaining
    // examples are not tried.
    ASSERT_TRUE(decoded) << dir.path() << ": " << decoded.error().message;
    std::vector<std::string> args = {"run", main};
    // The separator is added only when arguments follow it; an example without them is started as
    // plain `run main.tvn`.
    if (!how.arguments.empty()) {
      args.push_back("--");
      args.insert(args.end(), how.arguments.begin(), how.arguments.end());
    }
    CommandResult ran = runTavrine(args);
    EXPECT_EQ(ran.status, 0) << main << ": " << ran.err;
    EXPECT_EQ(ran.out, readText(dir.path() / "expected.txt")) << main;
  }
  // Keeps the loop from passing because it found little or nothing to check. It is a lower bound,
  // so adding examples needs no change here.
  EXPECT_GE(examples, 12);
}

}  // namespace
}  // namespace tavrine::testing
