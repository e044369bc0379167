// The state of one function check and every check of a form, term or call.
//
// A check takes the checker by value (here: a const method on a checker that
// nested checks copy when they change a field), the static environment, and
// gives a static value and at most one diagnostic. The first diagnostic ends
// the check of the whole function body.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "phase0/builtin_names.h"
#include "phase0/check/checker/static_value.h"
#include "phase0/check/session/session.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// A form as the checks read it: its terms, its child lines and its span. A
// check that treats part of a form as a form of its own (the operand of
// `?`, the condition term of `if`) takes a view of those parts, so nothing
// is copied and every value made points into the session's own forms.
struct StaticFormView {
  std::span<const Term> terms;
  std::span<const Form> children;
  Span span;
  const Form* whole = nullptr;  // the form itself, when the view is all of one

  StaticFormView() = default;
  StaticFormView(const Form& form)  // NOLINT: a form is a view of itself
      : terms(form.terms.data(), form.terms.size()),
        children(form.children.data(), form.children.size()),
        span(form.span),
        whole(&form) {}
  StaticFormView(std::span<const Term> t, std::span<const Form> c, Span s) : terms(t), children(c), span(s) {}

  // The first term's text when it is a path, else empty.
  std::string_view head() const {
    return !terms.empty() && terms[0].kind == TermKind::Path ? std::string_view(terms[0].text) : std::string_view();
  }
};

inline std::span<const Form> childForms(const Form& form) { return {form.children.data(), form.children.size()}; }
inline std::span<const Term> formTerms(const Form& form) { return {form.terms.data(), form.terms.size()}; }

struct StaticResult {
  staticValue value;
  std::optional<Diagnostic> diagnostic;

  bool ok() const { return !diagnostic; }
  static StaticResult fail(Diagnostic d) { return {staticValue(), std::move(d)}; }
};

struct PathLookup {
  staticValue value;
  bool found = false;
  std::optional<Diagnostic> diagnostic;
};

// What one re-check of a callee body met of the chain of re-checks around
// it: the callees it reached (walked, cut short or found remembered, at any
// depth) and those it cut short because they were in progress. A callee in
// progress is the only thing outside its arguments that a re-check reads,
// so its result holds under any chain whose members it reached are exactly
// the ones it cut short.
struct RecheckTrace {
  std::vector<int> reached;
  std::vector<int> cut;
};

// One remembered re-check.
struct RecheckEntry {
  StaticResult result;
  std::vector<int> reached;  // sorted
  std::vector<int> cut;      // sorted: members of the chain it was made under
  // Set when `reached` grew too long to keep: the result holds only under
  // exactly this chain (sorted).
  std::optional<std::vector<int>> chain;
};

// The work one check may do, in steps: each walk of a callee body is one,
// and so is each kCheckKeyBytesPerStep bytes of the key it is remembered
// by (remembered walks cost nothing). Past it the check ends with one
// diagnostic at the call, instead of filling memory with the re-checks of a
// program whose types double at every call.
inline constexpr int64_t kMaxCheckSteps = 200000;
inline constexpr int64_t kCheckKeyBytesPerStep = 256;
// Longer reached lists are not kept; their entries hold for one chain only.
inline constexpr size_t kMaxReachedKept = 4096;

// How deeply the Vector, Dict and Result types of a call's value may nest.
// Only calls make types deeper than the program's text writes them, and no
// real program nests this deep; past it a chain of functions that each wrap
// the last one's value would cost the square of its depth at every copy of
// its type.
inline constexpr int kMaxTypeNesting = 100;

struct CheckBudget {
  int64_t steps = 0;

  int64_t left() const { return kMaxCheckSteps - steps; }
  // Spends `n` steps; false once the bound is passed.
  bool spend(int64_t n) {
    steps += n;
    return steps <= kMaxCheckSteps;
  }
};

// What one pass shares between the checks it makes: the re-checks of callee
// bodies already made for the same arguments, so that a chain of functions
// that each call the next walks each body once per distinct call, whichever
// function the chain was entered from.
struct CheckRun {
  std::unordered_map<std::string, std::vector<RecheckEntry>> recheckMemo;
  // Callee keys by number, as traces and entries hold them.
  std::unordered_map<std::string, int> keyIds;
  // Keeps every callable a memo key names by address alive, so no address
  // in a key can be reused by another callable.
  std::vector<std::shared_ptr<const void>> keptAlive;
  // Module-level values by qualified name (nullopt: no such name). The
  // tables they come from do not change while one run lasts, and sharing one
  // value per name lets re-check keys name the same callable each time.
  std::map<std::string, std::optional<staticValue>, std::less<>> globals;
  std::shared_ptr<CheckBudget> budget = std::make_shared<CheckBudget>();
  // The module whose body is being checked, and whether the check has read
  // a body of another module (or taken a re-check that may have) since the
  // flag was last cleared: without that, what the check found depends on
  // the other modules' declarations alone.
  std::string owner;
  bool readOtherBody = false;
  // Whether the check has read any body but the one being checked (its
  // own module's too) since the flag was last cleared: without that, what
  // it found depends on that body and the declarations alone.
  bool readAnyBody = false;

  int keyId(const std::string& key) { return keyIds.try_emplace(key, static_cast<int>(keyIds.size())).first->second; }
};

// Makes a diagnostic. User text never passes through a format string.
Diagnostic makeDiagnostic(std::string_view code, std::string message, const Span& primary);

struct semanticChecker {
  Session* session = nullptr;
  bool async = false;
  bool update = false;
  bool specializing = false;
  std::shared_ptr<const std::set<std::string>> active;  // re-checks in progress; null when none
  staticValue result;  // the declared result; unknown when none
  std::shared_ptr<CheckRun> run;
  RecheckTrace* trace = nullptr;  // of the re-check this walk is part of; null at a function's own check

  // ---- passes (passes.cpp) --------------------------------------------------
  staticValue appModelValue() const;
  StaticResult block(std::span<const Form> forms, const StaticEnv& env) const;
  StaticResult flatLetValue(const Form& form, const StaticEnv& env) const;
  staticValue valueForType(const TypeRef& type) const { return phase0::valueForType(*session, type); }

  // ---- expressions (expressions.cpp) ----------------------------------------
  StaticResult form(const StaticFormView& form, const StaticEnv& env) const;
  StaticResult form(const Form* form, const StaticEnv& env) const;
  StaticResult term(const Term& term, const StaticEnv& env) const;
  StaticResult expressionForm(const StaticFormView& form, const StaticEnv& env) const;
  StaticResult let(const StaticFormView& form, const StaticEnv& env) const;
  std::optional<Diagnostic> validateLetAnnotation(const StaticFormView& form, const staticValue& bound) const;
  StaticResult ifForm(const StaticFormView& form, const StaticEnv& env) const;
  StaticResult fn(const StaticFormView& form, const StaticEnv& env, bool async) const;
  std::string protocolConstraint(const TypeRef& resolved) const;
  StaticResult propagate(const StaticFormView& form, const StaticEnv& env) const;
  StaticResult unaryExpression(const StaticFormView& form, const StaticEnv& env) const;

  // ---- names (names.cpp) ----------------------------------------------------
  std::string currentModule(const StaticEnv& env) const;
  PathLookup path(const StaticEnv& env, const Term& term) const;
  // Whether a local or a parameter binds the name where it stands, so that
  // no fixed word of the language (a view tag) reads it.
  bool boundInScope(const StaticEnv& env, const Term& term) const;
  std::optional<staticValue> global(std::string_view qualified) const;
  std::optional<staticValue> globalValue(std::string_view qualified) const;  // global, never remembered
  Diagnostic unknownName(std::string message, std::string_view name, const StaticEnv& env, const Span& span) const;
  std::vector<std::string> visibleNameCandidates(const StaticEnv& env) const;

  // ---- calls (calls.cpp) ----------------------------------------------------
  StaticResult normalCall(const StaticFormView& form, const StaticEnv& env) const;
  // The same, with the head already looked up.
  StaticResult normalCall(const StaticFormView& form, const StaticEnv& env, PathLookup head) const;
  StaticResult zeroCall(const StaticFormView& form, const StaticEnv& env) const;
  StaticResult pipe(const StaticFormView& form, const StaticEnv& env) const;
  // A call's value, refused (one diagnostic at the call) when its type
  // nests deeper than kMaxTypeNesting.
  StaticResult invoke(std::vector<staticValue>& args, const Span& call, const staticValue& callee,
                      std::span<const Span> argSpans) const;
  StaticResult invokeUnbounded(std::vector<staticValue>& args, const Span& call, const staticValue& callee,
                               std::span<const Span> argSpans) const;

  // ---- routes (routes.cpp) --------------------------------------------------
  std::optional<Diagnostic> validateLiteralServerCall(const StaticFormView& form, const staticCallable* callee,
                                                      const StaticEnv& env) const;

  // ---- collections (collections.cpp) ----------------------------------------
  // Nullopt when the rules decline the call.
  std::optional<StaticResult> collectionInvocation(BuiltinId id, std::vector<staticValue>& args,
                                                   std::span<const Span> argSpans, const Span& call) const;

  // ---- records (records.cpp) ------------------------------------------------
  const recordType* recordForHead(const PathLookup& head) const;
  StaticResult recordConstructor(const StaticFormView& form, const StaticEnv& env, const recordType& record) const;
  // A keyword line's one value, inline or the one form below; any other
  // shape is refused as "<what> requires exactly one value", as the
  // compiler refuses it.
  StaticResult fieldValue(const StaticFormView& line, const StaticEnv& env, std::string_view what) const;
  StaticResult keywordFields(std::span<const Form> lines, const StaticEnv& env, staticValue start,
                             std::string_view what) const;
  StaticResult with(const StaticFormView& form, const StaticEnv& env) const;

  // ---- match and await (match.cpp) ------------------------------------------
  StaticResult match(const StaticFormView& form, const StaticEnv& env) const;
  std::optional<staticValue> inferMatchValue(std::span<const Form> cases) const;
  struct CaseTable {
    std::map<std::string, staticMatchCase> cases;
    std::string typeName;
    bool closed = false;
  };
  CaseTable closedMatchCases(const staticValue& v) const;
  bool compatibleBranches(const staticValue& a, const staticValue& b) const;
  StaticResult await(const StaticFormView& form, const StaticEnv& env) const;

  // ---- commands (commands.cpp) ----------------------------------------------
  StaticResult command(const StaticFormView& form, const StaticEnv& env) const;

  // ---- views (views.cpp) ----------------------------------------------------
  StaticResult view(const StaticFormView& form, const StaticEnv& env) const;
  StaticResult views(const StaticFormView& form, const StaticEnv& env) const;
  StaticResult forForm(const StaticFormView& form, const StaticEnv& env) const;
  StaticResult when(const StaticFormView& form, const StaticEnv& env) const;
  StaticResult terminal(const StaticFormView& form, const StaticEnv& env) const;
  StaticResult surface(const StaticFormView& form, const StaticEnv& env) const;
  std::optional<Diagnostic> eventHandler(std::string_view name, const Term* handlerTerm, const Form* handlerForm,
                                         const StaticEnv& env, const Span& span) const;
};

}  // namespace tavrine::phase0
