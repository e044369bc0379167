// The differential harness in CI: a fixed seed set of generated programs,
// and every kept regression case, must give the same answer on every
// engine. The seed set keeps to the shapes whose faults are mended
// (GeneratorOptions' switches); the long mode under fuzz/ runs them all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "differential/differential_runner.h"
#include "differential/minimiser.h"
#include "differential/program_generator.h"

namespace tavrine::differential {
namespace {

// About twenty CPU-seconds on the build machines (a tenth of a second a
// program at most; the budget for the whole set is one CPU-minute).
constexpr uint64_t kFirstSeed = 1;
constexpr uint64_t kSeedCount = 2000;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DifferentialSeeds, EveryEngineAgreesOnTheSeedSet) {
  int refusedByBoth = 0;
  for (uint64_t seed = kFirstSeed; seed < kFirstSeed + kSeedCount; ++seed) {
    GeneratedProgram p = generateProgram(seed);
    Comparison c = compareEngines(p.text);
    if (!c.answers.front().accepted && ++refusedByBoth <= 3)
      ADD_FAILURE() << "seed " << seed << " refused: " << c.answers.front().text << "\n" << p.text;
    if (!c.diverges()) continue;
    Minimised m = minimise(p.text, c, 400);
    ADD_FAILURE() << "seed " << seed << ": " << c.divergence << "\n" << m.program << "---\n" << m.comparison.describe();
  }
  // The generator writes programs the language accepts: a refusal is a
  // fault of the generator, and a few would hide a fault of the roads.
  EXPECT_EQ(refusedByBoth, 0);
}

TEST(DifferentialSeeds, GenerationIsDeterministic) {
  for (uint64_t seed : {1ull, 77ull, 123456789ull}) {
    EXPECT_EQ(generateProgram(seed).text, generateProgram(seed).text);
    EXPECT_EQ(generateProgram(seed, GeneratorOptions::everything()).text,
              generateProgram(seed, GeneratorOptions::everything()).text);
  }
  EXPECT_NE(generateProgram(1).text, generateProgram(2).text);
}

// Each regression case is a program and the text it prints, kept where a
// divergence was found and mended.
TEST(DifferentialRegressions, EveryCaseAgreesAndPrintsItsExpectedText) {
  std::filesystem::path dir = std::filesystem::path(TAVRINE_SOURCE_DIR) / "tests/differential/regressions";
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".tvn") continue;
    ++cases;
    std::filesystem::path expected = entry.path();
    expected.replace_extension(".out");
    Comparison c = compareEngines(readFile(entry.path()));
    EXPECT_FALSE(c.diverges()) << entry.path() << ": " << c.divergence << "\n" << c.describe();
    ASSERT_FALSE(c.answers.empty());
    EXPECT_EQ(c.answers.front().text, readFile(expected)) << entry.path() << "\n" << c.describe();
  }
  EXPECT_GT(cases, 0);
}

// The runner itself: a divergence it cannot see would make every green run
// worthless, so a program the roads disagree on must be reported as one.
TEST(DifferentialRunner, ReportsAcceptanceAndAgreement) {
  const std::string agreeing =
      "use \"std/cli.tvn\"\n\napp t\n  cli\n    main main\n\ndef main [args: Vector[String]] -> cli.Response\n"
      "  cli.response (str (+ 1 2)) \"\" 0\n";
  Comparison same = compareEngines(agreeing);
  EXPECT_FALSE(same.diverges()) << same.describe();
  // Every machine engine, then the evaluator with and without its plans.
  EXPECT_EQ(same.answers.size(), differentialEngines().size() + 2);
  EXPECT_EQ(same.answers.front().text, "3");

  const std::string failing =
      "use \"std/cli.tvn\"\n\napp t\n  cli\n    main main\n\ndef main [args: Vector[String]] -> cli.Response\n"
      "  cli.response (str (/ 1 (length args))) \"\" 0\n";
  Comparison error = compareEngines(failing);
  EXPECT_FALSE(error.diverges()) << error.describe();
  EXPECT_FALSE(error.answers.front().ok);
  EXPECT_NE(error.answers.front().text.find("8:"), std::string::npos) << error.describe();
}

}  // namespace
}  // namespace tavrine::differential
