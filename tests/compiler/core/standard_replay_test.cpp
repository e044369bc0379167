// Light standard functions replayed from the build's probe records: the
// module must be byte for byte the one their light lowering gives, and the
// records the build carries must be what probing the modules gives now.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bytecode/codec.h"
#include "compiler/application/application.h"
#include "compiler/modules/standard_probe.h"
#include "core_harness.h"
#include "phase0/stdmodules/standard_modules.h"

namespace tavrine::compiler::testing {
namespace {

struct compiled {
  std::string bytes;  // the encoded module, or "error: ..." with the failure
  size_t replayed = 0;
};

// Through the application road when the entry declares an app, as `run`
// compiles; through the plain one otherwise.
compiled compileWith(const SourceFiles& files, bool replay) {
  compiled out;
  CompileOptions options;
  options.replayStandardLight = replay;
  options.replayed = &out.replayed;
  std::optional<Expected<bytecode::Module>> plain;
  auto app = CompileApplicationOrPlainFiles("main.tvn", files, plain, options);
  Expected<bytecode::Module> module = app ? Expected<bytecode::Module>(std::move(app->Module))
                                          : plain ? std::move(*plain) : std::unexpected(app.error());
  if (!module) {
    out.bytes = "error: " + module.error().text();
    return out;
  }
  auto bytes = bytecode::Encode(*module);
  out.bytes = bytes ? *bytes : "error: " + bytes.error().message;
  return out;
}

std::string_view probeFileOf(std::string_view module) {
  for (const embedded::File& file : standardProbeFiles())
    if (file.path == std::string(module) + ".replay") return file.bytes;
  return {};
}

struct replayCase {
  const char* what;
  fileList files;
  bool replays;  // whether the compilation is expected to replay
  bool compiles = true;
};

TEST(StandardReplay, ReplayGivesTheModuleOfTheLightLowering) {
  const std::vector<replayCase> cases = {
      {"a command-line hello, as run compiles it",
       {{"main.tvn", "use \"std/cli.tvn\"\n\napp hello\n  cli\n    main main\n\n"
                     "def main [args: Vector[String]]\n  cli.response \"Hello\\n\" \"\" 0\n"}},
       true},
      {"own anonymous function and fold after the standard ones",
       {{"main.tvn", "use \"std/vectors\"\ndef main [xs]\n  vectors.count\n    fn [x]\n      > x (+ 1 1)\n    xs\n"
                     "main [1 2 3]"}},
       true},
      // The folds of a function reuse a pool entry of the same value, the
      // latest one, and a kept function's constants are numbered by the
      // first entry kept code uses: one a light function left decides.
      {"own fold to a number a light function left in the pool",
       {{"main.tvn", "use \"std/vectors\"\ndef main [n: Int] -> Int\n  if (> n 3)\n    - 2 3\n    + n 100\nmain 1"}},
       true},
      {"own fold to a text a light function left in the pool",
       {{"main.tvn", "use \"std/vectors\"\ndef main [s: String] -> String\n  if (= s \"q\")\n    \"z\"\n"
                     "    concat \"find did not match\" \" any Vector value\"\nmain \"a\""}},
       true},
      {"own calls close a parameter, so signatures are inferred again",
       {{"main.tvn", "use \"std/vectors\"\ndef f [x]\n  + x 1\nlet n\n  vectors.count\n    fn [y]\n      > y 0\n"
                     "    [1 2]\nf n"}},
       true},
      {"a standard function the light ones call, named by the program",
       {{"main.tvn", "use \"std/cli.tvn\"\nuse \"std/vectors\"\ndef big [x: Int] -> Bool\n  > x 1\n"
                     "def f [xs: Vector[Int]] -> Result[Int, String]\n  vectors.find big xs\nf [1 2 3]"}},
       true},
      {"parsing options names much of its module",
       {{"main.tvn", "use \"std/cli.tvn\"\ncli.parse [\"-v\" \"x\"] [(cli.flag \"verbose\" \"v\" \"More\")]"}}, true},
      {"own module between the standard ones",
       {{"main.tvn", "use \"lib\"\nuse \"std/math\"\nlib.twice 3"},
        {"lib.tvn", "use \"std/vectors\"\ndef twice [x]\n  let n\n    vectors.count\n      fn [y]\n        > y 0\n"
                    "      [1 2]\n  * x n"}},
       false},
      {"standard modules that no one probe loads together",
       {{"main.tvn", "use \"std/sort\"\nuse \"std/strings\"\n"
                     "let words (sort.ascending [\"b\" \"a\"])\nstrings.repeat (strings.capitalize \"xy\") (+ 1 2)"}},
       false},
      {"a light function reaching one its probe settled",
       {{"main.tvn", "use \"std/music_builder.tvn\"\nlet v music_builder.copy-selection\n0"}}, false},
      {"a program whose observed calls fail where its probe's did not",
       {{"main.tvn", "use \"std/music_builder.tvn\"\nlet v music_builder.Builder\n0"}}, false, false},
      {"a macro of the program's own",
       {{"main.tvn", "use \"std/vectors\"\nmacro twice [x]\n  syntax\n    + x x\n"
                     "vectors.count\n  fn [y]\n    > y 0\n  [(twice 1)]"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    compiled replayed = compileWith(filesOf(c.files), true);
    compiled lowered = compileWith(filesOf(c.files), false);
    EXPECT_EQ(lowered.replayed, 0u);
    EXPECT_EQ(replayed.replayed > 0, c.replays);
    EXPECT_EQ(replayed.bytes, lowered.bytes);
    EXPECT_EQ(!replayed.bytes.starts_with("error: "), c.compiles) << replayed.bytes;
  }
}

// `run` compiles an application on its own road; `compile` takes the one
// that falls back to a plain program. Both give one module.
std::string runModule(const SourceFiles& files) {
  auto app = CompileApplicationFilesContext(Cancellation(), "main.tvn", files);
  if (!app) return "error: " + app.error().text();
  auto bytes = bytecode::Encode(app->Module);
  return bytes ? *bytes : "error: " + bytes.error().message;
}

// Every example program, as `compile` and, for an application, `run`
// compile it.
TEST(StandardReplay, ExamplesCompileAsWithoutReplay) {
  size_t replaying = 0, applications = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TAVRINE_SOURCE_DIR) + "/examples")) {
    if (!entry.is_directory()) continue;
    SourceFiles files;
    for (const auto& file : std::filesystem::directory_iterator(entry.path())) {
      if (file.path().extension() != ".tvn") continue;
      std::ifstream in(file.path());
      std::stringstream text;
      text << in.rdbuf();
      files[file.path().filename().string()] = text.str();
    }
    if (!files.count("main.tvn")) continue;
    SCOPED_TRACE(entry.path().filename().string());
    compiled replayed = compileWith(files, true);
    EXPECT_EQ(replayed.bytes, compileWith(files, false).bytes);
    replaying += replayed.replayed > 0;
    if (files.at("main.tvn").find("\napp ") != std::string::npos) {
      ++applications;
      EXPECT_EQ(runModule(files), replayed.bytes);
    }
  }
  EXPECT_GT(replaying, 2u);
  EXPECT_GT(applications, 2u);
}

TEST(StandardReplay, RecordsReadBackAsWritten) {
  std::string_view bytes = probeFileOf("std/cli.tvn");
  ASSERT_FALSE(bytes.empty());
  auto record = DecodeStandardProbe(bytes);
  ASSERT_TRUE(record);
  EXPECT_EQ(EncodeStandardProbe(*record), bytes);
  EXPECT_EQ(record->modules, (std::vector<std::string>{"std/cli.tvn", "std/vectors.tvn"}));
  // Cut anywhere, or with a stray byte after it, a record is refused.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{9}, bytes.size() / 2, bytes.size() - 1})
    EXPECT_FALSE(DecodeStandardProbe(bytes.substr(0, cut))) << cut;
  EXPECT_FALSE(DecodeStandardProbe(std::string(bytes) + '\0'));
}

// A record left from an older compiler would replay what that compiler
// did: each must be what probing its module gives now.
TEST(StandardReplay, CarriedRecordsAreTheProbesOfTheirModules) {
  size_t nonEmpty = 0;
  for (std::string_view path : phase0::StandardModulePaths()) {
    SCOPED_TRACE(std::string(path));
    auto record = ProbeStandardModule(std::string(path));
    std::string expected = record ? EncodeStandardProbe(*record) : std::string();
    EXPECT_EQ(probeFileOf(path), expected);
    nonEmpty += !expected.empty();
  }
  EXPECT_FALSE(probeFileOf("std/vectors.tvn").empty());
  EXPECT_GT(nonEmpty, 20u);
}

}  // namespace
}  // namespace tavrine::compiler::testing
