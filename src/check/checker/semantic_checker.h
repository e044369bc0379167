// The state of one function check and every check of a form, term or call.
//
// A check takes the checker by value (here: a const method on a checker that
// nested checks copy when they change a field), the static environment, and
// gives a static value and at most one diagnostic. The first diagnostic ends
// the check of the whole function body.
#pragma once

#include <cstdint>
#include <functional>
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
#include "check/checker/static_value.h"
#include "check/session/session.h"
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
// the ones it cut short. Past kMaxReachedKept the lists are dropped and the
// walk is `overflowed`: what it found then holds under its own chain only,
// and so does what every walk around it found.
struct RecheckTrace {
  std::vector<int> reached;
  std::vector<int> cut;
  bool overflowed = false;
};

// The set of re-checks in progress along one chain, by content: two chains
// of the same members have the same print whichever order they were entered
// in. Each member adds two independent 64-bit mixes of its number, so that
// telling chains apart costs a constant, not the chain's length.
struct ChainPrint {
  uint64_t low = 0;
  uint64_t high = 0;
  uint32_t size = 0;

  ChainPrint with(int id) const;
  bool operator==(const ChainPrint&) const = default;
};

// One remembered re-check.
struct RecheckEntry {
  StaticResult result;
  std::vector<int> reached;  // sorted
  std::vector<int> cut;      // sorted: members of the chain it was made under
  // Set when the walk overflowed its lists: the result holds only under a
  // chain of exactly these members.
  std::optional<ChainPrint> chain;
};

// The work one check may do, in steps: each walk of a callee body is one,
// and so is each kCheckKeyBytesPerStep bytes of the key it is remembered
// by (remembered walks cost nothing). Past it the check ends with one
// diagnostic at the call, instead of filling memory with the re-checks of a
// program whose types double at every call.
inline constexpr int64_t kMaxCheckSteps = 200000;
inline constexpr int64_t kCheckKeyBytesPerStep = 256;
// Longer reached (or cut) lists are not kept; their entries hold for one
// chain only. Each walk copies its callees' lists into its own, so the bound
// is also what one level of a long chain of re-checks costs.
inline constexpr size_t kMaxReachedKept = 512;

// How deeply the Vector, Dict and Result types of a call's value may nest.
// Only calls make types deeper than the program's text writes them, and no
// real program nests this deep; past it a chain of functions that each wrap
// the last one's value would cost the square of its depth at every copy of
// its type.
inline constexpr int kMaxTypeNesting = 100;

// How many re-checks of callee bodies may run one inside another. Each one
// holds its walk's frames and scope while the ones inside it run, so a chain
// of calls that deep (far deeper than the machine's call stack lets a
// program run) ends with one diagnostic at the call, not by filling memory.
inline constexpr uint32_t kMaxRecheckDepth = 10000;

struct CheckBudget {
  int64_t steps = 0;

  int64_t left() const { return kMaxCheckSteps - steps; }
  // Spends `n` steps; false once the bound is passed.
  bool spend(int64_t n) {
    steps += n;
    return steps <= kMaxCheckSteps;
  }
};

class SpellingIndex;

// The did-you-mean indexes of one pass, by what they index ("visible:" and
// the module for the names its code sees, "exported:" and the module for
// its exports).
struct SpellingIndexes {
  std::map<std::string, std::shared_ptr<const SpellingIndex>, std::less<>> byKey;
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
  std::shared_ptr<SpellingIndexes> spelling = std::make_shared<SpellingIndexes>();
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

  // How many re-checks of each callee (by number) are in progress. Nested
  // re-checks run strictly inside one another, so the members of the chain
  // a checker was handed are exactly the callees in progress here.
  std::vector<int> inProgress;

  int keyId(const std::string& key) {
    const int id = keyIds.try_emplace(key, static_cast<int>(keyIds.size())).first->second;
    if (inProgress.size() <= static_cast<size_t>(id)) inProgress.resize(static_cast<size_t>(id) + 1, 0);
    return id;
  }
  bool isInProgress(int id) const { return id >= 0 && static_cast<size_t>(id) < inProgress.size() && inProgress[id] > 0; }
};

// Makes a diagnostic. User text never passes through a format string.
Diagnostic makeDiagnostic(std::string_view code, std::string message, const Span& primary);

struct semanticChecker {
  Session* session = nullptr;
  bool async = false;
  bool update = false;
  bool specializing = false;
  // Set while a line of a view's children is checked: a `for` there makes
  // views, where elsewhere an unkeyed one makes a vector of its values.
  bool viewChild = false;
  semanticChecker asViewChild() const {
    semanticChecker child = *this;
    child.viewChild = true;
    return child;
  }
  ChainPrint active;  // the re-checks in progress (their numbers in `run`); empty at a function's own check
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
  std::vector<std::string> localNameCandidates(const StaticEnv& env) const;
  std::vector<std::string> moduleNameCandidates(const std::string& module) const;
  std::shared_ptr<const SpellingIndex> cachedIndex(std::string key,
                                                   const std::function<std::vector<std::string>()>& names) const;
  std::shared_ptr<const SpellingIndex> moduleIndex(const std::string& module) const;
  std::shared_ptr<const SpellingIndex> exportIndex(const std::string& module) const;
  // A diagnostic with the suggestion among the indexed names and `extra`.
  Diagnostic indexedSpellingDiagnostic(std::string message, std::string_view name, const SpellingIndex& index,
                                       std::span<const std::string> extra, const Span& primary,
                                       const Span& fixSpan) const;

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
