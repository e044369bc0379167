// Literal server routes are checked when they are compiled, as the server
// would check them, so that a malformed or ambiguous route set is a compile
// error. A successful check emits nothing.
#include <optional>
#include <vector>

#include "compiler/function_builder.h"
#include "serverroute/routes.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Term;
using phase0::TermKind;

// Finds route calls and route sets written wholly in literals and runs the server's own parser and
// set check over them during compilation. The helpers answer nothing as soon as a part is not a
// plain literal, and checkLiteralRoutes takes that as success, since such values are known only at
// run time. Heads are compared with the full names below, so a call must arrive with its name
// already resolved.
constexpr const char* kRoute = "std/server.tvn::route";
constexpr const char* kValidateRoutes = "std/server.tvn::validate-routes";

// A string with parts is interpolated, so its text is not known here.
bool plainString(const Term& t) { return t.kind == TermKind::String && t.stringParts().empty(); }

std::optional<std::string> literalString(const expression& e) {
  if (e.term) return plainString(*e.term) ? std::optional<std::string>(e.term->text) : std::nullopt;
  // A literal may also come wrapped as a form of one term, which is unwrapped here.
  if (e.form && e.form->terms.size() == 1 && e.form->children.empty() && plainString(e.form->terms[0]))
    return e.form->terms[0].text;
  return std::nullopt;
}

std::optional<serverroute::Route> literalRouteFormExpression(const Form& form) {
  if (form.terms.size() != 3 || !form.children.empty() || form.terms[0].text != kRoute) return std::nullopt;
  if (!plainString(form.terms[1]) || !plainString(form.terms[2])) return std::nullopt;
  return serverroute::Route{form.terms[1].text, form.terms[2].text};
}

// Appends to routes only on success; on false the caller gives up the whole set.
bool addGroupedRoute(const Term& item, std::vector<serverroute::Route>& routes) {
  if (item.kind != TermKind::Group || !item.expr) return false;
  auto route = literalRouteFormExpression(*item.expr);
  if (!route) return false;
  routes.push_back(std::move(*route));
  return true;
}

// Reads both spellings of a vector, the literal and the form headed vector. One item that is not a
// literal route voids the answer, because a partial set could not be judged. An empty vector gives
// an empty set, not nothing.
std::optional<std::vector<serverroute::Route>> literalRouteSetExpression(const expression& e) {
  std::vector<serverroute::Route> routes;
  if (e.term) {
    if (e.term->kind != TermKind::Vector) return std::nullopt;
    for (const Term& item : e.term->items)
      if (!addGroupedRoute(item, routes)) return std::nullopt;
    return routes;
  }
  if (!e.form || e.form->terms.empty() || e.form->terms[0].kind != TermKind::Path || e.form->terms[0].text != "vector")
    return std::nullopt;
  // Term 0 is the head. Inline items come first and child forms after them, which keeps the routes
  // in that order.
  for (size_t i = 1; i < e.form->terms.size(); ++i)
    if (!addGroupedRoute(e.form->terms[i], routes)) return std::nullopt;
  for (const Form& child : e.form->children) {
    auto route = literalRouteFormExpression(child);
    if (!route) return std::nullopt;
    routes.push_back(std::move(*route));
  }
  return routes;
}

}  // namespace

Expected<void> functionBuilder::checkLiteralRoutes(const std::string& head, expressions args) {
  if (head == kRoute && args.size() == 2) {
    auto method = literalString(args[0]);
    auto pattern = literalString(args[1]);
    // One computed argument is enough to skip the check.
    if (!method || !pattern) return {};
    if (auto parsed = serverroute::parse(*method, *pattern); !parsed)
      return fail(expressionSpan(method->empty() ? args[0] : args[1]), parsed.error().message);
    return {};
  }
  if (head == kValidateRoutes && args.size() == 1) {
    auto routes = literalRouteSetExpression(args[0]);
    if (!routes) return {};
    // A route that does not parse is reported by its own route call.
    for (const auto& route : *routes)
      if (!serverroute::parse(route.method, route.pattern)) return {};
    // Each route has parsed by now, so a failure here concerns the set and is placed at the whole
    // argument.
    if (auto valid = serverroute::ValidateSet(*routes); !valid) return fail(expressionSpan(args[0]), valid.error().message);
  }
  return {};
}

}  // namespace tavrine::compiler
