// What the expander needs of the checking session that runs transformer
// code. The session sits above the expander, so it hands its services down
// as a builder; without one, a run that declares a procedural macro is
// refused at that declaration.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "phase0/expander/module_unit.h"
#include "phase0/expander/syntax_object.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// Pattern variable to the syntax it matched, in the order bound.
using SyntaxBindings = std::vector<std::pair<std::string, Syntax>>;

// One run's transformer session: a checking session over the phase-1 code
// of the run's modules and one transformer function per procedural macro.
// A value that is not a syntax object comes back as nullopt.
class TransformerSession {
 public:
  virtual ~TransformerSession() = default;

  // Calls the transformer function `name` (qualified) with the arguments,
  // the session's introduction scope set to `introduction` for the call and
  // put back afterwards.
  virtual std::expected<std::optional<Syntax>, Diagnostic> callTransformer(
      const std::string& name, std::vector<Syntax> arguments, const Span& call,
      std::shared_ptr<const Scope> introduction) = 0;

  // Evaluates a rule's `syntax` template as a quotation in `module`, with the
  // pattern variables bound and `introduction` as the introduction scope.
  virtual std::expected<std::optional<Syntax>, Diagnostic> evalTemplate(
      const Form& quotation, const SyntaxBindings& bindings, const std::string& module,
      std::shared_ptr<const Scope> introduction) = 0;
};

// What the builder gets: the transformer units (phase-1 forms as ordinary
// code, plus the transformer functions), the entry module and span for
// session-level diagnostics, and the run's scope counter and module scopes,
// which the session must share, not copy.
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

}  // namespace tavrine::phase0
