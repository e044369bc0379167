// What the expander needs of the checking session that runs transformer
// code. The session sits above the expander, so it hands its services down
// as a builder. Every road that expands macros gives one; a caller that
// gives none cannot run procedural macros, and a run that declares one is
// refused at that declaration.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expander/module_unit.h"
#include "expander/syntax_object.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

// Pattern variable to the syntax it matched, in the order bound.
using SyntaxBindings = std::vector<std::pair<std::string, Syntax>>;

// One run's transformer session: a checking session over the phase-1 code
// of the run's modules and one transformer function per procedural macro.
// A value that is not a syntax object comes back as nullopt.
class TransformerSession {
 public:
  virtual ~TransformerSession() = default;

  // Calls the transformer function `name` (qualified) with the arguments
  // for the invocation form at `invocation`, the session's introduction
  // scope set to `introduction` for the call and put back afterwards. The
  // call runs under the evaluator's bounds; running past one is reported
  // at the invocation.
  virtual std::expected<std::optional<Syntax>, Diagnostic> callTransformer(
      const std::string& name, std::vector<Syntax> arguments, const SyntaxSource& invocation,
      std::shared_ptr<const Scope> introduction) = 0;

  // Evaluates a rule's `syntax` template as a quotation in `module`, with the
  // pattern variables bound and `introduction` as the introduction scope,
  // for the invocation form at `invocation`.
  virtual std::expected<std::optional<Syntax>, Diagnostic> evalTemplate(
      const Form& quotation, const SyntaxBindings& bindings, const std::string& module,
      const SyntaxSource& invocation, std::shared_ptr<const Scope> introduction) = 0;
};

// What the builder gets: the transformer units (phase-1 forms as ordinary
// code, plus the transformer functions), the entry module and span for
// session-level diagnostics, and the run's scope counter and module scopes,
// which the session must share, not copy. A request without units asks for
// an empty session, in which a run without procedural macros evaluates its
// rule templates.
struct TransformerSessionRequest {
  std::vector<moduleUnit> units;
  std::string entry;
  Span span;
  std::shared_ptr<SyntaxContext> context;
  ModuleScopes* moduleScopes = nullptr;
};

using TransformerSessionBuilder = std::function<std::expected<std::unique_ptr<TransformerSession>, std::vector<Diagnostic>>(
    TransformerSessionRequest request)>;

// Services a caller above the expander hands down for one run.
struct ExpansionServices {
  TransformerSessionBuilder buildTransformerSession;  // empty: procedural macros are refused
};

// The services of a run whose caller hands none. The command installs the
// checking session's once at start-up, so the compiler's roads (compile,
// run, test, serve, expand), which sit below the session, expand procedural
// macros through the same builder as `check`. Install before any thread
// starts; afterwards it is only read.
void installDefaultExpansionServices(const ExpansionServices* services);
const ExpansionServices* defaultExpansionServices();

}  // namespace tavrine::expander
