// The fault mode in CI: a fixed seed set of programs with one fault of
// each kind, and of valid programs whose names come from the language's
// fixed word lists, must get one verdict and one first message from every
// road. Kinds that meet a known disagreement are left out while it is open
// (FaultOptions); the long mode (fuzz_differential --faults) runs them all.
#include <gtest/gtest.h>

#include <algorithm>

#include "differential/minimiser.h"
#include "differential/program_generator.h"
#include "differential/road_runner.h"

namespace tavrine::differential {
namespace {

// A few CPU-seconds: every road compiles or checks each program once, the
// compile chains ask the self-hosted compiler when the native one refuses.
constexpr uint64_t kFirstFaultSeed = 1;
constexpr uint64_t kFaultSeedCount = 40;
// The kinds of the checker's own shapes and of applications take half as
// many, and the kinds the one verdict mended fewer still, so that the set
// stays near its few CPU-seconds; the long mode runs every kind alike.
constexpr uint64_t kShapeSeedCount = 20;
constexpr uint64_t kMendedSeedCount = 6;
uint64_t seedsOf(FaultKind kind) {
  switch (kind) {
    case FaultKind::Arity:
    case FaultKind::BuiltinNames:
    case FaultKind::AliasNames: return kFaultSeedCount;
    case FaultKind::MixedElement:
    case FaultKind::AnyBranches:
    case FaultKind::WideningReduce:
    case FaultKind::EventMessage:
    case FaultKind::StartFailure:
    case FaultKind::Sessions:
    case FaultKind::InlineForm: return kShapeSeedCount;
    default: return kMendedSeedCount;
  }
}

TEST(FaultSeeds, EveryRoadGivesOneVerdictAndOneFirstMessage) {
  const FaultOptions ci;
  // A wrong arity beside an untyped `get`: the compilers report the get's
  // "dynamic get key must be Int or String, got Any" first, at its own
  // earlier line, where check reports the call.
  GeneratorOptions shapes;
  shapes.avoidUntypedGet = true;
  int ran = 0;
  for (FaultKind kind : kEveryFaultKind) {
    if (ci.avoids(kind)) continue;
    for (uint64_t seed = kFirstFaultSeed; seed < kFirstFaultSeed + seedsOf(kind); ++seed) {
      GeneratedProgram p = generateFaultProgram(seed, kind, shapes);
      const bool isFaulty = faulty(kind);
      RoadComparison c = compareRoads(p.text, isFaulty);
      ++ran;
      if (!c.diverges()) continue;
      MinimisedRoads m = minimiseRoads(p.text, c, isFaulty, 300, 5);
      ADD_FAILURE() << faultKindName(kind) << " seed " << seed << ": " << c.kind << ": " << c.divergence << "\n"
                    << m.program << "---\n"
                    << m.comparison.describe();
    }
  }
  EXPECT_GT(ran, 0);
}

// Every kind's program is the seed's valid program with one more piece:
// deterministic, different from the valid one, and (but for names) holding
// a fault every road sees today, whatever words they use for it.
TEST(FaultSeeds, EachKindDerivesItsOwnProgram) {
  GeneratorOptions cli;
  cli.sessionShare = 0;
  for (FaultKind kind : kEveryFaultKind) {
    for (uint64_t seed : {3ull, 91ull}) {
      GeneratedProgram p = generateFaultProgram(seed, kind);
      EXPECT_EQ(p.text, generateFaultProgram(seed, kind).text) << faultKindName(kind);
      EXPECT_NE(p.text, generateProgram(seed, cli).text) << faultKindName(kind) << " seed " << seed;
      if (!faulty(kind)) continue;
      bool pieceFound = false;
      for (const std::string& piece : p.pieces) pieceFound |= piece == "fault:" + faultKindName(kind);
      EXPECT_TRUE(pieceFound) << faultKindName(kind);
    }
  }
}

// The runner itself: a road that refuses what the others accept, and a
// program every road accepts though it should not, must be reported.
TEST(FaultRunner, ReportsVerdictsAndMissedFaults) {
  const std::string valid =
      "use \"std/cli.tvn\"\n\napp t\n  cli\n    main main\n\ndef main [args: Vector[String]] -> cli.Response\n"
      "  cli.response (str (+ 1 2)) \"\" 0\n";
  RoadComparison same = compareRoads(valid, false);
  EXPECT_FALSE(same.diverges()) << same.describe();
  EXPECT_EQ(same.answers.size(), roadNames().size());
  RoadComparison missed = compareRoads(valid, true);
  EXPECT_EQ(missed.kind, "missed") << missed.describe();

  const std::string unknown =
      "use \"std/cli.tvn\"\n\napp t\n  cli\n    main main\n\ndef main [args: Vector[String]] -> cli.Response\n"
      "  cli.response (str (+ 1 zzq)) \"\" 0\n";
  RoadComparison refused = compareRoads(unknown, true);
  for (const RoadAnswer& a : refused.answers) {
    EXPECT_FALSE(a.accepted) << a.road;
    EXPECT_TRUE(a.first.starts_with("8:")) << a.road << ": " << a.first;
  }
  RoadComparison wronglyRefused = compareRoads(unknown, false);
  EXPECT_TRUE(wronglyRefused.diverges()) << wronglyRefused.describe();
}

// The test road's module keeps every line where it was.
TEST(FaultRunner, TheTestModuleKeepsThePlaces) {
  const std::string program = "use \"std/cli.tvn\"\n\napp t\n  cli\n    main main\n\ndef main [args]\n  1\n";
  std::string module = asTestModule(program);
  EXPECT_EQ(module.find("app "), std::string::npos);
  auto lineOf = [](const std::string& text, const std::string& what) {
    return std::count(text.begin(), text.begin() + static_cast<long>(text.find(what)), '\n');
  };
  EXPECT_EQ(lineOf(module, "def main [args]\n  1\n"), lineOf(program, "def main"));
  EXPECT_NE(module.find("test \"main answers\""), std::string::npos);
}

}  // namespace
}  // namespace tavrine::differential
