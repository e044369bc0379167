// A declared function's body prepared for the walk: every name resolved
// once to a local slot or to the module's environment, literals read once,
// and the locals kept in a flat frame instead of an environment copied per
// call, block and case.
//
// The planned walk gives exactly what the walk over environments gives: the
// same values, messages, spans, steps and depth, in the same order. Forms
// it does not take (closures, pipes, dicts, awaits, quotation, views and
// the rest) are handed to that walk in an environment made from the frame
// at that point: the module's environment, the hidden flags of the call
// and the locals in scope in the order they were bound.
//
// A plan belongs to one body: it remembers the body, the parameters and the
// module it was made for and is never used for a function record that
// points elsewhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "phase0/builtin_names.h"
#include "check/eval/environment.h"
#include "check/eval/eval_internal.h"
#include "check/eval/evaluator.h"
#include "check/eval/session_bytecode.h"
#include "check/session/session.h"
#include "phase0/syntax/syntax_tree.h"
#include "value/records.h"
#include "value/value.h"

namespace tavrine::check::eval {

using namespace tavrine::phase0;

struct PlanForm;
struct WalkPlan;

// What a call of a declared function is, decided once for a callee: a
// plain call (no type parameters, intrinsic, task, update or views) runs
// its compiled body or its plan without the rest of the dispatch.
struct DeclaredCallShape {
  bool plain = false;
  bool compiled = false;        // runs its bytecode
  bool mayReturnError = false;  // a caught `?` exit is its value
  // The walked body's plan, which the function record owns: a plan
  // remembering a callee (itself, when recursive) must not own it.
  const WalkPlan* plan = nullptr;
};
DeclaredCallShape declaredCallShape(const Session& session, const std::string& name, const function& fn);

// A plain call (arity checked) with the callee module's environment of the
// running evaluation, exactly as callDeclaredFunction makes it.
EvalResult callPlainFunction(Session& session, const function& fn, const DeclaredCallShape& shape,
                             const std::shared_ptr<const Env>& moduleEnv, std::span<value::Value> args,
                             const Span& span);

// How a term is evaluated in a planned body.
enum class PlanTermKind : uint8_t {
  Generic,  // handed to the walk over an environment
  Literal,  // `literal`, read once
  Local,    // a path whose first part is the local in `slot`
  Global,   // a path whose first part no local binds: the module's value
  Vector,   // `items`, each planned
  Group,    // `group`, the parenthesised form
};

struct PlanTerm {
  PlanTermKind kind = PlanTermKind::Generic;
  int32_t slot = -1;
  value::Value literal;
  // Global: the key the module's environment is asked for.
  std::string key;
  // As the head of a call that finds nothing in the module's environment:
  // the builtin of the list the dispatcher performs for a one-part name.
  std::optional<BuiltinId> builtin;
  bool qualified = false;  // the text names a module ("::")
  // A path's head word, read once: the special form it names, if any, and
  // whether it is `with`.
  Special special = Special::None;
  bool isWith = false;
  std::vector<PlanTerm> items;
  std::unique_ptr<PlanForm> group;

  // What the last lookup found, valid while `generation` is the frame's
  // (each generation stands for one module environment, which the frames
  // of that generation keep alive).
  mutable uint64_t generation = 0;
  mutable const value::Value* found = nullptr;
  mutable bool foundRecordType = false;  // `found` is a record type
  // The declared function the last callee value named, found as the
  // dispatcher finds it; `callee` keeps that value alive.
  mutable uint64_t calleeGeneration = 0;
  mutable value::Value callee;
  mutable const std::string* calleeName = nullptr;
  mutable const function* calleeFunction = nullptr;
  // How that function is called, decided with it; only used where the
  // callee shares the caller's module environment.
  mutable DeclaredCallShape calleeShape;
  mutable bool calleeSharesModule = false;
};

// A binding pattern: a slot, a vector of patterns, or no pattern at all.
struct PlanPattern {
  enum class Kind : uint8_t { Slot, Vector, Invalid } kind = Kind::Invalid;
  int32_t slot = -1;
  const Term* term = nullptr;
  std::vector<PlanPattern> items;
};

// What a planned written form is, read once from its shape when the body
// is planned, so the walk goes to it without reading the form again.
enum class PlanNode : uint8_t {
  Form,   // read as the walk reads any form
  Term,   // one term alone: a local, a literal, a name, a group
  Call,   // a one-part name no local binds, applied: `f a (g b)`
  If,     // `if` with its condition and two branches, in either layout
  Match,  // a planned `match`
};

struct PlanForm;

// An argument of a call node, read as the walk of the form reads it, with
// what it needs found once: pointers into the plan and the body it was
// made for, which both outlive it.
struct PlanOperand {
  enum class Kind : uint8_t {
    Local,         // a one-part path bound to `slot`
    Literal,       // `literal`
    IntOperation,  // a group `(- n 1)` whose form is an int operation
    Node,          // a group's form or a child form, by its node
    Term,          // any other term
  } kind = Kind::Term;
  int32_t slot = -1;
  const value::Value* literal = nullptr;
  const Term* term = nullptr;
  const PlanTerm* termPlan = nullptr;
  const Form* form = nullptr;
  const PlanForm* formPlan = nullptr;
};

// One written form: its terms and children planned in parallel, and the
// locals in scope where it stands.
struct PlanForm {
  bool generic = false;  // always handed to the walk over an environment
  PlanNode node = PlanNode::Form;
  bool flatLet = false;  // a flat `let` of a block (isFlatLet)
  // A builtin on two operands, each a local or a literal, written without
  // a block: `- n 1`. Its Int answer needs no arguments gathered.
  bool intOperation = false;
  int32_t scope = 0;     // index into WalkPlan::scopes
  std::vector<PlanTerm> terms;
  // Call: the arguments, the terms after the head and then the children;
  // Match: the subject.
  std::vector<PlanOperand> operands;
  std::vector<PlanForm> children;
  // `let` (flat or scoped): the pattern's slots.
  std::unique_ptr<PlanPattern> pattern;
  // `match`: one pattern per case (absent for a case without payload).
  std::vector<std::unique_ptr<PlanPattern>> casePatterns;
  // `match`: the variant type whose cases were found valid, this generation.
  mutable uint64_t matchGeneration = 0;
  mutable std::string matchedType;
  // `match`: per case, the interned case record that selected it last
  // (same generation and type), so the next value of that case finds its
  // case without comparing names.
  mutable std::vector<const value::VariantCase*> selectedBy;
};

struct WalkPlan {
  // What the plan was made for.
  const Session* session = nullptr;
  const Form* body = nullptr;
  size_t bodySize = 0;
  const Term* params = nullptr;
  size_t paramCount = 0;
  std::string module;  // the function's module
  // False when a parameter is no binding pattern: such a body is walked
  // over an environment.
  bool usable = false;
  // Every parameter is one name: a caller may evaluate the arguments
  // straight into their slots.
  bool slotParameters = false;
  // The check of each parameter's declared type, then of the result's,
  // decided once: a type written at registration never changes. One not
  // declared (empty) may yet be filled in by the checker, so it is decided
  // as Other, and checked in full at every call.
  std::vector<bytecodeParameterCheck> parameterChecks;
  bytecodeParameterCheck resultCheck = bytecodeParameterCheck::Other;

  std::vector<std::string> slotKeys;             // the environment key of each slot
  std::vector<std::vector<int32_t>> scopes;       // slots in scope, in binding order
  std::vector<PlanPattern> paramPatterns;         // one per parameter
  std::vector<PlanForm> forms;                    // one per body form

  // The module environment of the current generation, kept alive while a
  // frame of that generation may run.
  mutable std::shared_ptr<const Env> moduleEnv;
  mutable uint64_t generation = 0;
  mutable size_t runningCalls = 0;

  bool madeFor(const Session& s, const function& fn) const {
    return session == &s && body == fn.body.data() && bodySize == fn.body.size() && params == fn.params.data() &&
           paramCount == fn.params.size();
  }
};

// The plan of `fn`'s body for this session, made on its first walked call
// and kept on the record; null when the body cannot be planned.
// The caller holds the plan for as long as it runs the body.
std::shared_ptr<const WalkPlan> walkPlanOf(const Session& session, const function& fn);

// The locals of every planned call in progress on a thread, one frame
// above the other. The slots above the top are empty and kept, so a call
// takes its frame without making them; a frame is emptied when its call
// ends. Read by index only: growing moves them.
struct FrameStack {
  std::vector<value::Value> slots;
  size_t top = 0;

  size_t push(size_t count) {
    const size_t base = top;
    if (base + count > slots.size()) [[unlikely]]
      grow(base + count);
    top = base + count;
    return base;
  }
  void pop(size_t base) {
    // Released and made empty in place, without an assignment's tests.
    for (size_t i = base; i < top; ++i) {
      std::destroy_at(&slots[i]);
      std::construct_at(&slots[i]);
    }
    top = base;
  }
  [[gnu::noinline]] void grow(size_t needed) { slots.resize(std::max(needed, slots.size() * 2 + 64)); }
};

// One call of a planned body: its frame of locals (on a stack shared by
// every planned call of the thread) for as long as it lives.
class PlannedCall {
 public:
  // The caller keeps the plan and the environment alive for the call.
  PlannedCall(Session& session, const WalkPlan& plan, const std::shared_ptr<const Env>& moduleEnv, bool async,
              bool update);
  // A call of a synchronous body that is no update, whose frame the caller
  // took already (FrameStack::push of the plan's slots, at `base`) and
  // filled with the arguments: the call owns it from now on.
  PlannedCall(Session& session, const WalkPlan& plan, const std::shared_ptr<const Env>& moduleEnv, size_t base);
  ~PlannedCall();
  PlannedCall(const PlannedCall&) = delete;
  PlannedCall& operator=(const PlannedCall&) = delete;

  // Binds argument `i` to its parameter, as bindPattern would. Most
  // parameters are one name: its slot, without a walk to bind it.
  std::optional<Diagnostic> bindParameter(size_t i, const value::Value& argument) {
    const PlanPattern& pattern = plan_.paramPatterns[i];
    if (pattern.kind == PlanPattern::Kind::Slot) [[likely]] {
      frames_.slots[base_ + static_cast<size_t>(pattern.slot)] = argument;
      return std::nullopt;
    }
    return bindPattern(pattern, argument);
  }
  // Walks the body once every parameter is bound.
  EvalResult run();

 private:
  std::optional<Diagnostic> bindPattern(const PlanPattern& pattern, const value::Value& argument);

  Session& session_;
  const WalkPlan& plan_;
  const std::shared_ptr<const Env>& moduleEnv_;
  uint64_t generation_;
  // This thread's frames, of which this call's starts at `base_`.
  FrameStack& frames_;
  size_t base_;
  bool async_;
  bool update_;
};

}  // namespace tavrine::check::eval
