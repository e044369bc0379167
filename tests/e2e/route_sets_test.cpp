// The standard server module's `validate-routes` and the compiler's route
// check (`serverroute::ValidateSet`) must agree on every set of routes, or
// a program that compiles could fail at run time and the other way round.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"
#include "serverroute/routes.h"

namespace tavrine::testing {
namespace {

// Segments that meet each overlap rule: literals valid for no type, for
// Int, Float and Bool, parameters of every type and wildcards; now and then
// one that makes the pattern invalid.
const std::vector<std::string> kSegments = {"a",      "7",        "1.5",    "true",     ":x",      ":x:Int",
                                            ":y:Float", ":z:Bool", ":w:String", "*rest",  "-2",      "1e3"};
const std::vector<std::string> kProblems = {"", ":", "*", ":v:Date", ":a:b:c", "*r:Int"};

struct generator {
  uint64_t state = 0x9E3779B97F4A7C15u;
  uint64_t next(uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  }
};

std::vector<std::vector<serverroute::Route>> routeSets(int count) {
  generator g;
  std::vector<std::vector<serverroute::Route>> sets;
  for (int i = 0; i < count; ++i) {
    std::vector<serverroute::Route> routes;
    size_t size = 1 + g.next(3);
    for (size_t r = 0; r < size; ++r) {
      std::string pattern;
      size_t depth = 1 + g.next(2);
      for (size_t s = 0; s < depth; ++s)
        pattern += "/" + (g.next(25) == 0 ? kProblems[g.next(kProblems.size())] : kSegments[g.next(kSegments.size())]);
      routes.push_back({g.next(5) == 0 ? "POST" : "GET", pattern});
    }
    sets.push_back(std::move(routes));
  }
  return sets;
}

std::string literal(const std::string& text) { return "\"" + text + "\""; }

TEST(RouteSets, TheModuleAgreesWithTheCompilersCheck) {
  auto sets = routeSets(400);
  // Routes built through a function are no literals, so the compiler's
  // check leaves every set to the module.
  std::string program =
      "use \"std/cli\"\nuse \"std/server\"\n  Route\n\napp Compare\n  cli\n    main run\n\n"
      "def route-of [method: String pattern: String] -> Route\n  server.route method pattern\n\n"
      "def verdict [routes: Vector[Route]] -> String\n  match (server.validate-routes routes)\n    Ok valid\n"
      "      \"ok\"\n    Error problem\n      problem\n\n"
      "def run [arguments: Vector[String]]\n  cli.success (concat (join (map verdict (call sets)) \"\\n\") \"\\n\")\n\n"
      "def sets [] -> Vector[Vector[Route]]\n  [";
  std::string expected;
  for (size_t i = 0; i < sets.size(); ++i) {
    program += i ? " [" : "[";
    for (size_t r = 0; r < sets[i].size(); ++r)
      program += std::string(r ? " " : "") + "(route-of " + literal(sets[i][r].method) + " " +
                 literal(sets[i][r].pattern) + ")";
    program += "]";
    auto verdict = serverroute::ValidateSet(sets[i]);
    expected += (verdict ? std::string("ok") : verdict.error().message) + "\n";
  }
  program += "]\n";
  ScratchDirectory dir;
  dir.write("compare.tvn", program);
  auto r = runTavrine({"run", dir.path("compare.tvn")});
  ASSERT_EQ(r.status, 0) << r.err;
  // One line per set, compared whole so a difference shows its set.
  std::vector<std::string> got, want;
  for (auto* text : {&r.out, &expected}) {
    auto& lines = text == &r.out ? got : want;
    size_t start = 0;
    for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text->substr(start, end - start));
  }
  ASSERT_EQ(got.size(), want.size());
  int ambiguous = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    ambiguous += want[i].starts_with("ambiguous");
    std::string shown;
    for (const auto& route : sets[i]) shown += route.method + " " + route.pattern + "; ";
    EXPECT_EQ(got[i], want[i]) << shown;
  }
  // The generated sets reach every verdict.
  EXPECT_GT(ambiguous, 50);
}

}  // namespace
}  // namespace tavrine::testing
