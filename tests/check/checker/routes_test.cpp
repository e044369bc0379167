// Server routes written with literal strings.
#include <gtest/gtest.h>

#include "checker_cases.h"

namespace tavrine::check::testing {
namespace {

std::string program(const std::string& body) { return "use \"std/server\"\ndef routes []\n" + body; }

TEST(Routes, LiteralRoutes) {
  // The method is judged before the pattern: with both wrong, only the empty method at 3:16 is
  // reported. The pattern "{p}" also lacks a leading slash, but its text is not known until run
  // time.
  const CheckCase cases[] = {
      {"no leading slash", program("  server.route \"GET\" \"users\"\n"),
       {"main.tvn:3:22 S0003 route pattern must start with /"}},
      {"an empty method", program("  server.route \"\" \"users\"\n"), {"main.tvn:3:16 S0003 route method cannot be empty"}},
      {"user text is never a format", program("  server.route \"GET\" \"/a/:x:%s%n\"\n"),
       {"main.tvn:3:22 S0003 route parameter x has unsupported type %s%n"}},
      {"an interpolated pattern is not checked", program("  let p \"u\"\n  server.route \"GET\" \"{p}\"\n"), {}},
      {"a variable pattern is not checked", program("  let p \"u\"\n  server.route \"GET\" p\n"), {}},
      {"a good route", program("  server.route \"GET\" \"/users/:id:Int\"\n"), {}},
      {"arguments on child lines", program("  server.route\n    \"GET\"\n    \"users\"\n"),
       {"main.tvn:5:5 S0003 route pattern must start with /"}},
  };
  expectChecks(cases);
}

// The pattern lacks its slash here too, but the called route is the module's own function, so the
// rule must not apply.
TEST(Routes, ARouteOfTheUsersOwnIsNotChecked) {
  EXPECT_EQ(checkLines({{"main.tvn", "def route [m p]\n  p\ndef f []\n  route \"GET\" \"users\"\n"}}),
            std::vector<std::string>{});
}

TEST(Routes, LiteralRouteSets) {
  // A path such as /users/5 fits both patterns, since 5 is an Int and also a plain name.
  const std::string ambiguous = "ambiguous GET routes /users/:id:Int and /users/:name";
  // The report points to the vector, not to either route. One element that is not a literal call
  // silences it, even with GET /a present twice.
  const CheckCase cases[] = {
      {"an inline vector", program("  server.validate-routes [(server.route \"GET\" \"/users/:id:Int\") (server.route \"GET\" \"/users/:name\")]\n"),
       {"main.tvn:3:26 S0003 " + ambiguous}},
      {"a vector line",
       program("  server.validate-routes\n    vector\n      server.route \"GET\" \"/users/:id:Int\"\n      server.route \"GET\" \"/users/:name\"\n"),
       {"main.tvn:4:5 S0003 " + ambiguous}},
      {"a route from a variable", program("  let r (server.route \"GET\" \"/a\")\n  server.validate-routes [r (server.route \"GET\" \"/a\")]\n"), {}},
      {"an empty vector", program("  server.validate-routes []\n"), {}},
  };
  expectChecks(cases);
}

}  // namespace
}  // namespace tavrine::check::testing
