// Literal server routes and route sets are checked at compile time.
#include "control_fixture.h"

namespace tavrine::compiler::testing {
namespace {

// Stand-ins for the two functions of the standard server module, under the
// qualified names the core gives them.
void server(programCompiler& p) {
  functionSymbol route;
  route.index = 1;
  route.parameter = std::vector<valueKind>{valueKind::String, valueKind::String};
  route.resultKind = valueKind::Dict;
  p.symbols["std/server.tvn::route"] = route;
  functionSymbol validate;
  validate.index = 2;
  validate.parameter = std::vector<valueKind>{valueKind::Vector};
  validate.resultKind = valueKind::Bool;
  p.symbols["std/server.tvn::validate-routes"] = validate;
}

std::string lowered(const std::string& body, std::vector<std::string> parameters = {}) {
  testProgram t{.entry = body, .entryParameters = std::move(parameters), .setup = server};
  t.imports = {{"route", "std/server.tvn::route"}, {"validate-routes", "std/server.tvn::validate-routes"}};
  return lowerProgram(t).error;
}

TEST(RouteChecks, LiteralRoutesAreParsedAsTheServerWould) {
  const std::string route = "route";
  const std::string validate = "validate-routes";
  struct routeCase {
    std::string body;
    std::vector<std::string> parameters;
    std::string error;
  };
  const std::vector<routeCase> cases = {
      {route + " \"GET\" \"users\"", {}, "main.tvn:2:15: route pattern must start with /"},
      {route + " \"\" \"/users\"", {}, "main.tvn:2:9: route method cannot be empty"},
      {route + " m \"users\"", {"m"}, ""},
      {route + " \"GET\" \"/users/:id:Int\"", {}, ""},
      {validate + " [(" + route + " \"GET\" \"/a/:id\") (" + route + " \"GET\" \"/a/:name\")]", {},
       "main.tvn:2:19: ambiguous GET routes /a/:id and /a/:name"},
      {validate + " [(" + route + " \"GET\" \"/a/:id\") (" + route + " \"POST\" \"/a/:name\")]", {}, ""},
      {validate + " []", {}, ""},
      {validate + " rs", {"rs"}, ""},
      // A route that does not parse is reported by its own call.
      {validate + " [(" + route + " \"GET\" \"a\")]", {}, "main.tvn:2:33: route pattern must start with /"},
      {validate + "\n  vector\n    " + route + " \"GET\" \"/x\"\n    " + route + " \"GET\" \"/x\"", {},
       "main.tvn:3:5: ambiguous GET routes /x and /x"},
  };
  for (const auto& c : cases) {
    std::string error = lowered(c.body, c.parameters);
    EXPECT_EQ(error, c.error) << c.body;
  }
}

}  // namespace
}  // namespace tavrine::compiler::testing
