// Server routes written with literal strings are checked before the program
// runs, by the same rules the server applies when it starts.
#include "check/checker/semantic_checker.h"
#include "check/session/module_values.h"
#include "check/session/resolution.h"
#include "serverroute/routes.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// This exact spelling decides both whether a callee belongs to the server module and, with ::route
// appended, whether a nested form is a route.
constexpr std::string_view kServerModule = "std/server.tvn";

// When present is set without literal, an argument stands there but its value is computed or its
// line has another shape, so its text must not be judged.
struct LiteralArgument {
  bool present = false;
  bool literal = false;
  std::string text;
  Span span;
};

// One interpolated part is enough to make the string computed. A string with no parts counts as
// literal.
bool literalString(const Term& t) {
  if (t.kind != TermKind::String) return false;
  for (const StringPart& part : t.stringParts())
    if (part.expr) return false;
  return true;
}

// Counts n from zero after the head, through the inline terms first and then the child lines. With
// one inline argument and one child line, n = 0 reads terms[1] and n = 1 reads children[0].
LiteralArgument literalStringArgument(const StaticFormView& f, size_t n) {
  LiteralArgument out;
  // The empty case is split off because size() - 1 is unsigned and would wrap to a huge count.
  const size_t inlineCount = f.terms.empty() ? 0 : f.terms.size() - 1;
  if (n < inlineCount) {
    const Term& t = f.terms[n + 1];
    out.present = true;
    out.literal = literalString(t);
    out.text = t.text;
    out.span = t.span;
    return out;
  }
  const size_t child = n - inlineCount;
  if (child >= f.children.size()) return out;
  const Form& line = f.children[child];
  out.present = true;
  out.span = line.span;
  // A line with several terms or its own children is an expression, so it stays present but not
  // literal, with the span of the whole line.
  if (line.terms.size() != 1 || !line.children.empty()) return out;
  out.literal = literalString(line.terms[0]);
  out.text = line.terms[0].text;
  out.span = line.terms[0].span;
  return out;
}

}  // namespace

namespace {

struct LiteralRoute {
  bool ok = false;
  serverroute::Route route;
};

LiteralRoute literalRouteForm(const semanticChecker& checker, const Form& f, const StaticEnv& env) {
  if (f.terms.size() != 3 || !f.children.empty() || f.terms[0].kind != TermKind::Path) return {};
  PathParts parts = f.terms[0].parts();
  // The head is compared by its resolved name rather than as written, so a route declared in
  // another module does not match.
  std::string qualified = resolveDeclaredName(*checker.session, checker.currentModule(env),
                                              std::span<const std::string>(parts.begin(), parts.size()));
  if (qualified != std::string(kServerModule) + "::route") return {};
  if (!literalString(f.terms[1]) || !literalString(f.terms[2])) return {};
  return {true, serverroute::Route{f.terms[1].text, f.terms[2].text}};
}

// An empty literal vector gives ok with no routes, which differs from a set that could not be
// read.
struct LiteralRouteSet {
  bool ok = false;
  std::vector<serverroute::Route> routes;
  Span span;
};

bool addGroupRoute(const semanticChecker& checker, const Term& item, const StaticEnv& env, LiteralRouteSet& set) {
  if (item.kind != TermKind::Group || !item.expr) return false;
  LiteralRoute r = literalRouteForm(checker, *item.expr, env);
  if (!r.ok) return false;
  set.routes.push_back(std::move(r.route));
  return true;
}

// Reads either one inline vector or a single child line headed by vector. The result is all or
// nothing: one route that is not literal gives up the whole set, so a partial set is never judged.
LiteralRouteSet literalRouteSetArgument(const semanticChecker& checker, const StaticFormView& f, const StaticEnv& env) {
  LiteralRouteSet set;
  if (f.terms.size() == 2 && f.terms[1].kind == TermKind::Vector && f.children.empty()) {
    for (const Term& item : f.terms[1].items)
      if (!addGroupRoute(checker, item, env, set)) return {};
    set.ok = true;
    set.span = f.terms[1].span;
    return set;
  }
  if (f.terms.size() == 1 && f.children.size() == 1) {
    const Form& line = f.children[0];
    if (line.terms.empty() || line.terms[0].kind != TermKind::Path || line.terms[0].text != "vector") return {};
    for (size_t i = 1; i < line.terms.size(); ++i)
      if (!addGroupRoute(checker, line.terms[i], env, set)) return {};
    // Routes on the vector line itself come first, then those on its child lines, which keeps the
    // written order.
    for (const Form& child : line.children) {
      LiteralRoute r = literalRouteForm(checker, child, env);
      if (!r.ok) return {};
      set.routes.push_back(std::move(r.route));
    }
    set.ok = true;
    set.span = line.span;
    return set;
  }
  return {};
}

}  // namespace

// Returns nullopt both when the routes pass and when they cannot be read as literals, so no
// diagnostic does not mean the call was checked.
std::optional<Diagnostic> semanticChecker::validateLiteralServerCall(const StaticFormView& f, const staticCallable* callee,
                                                                     const StaticEnv& env) const {
  if (!callee || !callee->env) return std::nullopt;
  // The module is read from the callee's own environment, so a function called route that is
  // defined elsewhere is left alone.
  const staticValue* module = callee->env->find(kHiddenModule);
  if (!module || module->name != kServerModule) return std::nullopt;
  std::string_view name = callee->name;
  // Keeps what follows the last dot: a.b.route becomes route, and a name without a dot stays
  // whole.
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
  if (name == "route") {
    LiteralArgument method = literalStringArgument(f, 0);
    LiteralArgument pattern = literalStringArgument(f, 1);
    if (!method.literal || !pattern.literal) return std::nullopt;
    auto parsed = serverroute::parse(method.text, pattern.text);
    if (parsed) return std::nullopt;
    // An empty method is marked at the method argument, and any other failure at the pattern.
    return makeDiagnostic(diag::kWrongKind, parsed.error().message, method.text.empty() ? method.span : pattern.span);
  }
  if (name == "validate-routes") {
    LiteralRouteSet set = literalRouteSetArgument(*this, f, env);
    if (!set.ok) return std::nullopt;
    auto valid = serverroute::ValidateSet(set.routes);
    if (valid) return std::nullopt;
    return makeDiagnostic(diag::kWrongKind, valid.error().message, set.span);
  }
  return std::nullopt;
}

}  // namespace tavrine::check
