// The session bytecode interpreter: a small stack machine over locals in
// slots. Names that are not slots, callees and values are the tree walk's
// own operations, so a compiled function behaves as its walk would; a tail
// call to another compiled function continues in the same run instead of
// nesting, so tail recursion costs neither native stack nor run depth. Any
// other call of a compiled function is a run of its own (it counts towards
// the 1024 runs and has its own instruction count) but goes on in the same
// loop, in a frame above its caller's: no native recursion, no allocation.
//
// A run is bounded twice: by its own instruction limit and by the step
// budget of the evaluation it belongs to, which every instruction counts in.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/eval/builtin_families.h"
#include "check/eval/builtins.h"
#include "check/eval/eval_internal.h"
#include "check/eval/session_bytecode.h"
#include "check/eval/int_builtins.h"
#include "check/eval/value_text.h"
#include "check/eval/values.h"
#include "check/session/module_values.h"
#include "phase0/syntax/type_reference.h"
#include "support/diagnostic_codes.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using value::Value;

constexpr std::string_view kOpNames[] = {
#define TAVRINE_SESSION_OP(number, name, text) text,
#include "check/eval/bytecode.def"
#undef TAVRINE_SESSION_OP
};

Diagnostic diagnostic(const char* code, std::string message, const Span& span) {
  Diagnostic d;
  d.code = code;
  d.message = std::move(message);
  d.primary = span;
  return d;
}

EvalResult failed(const char* code, std::string message, const Span& span) {
  return {{}, diagnostic(code, std::move(message), span)};
}

// A declared type in source spelling with the bindings found so far put in.
std::string spelledWith(const TypeRef& type, const TypeSubstitution& bindings) {
  std::optional<TypeSpec> spec = parseTypeName(type);
  if (!spec) return joinTypeNameParts(type);
  TypeSpec substituted = substituteTypeSpec(spec->name, spec->args, bindings);
  return sourceTypeSpecName(substituted.name, substituted.args);
}

// Counts the runs in progress for as long as one lives.
class DepthGuard {
 public:
  explicit DepthGuard(Session& session) : session_(session) { ++session_.vmDepth; }
  ~DepthGuard() { --session_.vmDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Session& session_;
};

// A function entered by a tail call, with its return type instantiated for
// the call's type arguments.
struct ChainEntry {
  const function* fn;
  const bytecodeFunction* code;
  TypeRef returnType;
};


// The runs' values: locals and operands, one frame above the other. A
// push is a store and a count (the growth is out of line); every slot above
// the size is nil, so shrinking releases what it drops.
class ValueStack {
 public:
  ValueStack() : slots_(std::make_unique<Value[]>(256)), capacity_(256) {}
  size_t size() const { return size_; }
  Value* data() { return slots_.get(); }
  const Value* data() const { return slots_.get(); }
  [[gnu::always_inline]] Value& operator[](size_t i) { return slots_[i]; }
  [[gnu::always_inline]] Value& back() { return slots_[size_ - 1]; }
  // A nil slot holds no reference, so a value is made in it without
  // assigning over it.
  [[gnu::always_inline]] void push_back(const Value& v) {
    if (size_ == capacity_) [[unlikely]] {
      Value held = v;  // `v` may lie in the slots that grow() moves
      grow(size_ + 1);
      std::construct_at(&slots_[size_++], std::move(held));
      return;
    }
    std::construct_at(&slots_[size_++], v);
  }
  [[gnu::always_inline]] void push_back(Value&& v) {
    if (size_ == capacity_) [[unlikely]] {
      Value held = std::move(v);
      grow(size_ + 1);
      std::construct_at(&slots_[size_++], std::move(held));
      return;
    }
    std::construct_at(&slots_[size_++], std::move(v));
  }
  // Moving out leaves the slot nil.
  [[gnu::always_inline]] void pop_back() { Value dropped(std::move(slots_[--size_])); }
  // The top value moved into `out`, a value outside the stack: what `out`
  // held is released first, and the value made in its place (a move
  // assignment the compiler would not inline in the loop).
  [[gnu::always_inline]] void popInto(Value& out) {
    std::destroy_at(&out);
    std::construct_at(&out, std::move(slots_[--size_]));
  }
  [[gnu::always_inline]] void resize(size_t n) {
    while (size_ > n) pop_back();
    if (n > capacity_) grow(n);
    size_ = n;
  }
  // The size a run that pushed and popped through its own pointer leaves:
  // the slots above it are nil or hold scalars (which hold no reference).
  [[gnu::always_inline]] void setSize(size_t n) { size_ = n; }
  size_t capacity() const { return capacity_; }
  // Room for `n` values without growing.
  [[gnu::always_inline]] void reserve(size_t n) {
    if (n > capacity_) [[unlikely]]
      grow(n);
  }

 private:
  [[gnu::noinline]] void grow(size_t atLeast) {
    size_t capacity = std::max(atLeast, capacity_ * 2);
    auto slots = std::make_unique<Value[]>(capacity);
    for (size_t i = 0; i < size_; ++i) slots[i] = std::move(slots_[i]);
    slots_ = std::move(slots);
    capacity_ = capacity;
  }

  std::unique_ptr<Value[]> slots_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The caller of a frame that a call of a compiled function entered: where
// the caller goes on, and what the call still checks when the frame ends.
struct Caller {
  const bytecodeFunction* code;
  const Env* env;
  const std::shared_ptr<const Env>* sharedEnv;
  size_t base;
  const bytecodeInstruction* next;  // where the caller goes on
  int64_t executed;
  const function* callee;  // the function the frame above runs
  // The call's instruction, whose span the call's diagnostics point at.
  const bytecodeInstruction& call() const { return next[-1]; }
  // Only tail calls and generic callees have these: kept aside, so that
  // the commonest frame is made and dropped without them.
  struct Extra {
    std::vector<ChainEntry> chain;
    TypeSubstitution bindings;  // the call's generic bindings
  };
  std::unique_ptr<Extra> extra;
};

// The frames below the current one, outermost first. Its slots are made
// once (each with no Extra) and reused: entering a frame writes its fields,
// leaving one drops only an Extra it was given.
class CallerStack {
 public:
  CallerStack() : slots_(std::make_unique<Caller[]>(64)), capacity_(64) {}
  bool empty() const { return size_ == 0; }
  [[gnu::always_inline]] Caller& back() { return slots_[size_ - 1]; }
  [[gnu::always_inline]] Caller& push(const bytecodeFunction* code, const Env* env,
                                      const std::shared_ptr<const Env>* sharedEnv, size_t base,
                                      const bytecodeInstruction* next,
                                      int64_t executed, const function* callee) {
    if (size_ == capacity_) [[unlikely]]
      grow();
    Caller& c = slots_[size_++];
    c.code = code;
    c.env = env;
    c.sharedEnv = sharedEnv;
    c.base = base;
    c.next = next;
    c.executed = executed;
    c.callee = callee;
    return c;
  }
  [[gnu::always_inline]] void pop_back() {
    Caller& c = slots_[--size_];
    if (c.extra) [[unlikely]]
      c.extra.reset();
  }
  void clear() {
    while (size_ > 0) pop_back();
  }

 private:
  [[gnu::noinline]] void grow() {
    auto slots = std::make_unique<Caller[]>(capacity_ * 2);
    for (size_t i = 0; i < size_; ++i) slots[i] = std::move(slots_[i]);
    slots_ = std::move(slots);
    capacity_ *= 2;
  }

  std::unique_ptr<Caller[]> slots_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// What one run in progress works with, kept by its context from one run to
// the next so that beginning a run allocates nothing: its value stack, the
// frames below the current one, the tail chain and the failure on its way
// out.
struct RunLevel {
  ValueStack values;
  std::vector<ChainEntry> chain;
  CallerStack callers;
  EvalResult failure;
};

// What the runs of one top-level evaluation share: the module
// environments and the value stacks. No module's values change while an
// evaluation runs, so each environment is made once here even while the
// session still builds a module's environment per request.
class RunContext {
 public:
  explicit RunContext(Session& session) : session_(session) {}
  // While the declarations are still being registered, every evaluation
  // gets module environments of its own; the lookups remembered in the
  // instructions must not keep them alive after it.
  ~RunContext() {
    if (session_.moduleValuesReady) return;
    for (const bytecodeInstruction* in : remembered_) {
      in->cachedEnv.reset();
      in->cachedLookup = nullptr;
    }
  }
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  void remembered(const bytecodeInstruction& in) {
    if (!session_.moduleValuesReady) remembered_.push_back(&in);
  }

  // The value stack of the next run begun: the runs in progress each hold
  // one, the outermost the first. A run begun while another is suspended
  // (a compiled function called back from the walk or a builtin the other
  // run called) gets a stack of its own, so the values the suspended run
  // lent out where they lie never move. Each stack is made once per
  // evaluation, not once per run.
  [[gnu::always_inline]] RunLevel& beginRun() {
    if (active_ == levels_.size()) [[unlikely]]
      levels_.push_back(std::make_unique<RunLevel>());
    return *levels_[active_++];
  }
  // The end of the innermost run: its level is left empty for the next.
  // A run ends with no frame below its current one; a tail chain or a
  // failure may be left, and is dropped only then.
  [[gnu::always_inline]] void endRun(RunLevel& level) {
    level.values.resize(0);
    if (!level.chain.empty()) [[unlikely]]
      level.chain.clear();
    if (!level.callers.empty()) [[unlikely]]
      level.callers.clear();
    if (level.failure.diagnostic || !level.failure.value.isNil()) [[unlikely]]
      level.failure = {};
    --active_;
  }

  // Stays valid, at the same address, as long as the context.
  [[gnu::always_inline]] const std::shared_ptr<const Env>& moduleEnvOf(Session& session, const std::string& module) {
    // Calls stay within one module as a rule, named by the same string of
    // the same function records: compare the string's address first.
    if (&module == lastModule_) [[likely]]
      return last_->second;
    return findModuleEnv(session, module);
  }

 private:
  [[gnu::noinline]] const std::shared_ptr<const Env>& findModuleEnv(Session& session, const std::string& module) {
    if (last_ && last_->first == module) {
      lastModule_ = &module;
      return last_->second;
    }
    lastModule_ = &module;
    for (auto& entry : modules_)
      if (entry.first == module) {
        last_ = &entry;
        return entry.second;
      }
    last_ = &modules_.emplace_back(module, sharedModuleEnv(session, module));
    return last_->second;
  }

  Session& session_;
  std::vector<const bytecodeInstruction*> remembered_;
  std::pair<std::string, std::shared_ptr<const Env>>* last_ = nullptr;
  const std::string* lastModule_ = nullptr;
  std::deque<std::pair<std::string, std::shared_ptr<const Env>>> modules_;
  std::vector<std::unique_ptr<RunLevel>> levels_;
  size_t active_ = 0;
};

// One run in progress on a context: the value stack it was given, taken
// back however the run ends.
class RunStack {
 public:
  [[gnu::always_inline]] explicit RunStack(RunContext& context) : context_(context), level_(context.beginRun()) {}
  [[gnu::always_inline]] ~RunStack() { context_.endRun(level_); }
  RunStack(const RunStack&) = delete;
  RunStack& operator=(const RunStack&) = delete;
  RunLevel& level() { return level_; }
  ValueStack& values() { return level_.values; }

 private:
  RunContext& context_;
  RunLevel& level_;
};

// Whether `fn` is declared to return View, Views or Terminal, which the walk
// renders: asked at every compiled call, so the length is compared first.
[[gnu::always_inline]] inline bool returnsViewOrTerminal(const function& fn) {
  if (fn.returnType.size() != 1) return false;  // a dotted type is none of the three
  const std::string_view type = fn.returnType[0];
  switch (type.size()) {
    case 4: return spellsType(type, "View");
    case 5: return spellsType(type, "Views");
    case 8: return spellsType(type, "Terminal");
    default: return false;
  }
}

// A function may return the `Error` a `?` carried out of its body only when
// it may return a Result.
bool mayReturnError(const function& fn) {
  if (fn.returnType.empty()) return true;
  const std::string base = baseTypeName(fn.returnType);
  return base == "Result" || base == "Any";
}

class Run {
 public:
  // Started by the dispatcher: the locals are read from `env` by name.
  Run(Session& session, RunContext& context, RunLevel& level, const bytecodeFunction& fn, const Env& env)
      : session_(session), context_(context), values_(level.values), chain_(level.chain), callers_(level.callers),
        failure_(level.failure), code_(&fn), env_(&env) {
    base_ = values_.size();
    loadLocals();
  }
  // Started with the top `argc` values of the context's stack as its
  // parameters' slots, in `env`, the callee module's shared environment.
  [[gnu::always_inline]] Run(Session& session, RunContext& context, RunLevel& level, const bytecodeFunction& fn,
                             const std::shared_ptr<const Env>& env, size_t argc)
      : session_(session), context_(context), values_(level.values), chain_(level.chain), callers_(level.callers),
        failure_(level.failure), code_(&fn), env_(env.get()), sharedEnv_(&env) {
    base_ = values_.size() - argc;
    localsFromArguments(argc);
  }

  // A call of another compiled function (not in tail position) is a frame
  // of this loop above its caller's, not a native call: it costs no native
  // stack, and the frame's values lie right above the caller's.
  //
  // Each operation ends by dispatching the next itself (threaded code): one
  // shared dispatch point was the dearest line of the machine, its jump
  // mispredicted at almost every instruction.
  // Each handler keeps its own copy of the dispatch, so that each jump
  // learns the instruction that follows its own: the compiler would
  // otherwise merge the copies into a few shared jumps.
  [[gnu::optimize("no-crossjumping", "no-gcse")]] EvalResult run() {
    // One row of handlers per value of an instruction's `fused` mark (its
    // low three bits): a marked LoadLocal has a handler, and so a dispatch
    // jump, of its own, which the branch predictor tells apart from the
    // plain loads'. Every other mark leaves an instruction to its own
    // operation.
#define TAVRINE_SESSION_OP(number, name, text) &&op##name,
    static constexpr void* kOps[] = {
#include "check/eval/bytecode.def"
    };
    static constexpr size_t kOpCount = std::size(kOps);
    // Each row is as wide as the operation's byte, the numbers no
    // operation has leading to opUnknown, so the dispatch tests no range.
    // The padding is written for this many operations.
    static_assert(kOpCount == 16, "pad the handler rows to 256 entries");
#define TAVRINE_RUN_UNKNOWN4 &&opUnknown, &&opUnknown, &&opUnknown, &&opUnknown
#define TAVRINE_RUN_UNKNOWN16 TAVRINE_RUN_UNKNOWN4, TAVRINE_RUN_UNKNOWN4, TAVRINE_RUN_UNKNOWN4, TAVRINE_RUN_UNKNOWN4
#define TAVRINE_RUN_UNKNOWN64 TAVRINE_RUN_UNKNOWN16, TAVRINE_RUN_UNKNOWN16, TAVRINE_RUN_UNKNOWN16, TAVRINE_RUN_UNKNOWN16
#define TAVRINE_RUN_UNKNOWN240                                                                                  \
  TAVRINE_RUN_UNKNOWN64, TAVRINE_RUN_UNKNOWN64, TAVRINE_RUN_UNKNOWN64, TAVRINE_RUN_UNKNOWN16, TAVRINE_RUN_UNKNOWN16, \
      TAVRINE_RUN_UNKNOWN16
    static void* const kHandlers[8 * 256] = {
#include "check/eval/bytecode.def"
            TAVRINE_RUN_UNKNOWN240,
#include "check/eval/bytecode.def"
            TAVRINE_RUN_UNKNOWN240,
#include "check/eval/bytecode.def"
            TAVRINE_RUN_UNKNOWN240,
#undef TAVRINE_SESSION_OP
#define TAVRINE_SESSION_OP(number, name, text) number == 2 ? &&opIntStep : &&op##name,
#include "check/eval/bytecode.def"
            TAVRINE_RUN_UNKNOWN240,
#undef TAVRINE_SESSION_OP
#define TAVRINE_SESSION_OP(number, name, text) number == 2 ? &&opIntCompareJump : &&op##name,
#include "check/eval/bytecode.def"
            TAVRINE_RUN_UNKNOWN240,
#undef TAVRINE_SESSION_OP
#define TAVRINE_SESSION_OP(number, name, text) number == 5 || number == 6 ? &&opResultCase : &&op##name,
#include "check/eval/bytecode.def"
            TAVRINE_RUN_UNKNOWN240,
#undef TAVRINE_SESSION_OP
#define TAVRINE_SESSION_OP(number, name, text) number == 2 ? &&opWholeFormLoadLocal : &&op##name,
#include "check/eval/bytecode.def"
            TAVRINE_RUN_UNKNOWN240,
#undef TAVRINE_SESSION_OP
#define TAVRINE_SESSION_OP(number, name, text) &&op##name,
#include "check/eval/bytecode.def"
            TAVRINE_RUN_UNKNOWN240,
    };
#undef TAVRINE_SESSION_OP
#undef TAVRINE_RUN_UNKNOWN240
#undef TAVRINE_RUN_UNKNOWN64
#undef TAVRINE_RUN_UNKNOWN16
#undef TAVRINE_RUN_UNKNOWN4
    static_assert(static_cast<size_t>(bytecodeOp::LoadLocal) == 2);
    static_assert(static_cast<size_t>(bytecodeOp::Call) == 5 && static_cast<size_t>(bytecodeOp::TailCall) == 6);
    static_assert(kWholeFormRead == 6);
    // Both limits in one countdown: `left` instructions may still run
    // before either the run's instruction limit or the evaluation's step
    // budget is met, so a dispatch tests one number and stays small
    // enough for the compiler to copy it into every handler. `executed`
    // (this frame's count) and the session's steps lag behind by
    // `window - left` until they are synced: before anything outside the
    // loop may count steps or read them, and whenever a frame begins or
    // ends.
    int64_t executed = 0;
    int64_t left = 0;
    int64_t window = 0;
#define TAVRINE_RUN_SYNC()                       \
  do {                                           \
    const int64_t used = window - left;          \
    executed += used;                            \
    session_.evalBudget.steps += used;           \
    window = left;                               \
  } while (0)
// Plain comparisons: std::min and std::max hand back references to their
// operands, which GCC then kept on the stack.
#define TAVRINE_RUN_REFILL()                                                        \
  do {                                                                              \
    const int64_t forRun = kBytecodeInstructionLimit - executed;                    \
    const int64_t forSteps = kEvalStepLimit - session_.evalBudget.steps;            \
    const int64_t room = forRun < forSteps ? forRun : forSteps;                     \
    left = window = room > 0 ? room : 0;                                            \
  } while (0)
    TAVRINE_RUN_REFILL();
    // The current frame's program; a call, a tail call and a return change it.
    const bytecodeInstruction* program = code_->instructions.data();
    const bytecodeInstruction* end = program + code_->instructions.size();
    const bytecodeInstruction* ip = program;  // the next instruction
    // The one running: the instruction before ip until its handler moves
    // ip, read through ip's register rather than a variable of its own.
#define in (ip - 1)
    const bytecodeInstruction* next = nullptr;  // where a frame that ends goes on
    // The result of the frame that just ended. Failures go to failure_,
    // so the commonest way through builds no EvalResult.
    Value result;
    // The current frame's first local and the slot above its top value, in
    // the loop's own variables: the commonest operations push, pop and read
    // locals without going through the stack object, whose size a store of
    // any value would otherwise make the compiler read again. The stack
    // object's size is written back (OUT) before anything that uses it, and
    // both are read again (IN) after anything that may change it or move
    // its slots. A frame reserved room for its deepest stack on entry, so a
    // push tests nothing.
    Value* fp = nullptr;
    Value* sp = nullptr;
#define TAVRINE_RUN_OUT() values_.setSize(static_cast<size_t>(sp - values_.data()))
#define TAVRINE_RUN_IN()                        \
  do {                                          \
    fp = values_.data() + base_;                \
    sp = values_.data() + values_.size();       \
  } while (0)
    TAVRINE_RUN_IN();
// A failure of the current frame; the stack object's size must be in step.
#define TAVRINE_RUN_FAIL(outcome) \
  do {                            \
    failure_ = (outcome);         \
    goto frameFailed;             \
  } while (0)
// The next instruction: the end of the frame, either limit, or the
// instruction's operation. Its jump is a computed goto, which leaves a
// scope without running destructors: no handler dispatches while an object
// with one (a value, a vector, a result) is alive in its scope; those live
// in a block that ends before the dispatch.
#define TAVRINE_RUN_NEXT()                                                          \
  do {                                                                              \
    if (ip >= end) [[unlikely]] goto frameEnd;                                      \
    if (left == 0) [[unlikely]] goto limits;                                        \
    --left;                                                                         \
    ++ip;                                                                           \
    goto* kHandlers[handlerIndex(*in)];                                             \
  } while (0)

  next:
    TAVRINE_RUN_NEXT();

  opPushLiteral:
    std::construct_at(sp++, in->value);
    TAVRINE_RUN_NEXT();

  opEvalTerm:
    if (const Value* v = lookup(*in)) {
      std::construct_at(sp++, *v);
      if (in->fused == kWholeFormRead) [[unlikely]] goto wholeFormValue;
      TAVRINE_RUN_NEXT();
    }
    TAVRINE_RUN_OUT();
    {
      TAVRINE_RUN_SYNC();
      EvalResult r = evalTerm(session_, *env_, *in->term);
      if (!r.ok()) TAVRINE_RUN_FAIL(std::move(r));
      TAVRINE_RUN_REFILL();
      std::construct_at(sp++, std::move(r.value));
    }
    if (in->fused == kWholeFormRead) [[unlikely]] goto wholeFormValue;
    TAVRINE_RUN_NEXT();

  opWholeFormLoadLocal:
    std::construct_at(sp++, fp[in->slot]);
    goto wholeFormValue;

  // The value just read is a whole form's (see kWholeFormRead): any value
  // but a record type stands as it is.
  wholeFormValue:
    if (!isRecordType(sp[-1])) [[likely]] TAVRINE_RUN_NEXT();
    {
      TAVRINE_RUN_SYNC();
      Value read = std::move(sp[-1]);
      drop(sp, 1);
      TAVRINE_RUN_OUT();
      EvalResult r = recordTypeForm(*in, read);
      if (!r.ok()) TAVRINE_RUN_FAIL(std::move(r));
      TAVRINE_RUN_REFILL();
      std::construct_at(sp++, std::move(r.value));
    }
    TAVRINE_RUN_NEXT();

  opIntStep:
    if (intStep<3>(*in, program, ip, left, fp, sp)) TAVRINE_RUN_NEXT();
    goto opLoadLocal;

  opIntCompareJump:
    if (intStep<4>(*in, program, ip, left, fp, sp)) TAVRINE_RUN_NEXT();
    goto opLoadLocal;

  opLoadLocal:
    std::construct_at(sp++, fp[in->slot]);
    TAVRINE_RUN_NEXT();

  opLoadLocalPath:
    TAVRINE_RUN_OUT();
    {
      EvalResult r = localPath(*in);
      if (!r.ok()) TAVRINE_RUN_FAIL(std::move(r));
      std::construct_at(sp++, std::move(r.value));
    }
    if (in->fused == kWholeFormRead) goto wholeFormValue;
    TAVRINE_RUN_NEXT();

  opStoreLocal:
    if (in->letForm) {
      TAVRINE_RUN_SYNC();
      TAVRINE_RUN_OUT();
      if (std::optional<Diagnostic> d = validateLetAnnotation(session_, *in->letForm, sp[-1]))
        TAVRINE_RUN_FAIL((EvalResult{{}, std::move(*d)}));
      TAVRINE_RUN_REFILL();
    }
    fp[in->slot] = std::move(*--sp);
    TAVRINE_RUN_NEXT();

  opPop:
    drop(sp, 1);
    TAVRINE_RUN_NEXT();

  opMakeVector:
    TAVRINE_RUN_OUT();
    {
      std::vector<Value> items = take(in->argc);
      values_.push_back(value::makeList(std::move(items)));
    }
    TAVRINE_RUN_IN();
    TAVRINE_RUN_NEXT();

  opMakeDict:
    TAVRINE_RUN_OUT();
    {
      std::vector<Value> values = take(in->argc);
      value::Map::Entries entries;
      for (size_t i = 0; i < values.size(); ++i) entries.insert_or_assign(in->entries[i].name, std::move(values[i]));
      values_.push_back(value::makeMap(std::move(entries)));
    }
    TAVRINE_RUN_IN();
    TAVRINE_RUN_NEXT();

  opMakeRecord:
    TAVRINE_RUN_OUT();
    {
      EvalResult r = makeRecord(*in, take(in->argc));
      if (!r.ok()) TAVRINE_RUN_FAIL(std::move(r));
      values_.push_back(std::move(r.value));
    }
    TAVRINE_RUN_IN();
    TAVRINE_RUN_NEXT();

  opWith:
    TAVRINE_RUN_OUT();
    {
      std::vector<Value> values = take(in->argc);
      Value target = pop();
      EvalResult r = with(*in, target, std::move(values));
      if (!r.ok()) TAVRINE_RUN_FAIL(std::move(r));
      values_.push_back(std::move(r.value));
    }
    TAVRINE_RUN_IN();
    TAVRINE_RUN_NEXT();

  opJumpIfFalse: {
    const Value& c = sp[-1];
    if (!c.isBool()) [[unlikely]] {
      TAVRINE_RUN_OUT();
      TAVRINE_RUN_FAIL(failed(
          diag::kWrongKind, in->name.empty() ? std::string("if condition must be Bool") : in->name + " expects two Bool values",
          in->span));
    }
    if (!c.asBool()) ip = program + in->target;
    --sp;  // a Bool holds nothing to release
    TAVRINE_RUN_NEXT();
  }

  opJump:
    ip = program + in->target;
    TAVRINE_RUN_NEXT();

  opResultCase:
    // `Ok` or `Error` on one value, as the builtin makes it, unless a name
    // of the environment takes the call.
    if (lookup(*in)) goto opCall;
    {
      // Made in the slot the payload leaves: moved from, it holds nothing
      // to release.
      Value* const v = sp - 1;
      Value made = *in->builtin == BuiltinId::Ok ? resultOk(std::move(*v)) : resultError(std::move(*v));
      std::construct_at(v, std::move(made));
    }
    TAVRINE_RUN_NEXT();

  opCall:
    // A call of a compiled function whose arguments the simple path
    // checks, with room in every limit: its frame entered here. Anything
    // else, and any check that fails, takes the general road below, which
    // makes every check again in its own order and reports the failure.
    if (!in->builtin) {
      const Value* callee = lookup(*in);
      const function* target = in->cachedFunction;
      if (!callee || !target || !callee->identical(in->cachedCallee)) goto opCallGeneral;
      const bytecodeFunction* code = target->bytecode.get();
      const size_t argc = static_cast<size_t>(in->argc);
      // A result of a scalar type (or none) is no View, Views or Terminal,
      // which the walk renders.
      if (!code || !code->directCallee || target->async || argc != code->parameterCount || !chain_.empty() ||
          (!session_.app.viewName.empty() && target->name == session_.app.viewName)) [[unlikely]]
        goto opCallGeneral;
      Value* const args = sp - argc;
      if (code->intParameters) [[likely]] {
        for (size_t i = 0; i < argc; ++i)
          if (!args[i].isInt()) [[unlikely]]
            goto opCallGeneral;
      } else if (!passesAll(*code, args)) {
        goto opCallGeneral;
      }
      // The counts synced, the session's steps through a local: the
      // stores in between (the caller record) would otherwise make the
      // compiler read them again for the callee's countdown.
      const int64_t used = window - left;
      executed += used;
      window = left;
      EvalBudget& budget = session_.evalBudget;
      const int64_t steps = budget.steps + used;
      budget.steps = steps;
      if (budget.depth >= kEvalDepthLimit || steps >= kEvalStepLimit || session_.vmDepth >= kBytecodeDepthLimit)
          [[unlikely]]
        goto opCallGeneral;
      // As a nested evaluation counts the call: a step, a level.
      budget.steps = steps + 1;
      ++budget.depth;
      ++session_.vmDepth;
      const std::shared_ptr<const Env>& env = context_.moduleEnvOf(session_, target->module);
      callers_.push(code_, env_, sharedEnv_, base_, ip, executed, target);
      code_ = code;
      env_ = env.get();
      sharedEnv_ = &env;
      // The arguments are the callee's first locals where they lie; its
      // other locals are the nil slots above them, each stored before it
      // is read.
      base_ += static_cast<size_t>(args - fp);
      fp = args;
      sp = args + code->localCount;
      if (base_ + code->localCount + code->maxStack > values_.capacity()) [[unlikely]] {
        TAVRINE_RUN_OUT();
        values_.reserve(base_ + code->localCount + code->maxStack);
        TAVRINE_RUN_IN();
      }
      // The callee's count begins: its countdown is the run's whole
      // instruction limit or the steps left, whichever is less (the steps
      // left are at least none, as the step taken was within the budget).
      executed = 0;
      {
        const int64_t forSteps = kEvalStepLimit - (steps + 1);
        left = window = forSteps < kBytecodeInstructionLimit ? forSteps : kBytecodeInstructionLimit;
      }
      program = code->instructions.data();
      end = program + code->instructions.size();
      ip = program;
      TAVRINE_RUN_NEXT();
    }
  opTailCall:
  opCallLocal:
  opTailCallLocal:
    if (in->builtin && !lookup(*in)) {
      // Int arithmetic and comparison, the commonest builtins, straight
      // on the stack; anything else (and every failure) takes the
      // builtin's own road.
      if (in->argc == 2 && intBuiltin(*in->builtin, sp)) TAVRINE_RUN_NEXT();
      {
        // The arguments are read where they lie on the stack.
        TAVRINE_RUN_SYNC();
        BuiltinOutcome b = performBuiltin(session_, *in->builtin,
                                          std::span<const Value>(sp - in->argc, static_cast<size_t>(in->argc)),
                                          in->span);
        if (b.diagnostic) {
          TAVRINE_RUN_OUT();
          TAVRINE_RUN_FAIL((EvalResult{{}, std::move(*b.diagnostic)}));
        }
        TAVRINE_RUN_REFILL();
        drop(sp, in->argc);
        std::construct_at(sp++, std::move(b.value));
      }
      TAVRINE_RUN_NEXT();
    }
  opCallGeneral:
    TAVRINE_RUN_OUT();
    if (in->syntaxBuiltin && session_.evalBudget.running && !lookup(*in)) {
      // As the dispatcher performs it, found without a search by name: a
      // name nothing binds goes to the builtin, whose outcome is the call's.
      TAVRINE_RUN_SYNC();
      BuiltinOutcome b = syntaxBuiltin(session_, *in->syntaxBuiltin, top(in->argc), in->span);
      if (b.handled) {
        EvalResult r{std::move(b.value), std::move(b.diagnostic)};
        if (std::optional<Value> error = takePropagation(session_, r)) r = {std::move(*error), std::nullopt};
        if (!r.ok()) TAVRINE_RUN_FAIL(std::move(r));
        TAVRINE_RUN_REFILL();
        values_.resize(values_.size() - in->argc);
        values_.push_back(std::move(r.value));
        TAVRINE_RUN_IN();
        TAVRINE_RUN_NEXT();
      }
    }
    {
      const bool local = in->op == bytecodeOp::CallLocal || in->op == bytecodeOp::TailCallLocal;
      const bool tail = in->op == bytecodeOp::TailCall || in->op == bytecodeOp::TailCallLocal;
      // The callee is looked up after the arguments, as the walk does: a
      // local or a value of the environment is called; any other name goes
      // to the named-call dispatcher.
      Value localCallee;
      const Value* callee = nullptr;
      if (local) {
        EvalResult r = localPath(*in);
        if (!r.ok()) TAVRINE_RUN_FAIL(std::move(r));
        localCallee = std::move(r.value);
        callee = &localCallee;
      } else {
        callee = lookup(*in);
      }
      const function* target = callee ? declaredCallee(*in, *callee) : declaredCallee(*in->term);
      if (target) {
        if (tail) {
          if (!enterTailCall(*target, in->argc, in->span)) goto frameFailed;
        } else {
          // The caller's count is kept as it stands; the callee's begins.
          TAVRINE_RUN_SYNC();
          if (!enterCall(*target, *in, ip, executed)) goto frameFailed;
          executed = 0;
          TAVRINE_RUN_REFILL();
        }
        program = code_->instructions.data();
        end = program + code_->instructions.size();
        ip = program;
      } else {
        TAVRINE_RUN_SYNC();
        EvalResult r = callee ? callValue(session_, *callee, take(in->argc), in->span)
                              : eval::callHead(session_, *env_, *in->term, take(in->argc), in->span, true);
        if (!r.ok()) TAVRINE_RUN_FAIL(std::move(r));
        TAVRINE_RUN_REFILL();
        values_.push_back(std::move(r.value));
      }
    }
    TAVRINE_RUN_IN();
    TAVRINE_RUN_NEXT();

  opUnknown:
    TAVRINE_RUN_NEXT();  // an operation the machine does not know does nothing

  limits:
    // The countdown ran out: the counts made exact, then whichever limit
    // is met, the instruction limit first, as when each was tested at
    // every instruction.
    TAVRINE_RUN_SYNC();
    TAVRINE_RUN_REFILL();
    if (left > 0) goto next;
    TAVRINE_RUN_OUT();
    if (executed >= kBytecodeInstructionLimit)
      TAVRINE_RUN_FAIL(failed(diag::kApplicationOrLimit, std::string(kBytecodeInstructionMessage), code_->span));
    // The instruction that would exceed the budget counts, as it did when
    // the budget was tested after each count.
    ++executed;
    ++session_.evalBudget.steps;
    window = left;
    TAVRINE_RUN_FAIL((EvalResult{{}, evalStepsExceeded(ip->span)}));

  frameEnd: {
    // Synced as TAVRINE_RUN_SYNC does, the session's steps through a local
    // that the caller's countdown reads below.
    const int64_t used = window - left;
    window = left;
    const int64_t steps = session_.evalBudget.steps + used;
    session_.evalBudget.steps = steps;
    // The commonest end of all: a frame entered by a plain call, with one
    // value and no tail call entered, whose result fits its declared type.
    // The frame's locals are released where they lie, the result moved to
    // where the arguments were, and the caller's frame is current again.
    // The ending frame's own count is not needed any more.
    if (!callers_.empty() && chain_.empty() && sp == fp + code_->localCount + 1 && !callers_.back().extra &&
        code_->simpleCallee && passesResult(code_->resultCheck, sp[-1])) [[likely]] {
      Caller& caller = callers_.back();
      Value* const top = sp - 1;
      for (Value* v = top; v != fp;) {
        Value dropped(std::move(*--v));
      }
      if (top != fp) std::construct_at(fp, std::move(*top));
      sp = fp + 1;
      --session_.vmDepth;
      --session_.evalBudget.depth;
      code_ = caller.code;
      env_ = caller.env;
      sharedEnv_ = caller.sharedEnv;
      base_ = caller.base;
      executed = caller.executed;
      program = code_->instructions.data();
      end = program + code_->instructions.size();
      ip = caller.next;
      callers_.pop_back();
      {
        const int64_t forRun = kBytecodeInstructionLimit - executed;
        const int64_t forSteps = kEvalStepLimit - steps;
        const int64_t room = forRun < forSteps ? forRun : forSteps;
        left = window = room > 0 ? room : 0;
      }
      fp = values_.data() + base_;
      TAVRINE_RUN_NEXT();
    }
    executed += used;
  }
    // Any other end with one value and no tail call entered: the value is
    // moved out, the frame's locals released where they lie.
    if (chain_.empty() && sp == fp + code_->localCount + 1) [[likely]] {
      std::destroy_at(&result);
      std::construct_at(&result, std::move(*--sp));
    } else {
      TAVRINE_RUN_OUT();
      if (!finishChecked(result)) goto frameFailed;
      TAVRINE_RUN_IN();
    }
    if (callers_.empty()) {
      TAVRINE_RUN_OUT();
      return {std::move(result), std::nullopt};
    }
    while (sp != fp) {
      Value dropped(std::move(*--sp));
    }
    TAVRINE_RUN_OUT();
    if (!leaveFrame(true, result, next, executed)) goto frameFailed;
    TAVRINE_RUN_REFILL();
    program = code_->instructions.data();
    end = program + code_->instructions.size();
    ip = next;
    TAVRINE_RUN_IN();
    std::construct_at(sp++, std::move(result));
    TAVRINE_RUN_NEXT();

  frameFailed:
    // A frame that a call entered returns its failure to its caller,
    // which ends in turn unless the call catches it; the outermost
    // frame's failure is the run's.
    TAVRINE_RUN_SYNC();
    for (;;) {
      if (callers_.empty()) return std::move(failure_);
      if (leaveFrame(false, result, next, executed)) break;
    }
    TAVRINE_RUN_REFILL();
    program = code_->instructions.data();
    end = program + code_->instructions.size();
    ip = next;
    TAVRINE_RUN_IN();
    std::construct_at(sp++, std::move(result));
    TAVRINE_RUN_NEXT();
#undef TAVRINE_RUN_NEXT
#undef TAVRINE_RUN_SYNC
#undef TAVRINE_RUN_REFILL
#undef TAVRINE_RUN_FAIL
#undef TAVRINE_RUN_OUT
#undef TAVRINE_RUN_IN
#undef in
  }

 private:
  void loadLocals() {
    for (const std::string& name : code_->localNames) {
      const Value* v = env_->find(name);
      values_.push_back(v ? *v : Value());
    }
    values_.reserve(floor() + code_->maxStack);
  }

  // The parameters' slots hold the arguments (a repeated name the last
  // one, as binding them in order would leave it); a binder's slot is
  // always stored before it is read.
  [[gnu::always_inline]] void localsFromArguments(size_t argc) {
    const size_t params = std::min(code_->parameterCount, argc);
    if (!code_->distinctParameters)
      for (size_t i = 0; i < params; ++i)
      for (size_t j = i + 1; j < params; ++j)
        if (code_->localNames[j] == code_->localNames[i]) values_[base_ + i] = values_[base_ + j];
    const size_t floor = this->floor();
    values_.reserve(floor + code_->maxStack);
    if (values_.size() != floor) values_.resize(floor);
  }

  // Whether `v` passes the simple path's check of its parameter or result;
  // never for Other, which only the full check decides.
  // A result's check, the commonest (Int) inline; the others out of line,
  // where their tests in a row do not become a table jump in the loop.
  [[gnu::always_inline]] static bool passesResult(bytecodeParameterCheck check, const Value& v) {
    if (check == bytecodeParameterCheck::Int) [[likely]]
      return v.isInt();
    return passesOther(check, v);
  }
  [[gnu::noinline]] static bool passesOther(bytecodeParameterCheck check, const Value& v) { return passes(check, v); }
  // Every argument of a simple callee's call passes its parameter's check.
  [[gnu::noinline]] static bool passesAll(const bytecodeFunction& code, const Value* args) {
    for (size_t i = 0; i < code.parameterCount; ++i)
      if (!passes(code.parameterChecks[i], args[i])) return false;
    return true;
  }
  [[gnu::always_inline]] static bool passes(bytecodeParameterCheck check, const Value& v) {
    return passesParameterCheck(check, v);
  }

  // Whether `v` belongs to `type`. The scalar names are decided here, as the
  // type checks decide them, so the commonest parameter and result checks
  // of a call cost no lookup.
  [[gnu::always_inline]] bool fits(const Value& v, const TypeRef& type) {
    if (type.empty()) return true;
    if (std::optional<bool> answer = scalarTypeAnswer(v, type)) return *answer;
    return valueMatchesType(session_, v, type);
  }

  // An instruction's entry in the handler table: its mark's row (the low
  // three bits), its operation's column. The operation and the mark are
  // neighbouring bytes, read as one little-endian word.
  [[gnu::always_inline]] static size_t handlerIndex(const bytecodeInstruction& in) {
    static_assert(std::endian::native == std::endian::little);
    static_assert(offsetof(bytecodeInstruction, fused) == offsetof(bytecodeInstruction, op) + 1);
    uint16_t word;
    std::memcpy(&word, &in.op, sizeof word);
    return word & 0x7ff;
  }

  // The two Ints on top replaced by the builtin's result; false, with the
  // stack as it was, for any other operands or an overflow.
  [[gnu::always_inline]] static bool intBuiltin(BuiltinId id, Value*& sp) {
    Value& a = sp[-2];
    const Value& b = sp[-1];
    if (!a.isInt() || !b.isInt()) return false;
    int64_t r = 0;
    const IntStepKind kind = intBuiltinStep(id, a.asInt(), b.asInt(), r);
    if (kind == IntStepKind::None) return false;
    // Two Ints hold nothing to release: the result is made over the first.
    --sp;
    std::construct_at(&a, kind == IntStepKind::Int ? Value::integer(r) : Value::boolean(r != 0));
    return true;
  }

  // The top `n` values released; each slot is left nil.
  [[gnu::always_inline]] static void drop(Value*& sp, ptrdiff_t n) {
    for (; n > 0; --n) {
      Value dropped(std::move(*--sp));
    }
  }

  // A marked LoadLocal (`first`, already begun and counted) with the
  // instructions after it as one step: both operands Ints, the builtin not
  // shadowed, no overflow, and room in both limits for every instruction of
  // the run, each of which counts. False, with nothing changed, otherwise:
  // the instructions then run one by one and meet whatever there is to
  // meet at the instruction where they would.
  // `Length` is the mark, the instructions of the run.
  // The slots were proved when the body was compiled.
  template <int Length>
  [[gnu::always_inline]] bool intStep(const bytecodeInstruction& first, const bytecodeInstruction* program,
                                      const bytecodeInstruction*& ip, int64_t& left, const Value* fp, Value*& sp) {
    constexpr int64_t more = Length - 1;
    if (left < more) return false;
    const bytecodeInstruction& second = (&first)[1];
    const bytecodeInstruction& call = (&first)[2];
    const Value* b = second.op == bytecodeOp::LoadLocal ? &fp[second.slot] : &second.value;
    const Value& a = fp[first.slot];
    if (!a.isInt() || !b->isInt()) return false;
    if (lookup(call)) return false;
    int64_t r = 0;
    const IntStepKind kind = intBuiltinStep(*call.builtin, a.asInt(), b->asInt(), r);
    if (kind == IntStepKind::None) return false;
    left -= more;
    if constexpr (Length == 4) {  // only comparisons are marked so: `r` is a truth
      ip = r ? ip + 3 : program + (&first)[3].target;
    } else {
      std::construct_at(sp++, kind == IntStepKind::Int ? Value::integer(r) : Value::boolean(r != 0));
      ip += 2;
    }
    return true;
  }

  // A path's value in the run's environment, or null; remembered per
  // instruction while the environment is a module's shared one.
  [[gnu::always_inline]] const Value* lookup(const bytecodeInstruction& in) {
    // A remembered environment is a shared one, kept alive by the
    // instruction, so no other environment lies at its address: when it is
    // the run's, the run's is shared (and never changes), whether or not
    // the run was given it as such.
    if (in.cachedEnv.get() == env_) [[likely]]
      return in.cachedLookup;
    return lookupAndRemember(in);
  }
  [[gnu::noinline]] const Value* lookupAndRemember(const bytecodeInstruction& in) {
    const Value* v = eval::resolvePath(*env_, *in.term);
    if (sharedEnv_) {
      in.cachedEnv = *sharedEnv_;
      in.cachedLookup = v;
      context_.remembered(in);
    }
    return v;
  }

  [[gnu::always_inline]] bool validSlot(int32_t slot) const { return slot >= 0 && static_cast<size_t>(slot) < code_->localCount; }
  // Above the current frame's locals: where its value stack starts.
  [[gnu::always_inline]] size_t floor() const { return base_ + code_->localCount; }
  [[gnu::always_inline]] Value& local(int32_t slot) { return values_[base_ + slot]; }
  [[gnu::always_inline]] Value pop() {
    Value v = std::move(values_.back());
    values_.pop_back();
    return v;
  }
  // The top `n` values, deepest first, where they lie (until the next push).
  [[gnu::always_inline]] std::span<const Value> top(int32_t n) const {
    return std::span<const Value>(values_.data() + values_.size() - n, static_cast<size_t>(n));
  }
  // The top `n` values, deepest first; they leave the stack.
  std::vector<Value> take(int32_t n) {
    std::vector<Value> out;
    out.reserve(n);
    for (size_t i = values_.size() - n; i < values_.size(); ++i) out.push_back(std::move(values_[i]));
    values_.resize(values_.size() - n);
    return out;
  }

  static bool isRecordType(const Value& v) {
    return v.is(value::ObjectKind::Other) && dynamic_cast<const RecordTypeValue*>(v.object());
  }

  // A form of one term whose value is a record type, the step counted: the
  // record its constructor form builds, with no fields given, as the walk
  // builds it; the type itself when no record of that name is declared.
  EvalResult recordTypeForm(const bytecodeInstruction& in, const Value& type) {
    auto record = session_.records.find(static_cast<const RecordTypeValue*>(type.object())->name);
    if (record == session_.records.end()) return {type, std::nullopt};
    return eval::evalRecordConstructor(session_, eval::FormView::ofTerm(*in.term), record->second, *env_);
  }

  // The slot's value, then each further part of the path: a Dict entry or a
  // record field.
  EvalResult localPath(const bytecodeInstruction& in) {
    if (!validSlot(in.slot)) return failed(diag::kInconsistentBytecode, "invalid bytecode slot out of range", in.span);
    Value v = local(in.slot);
    PathParts parts = in.term->parts();
    for (size_t i = 1; i < parts.size(); ++i) {
      const Value* next = nullptr;
      if (const value::Map* map = value::asMap(v)) next = map->find(parts[i]);
      else if (const value::Record* record = value::asRecord(v)) next = record->get(parts[i]);
      if (!next) return failed(diag::kUnknownName, "unknown name " + in.term->text, in.span);
      Value held = *next;
      v = std::move(held);
    }
    return {std::move(v), std::nullopt};
  }

  // A record constructor. Which fields are given was settled when the
  // function was compiled; here each value must fit its field, as the walk
  // checks it, inferring the record's type parameters on the way.
  EvalResult makeRecord(const bytecodeInstruction& in, std::vector<Value> values) {
    auto it = session_.records.find(in.name);
    if (it == session_.records.end())
      return failed(diag::kUnknownName, "unknown record " + std::string(value::cutName(in.name)), in.span);
    const recordType& record = it->second;
    TypeSubstitution bindings;
    for (size_t i = 0; i < values.size(); ++i) {
      const bytecodeEntry& entry = in.entries[i];
      const recordField* field = nullptr;
      for (const recordField& f : record.fields)
        if (f.name == entry.name) {
          field = &f;
          break;
        }
      if (!field) return failed(diag::kKeywordEntries, "unknown " + record.name + " field " + entry.name, entry.entrySpan);
      if (!inferTypeBindings(session_, values[i], field->typeName, record.typeParams, bindings))
        return failed(diag::kWrongKind,
                      entry.name + " must be " + spelledWith(field->typeName, bindings) + ", got " +
                          runtimeSourceTypeName(values[i]),
                      entry.valueSpan);
    }
    std::string typeName = record.name;
    if (!record.typeParams.empty()) {
      std::optional<std::string> instance = instantiateNominalType(record.name, record.typeParams, bindings);
      if (!instance)
        return failed(diag::kWrongKind, record.localName + " cannot infer all generic type arguments from its fields",
                      in.span);
      typeName = std::move(*instance);
    }
    auto made = value::make<value::Record>(std::move(typeName), values.size());
    for (size_t i = 0; i < values.size(); ++i) made->put(in.entries[i].name, std::move(values[i]));
    return {Value::object(std::move(made)), std::nullopt};
  }

  EvalResult with(const bytecodeInstruction& in, const Value& target, std::vector<Value> values) {
    if (const value::Map* map = value::asMap(target)) {
      value::Map::Entries entries = map->entries;
      // Keys are open, as in the walked `with`.
      for (size_t i = 0; i < values.size(); ++i) entries[in.entries[i].name] = std::move(values[i]);
      return {value::makeMap(std::move(entries)), std::nullopt};
    }
    if (const value::Record* record = value::asRecord(target)) {
      auto type = session_.records.find(nominalTypeParts(record->typeName()).name);
      TypeSubstitution substitution;
      if (type != session_.records.end() && !type->second.typeParams.empty())
        if (auto s = typeSubstitutions(type->second.typeParams, record->typeName())) substitution = std::move(*s);
      value::Ref<value::Record> copy = record->clone();
      for (size_t i = 0; i < values.size(); ++i) {
        const bytecodeEntry& entry = in.entries[i];
        const recordField* field = nullptr;
        if (type != session_.records.end())
          for (const recordField& f : type->second.fields)
            if (f.name == entry.name) {
              field = &f;
              break;
            }
        if (!field) return failed(diag::kKeywordEntries, "unknown record field " + entry.name, entry.keywordSpan);
        TypeRef declared = substitution.empty() ? field->typeName : instantiatedTypeName(field->typeName, substitution);
        if (!valueMatchesType(session_, values[i], declared))
          return failed(diag::kWrongKind,
                        entry.name + " must be " + sourceTypeReferenceName(declared) + ", got " +
                            runtimeSourceTypeName(values[i]),
                        entry.valueSpan);
        copy->put(entry.name, std::move(values[i]));
      }
      return {Value::object(std::move(copy)), std::nullopt};
    }
    return failed(diag::kWrongKind, "with expects a record", in.term ? in.term->span : in.span);
  }

  // The declared function that the dispatcher would call for `name`, when
  // it runs compiled: no builtin, native, constructor or protocol method
  // claims the name first.
  const function* compiledFunction(const std::string& name) const {
    if (hasNamespacedPrefix(name)) return nullptr;
    if (session_.constructors.contains(name) || session_.protocolMethods.contains(name)) return nullptr;
    auto found = session_.functions.find(name);
    return found == session_.functions.end() ? nullptr : &found->second;
  }
  // bytecodeFunctionEligible, with its commonest answer (a body compiled
  // already) given here: the return type may still be inferred, so the
  // answer is not kept.
  [[gnu::always_inline]] bool runsCompiled(const function* fn) const {
    if (!fn) return false;
    if (!fn->bytecode) [[unlikely]]
      return bytecodeFunctionEligible(session_, fn->name, *fn);
    if (fn->async) return false;
    if (!session_.app.viewName.empty() && fn->name == session_.app.viewName) return false;
    return !returnsViewOrTerminal(*fn);
  }

  // The callee value's declared function, when it is one that runs
  // compiled: a named function value.
  [[gnu::always_inline]] const function* declaredCallee(const bytecodeInstruction& in, const Value& callee) const {
    if (!callee.identical(in.cachedCallee)) [[unlikely]]
      rememberCallee(in, callee);
    return runsCompiled(in.cachedFunction) ? in.cachedFunction : nullptr;
  }
  [[gnu::noinline]] void rememberCallee(const bytecodeInstruction& in, const Value& callee) const {
    const auto* fv = dynamic_cast<const FunctionValue*>(callee.object());
    in.cachedFunction = fv && !fv->name.empty() ? compiledFunction(fv->name) : nullptr;
    in.cachedCallee = callee;
  }
  // The same for a name the environment does not bind, qualified as the
  // dispatcher qualifies it.
  const function* declaredCallee(const Term& head) const {
    if (head.binding() != 0 || isBuiltinName(head.text)) return nullptr;
    std::string name = head.text;
    if (name.find("::") == std::string::npos && !session_.functions.contains(name) &&
        !session_.constructors.contains(name))
      name = session_.entryModule + "::" + name;
    const function* fn = compiledFunction(name);
    return runsCompiled(fn) ? fn : nullptr;
  }

  // The checks of a call of `fn` that come before its body, as the
  // dispatcher makes them: the count, then (after `between`, which may
  // refuse) the generic inference and each argument's type. False with
  // failure_ set when one fails; `bindings` made only for a generic `fn`.
  template <class Between>
  [[gnu::always_inline]] bool checkArguments(const function& fn, std::span<const Value> args, const Span& span,
                                             std::unique_ptr<TypeSubstitution>& bindings, Between&& between) {
    if (args.size() != fn.params.size()) [[unlikely]]
      return failArgumentCount(fn, args.size());
    if (!between()) return false;
    if (!fn.typeParams.empty()) [[unlikely]]
      return genericArguments(fn, args, span, bindings);
    // Nothing to infer, nothing to put in.
    for (size_t i = 0; i < args.size(); ++i) {
      const TypeRef& declared = i < fn.paramTypes.size() ? fn.paramTypes[i] : kNoType;
      if (!fits(args[i], declared)) [[unlikely]]
        return failArgument(fn, i, declared, args[i], span);
    }
    return true;
  }

  // The arguments of a generic `fn`: its bindings inferred from them, then
  // each checked against its instantiated type.
  [[gnu::noinline]] bool genericArguments(const function& fn, std::span<const Value> args, const Span& span,
                                          std::unique_ptr<TypeSubstitution>& out) {
    TypeSubstitution bindings;
    for (size_t i = 0; i < args.size(); ++i) {
      const TypeRef* type = i < fn.paramTypes.size() ? &fn.paramTypes[i] : nullptr;
      if (!type || type->empty()) continue;
      if (!inferTypeBindings(session_, args[i], *type, fn.typeParams, bindings)) {
        failure_ = failed(diag::kWrongKind,
                          "argument " + std::to_string(i + 1) + " to " + fn.localName + " must be " +
                              spelledWith(*type, bindings) + ", got " + runtimeSourceTypeName(args[i]),
                          span);
        return false;
      }
    }
    if (bindings.size() < fn.typeParams.size()) {
      failure_ = failed(diag::kWrongKind, fn.localName + " cannot infer all generic type arguments", span);
      return false;
    }
    for (size_t i = 0; i < args.size(); ++i) {
      const TypeRef& declared = i < fn.paramTypes.size() ? fn.paramTypes[i] : kNoType;
      if (declared.empty()) continue;
      TypeRef instantiated;
      if (!bindings.empty()) instantiated = instantiatedTypeName(declared, bindings);
      const TypeRef& type = bindings.empty() ? declared : instantiated;
      if (!fits(args[i], type)) return failArgument(fn, i, type, args[i], span);
    }
    if (!bindings.empty()) out = std::make_unique<TypeSubstitution>(std::move(bindings));
    return true;
  }

  // The failures of a call's checks, kept out of the way of the checks.
  [[gnu::cold, gnu::noinline]] bool failArgumentCount(const function& fn, size_t got) {
    failure_ = failed(
        diag::kArity, fn.name + " expects " + std::to_string(fn.params.size()) + " arguments, got " + std::to_string(got),
        fn.span);
    return false;
  }
  [[gnu::cold, gnu::noinline]] bool failArgument(const function& fn, size_t i, const TypeRef& type, const Value& arg,
                                                 const Span& span) {
    failure_ = failed(diag::kWrongKind, runtimeArgumentTypeMessage(fn.name, i, type, arg), span);
    return false;
  }
  [[gnu::cold, gnu::noinline]] bool failDepth(const Span& span) {
    failure_ = {{}, evalDepthExceeded(span)};
    return false;
  }
  [[gnu::cold, gnu::noinline]] bool failSteps(const Span& span) {
    failure_ = {{}, evalStepsExceeded(span)};
    return false;
  }
  [[gnu::cold, gnu::noinline]] bool failRunDepth(const bytecodeFunction& code) {
    failure_ = failed(diag::kApplicationOrLimit, std::string(kBytecodeDepthMessage), code.span);
    return false;
  }
  [[gnu::cold, gnu::noinline]] bool failResult(const function& fn, const TypeRef& expected, const Value& result) {
    failure_ = failed(diag::kWrongKind, runtimeReturnTypeMessage(fn.name, expected, result), fn.body.back().span);
    return false;
  }

  // A call of a compiled declared function from this frame, checked as the
  // dispatcher checks it (count, budget, generic inference, arguments): on
  // success the callee's frame is entered, right above the arguments;
  // false with failure_ set otherwise.
  [[gnu::always_inline]] bool enterCall(const function& fn, const bytecodeInstruction& in,
                                        const bytecodeInstruction* next,
                                        int64_t executed) {
    const Span& span = in.span;
    std::unique_ptr<TypeSubstitution> bindings;
    if (!checkArguments(fn, top(in.argc), span, bindings, [&]() -> bool {
          // As a nested evaluation counts the call: depth first, then a step.
          if (session_.evalBudget.depth >= kEvalDepthLimit) [[unlikely]]
            return failDepth(span);
          if (++session_.evalBudget.steps > kEvalStepLimit) [[unlikely]]
            return failSteps(span);
          return true;
        }))
      return false;
    const std::shared_ptr<const Env>& env = context_.moduleEnvOf(session_, fn.module);
    const bytecodeFunction& code = *fn.bytecode;
    if (session_.vmDepth >= kBytecodeDepthLimit) [[unlikely]]
      return failRunDepth(code);
    Caller& caller = callers_.push(code_, env_, sharedEnv_, base_, next, executed, &fn);
    if (!chain_.empty() || bindings) [[unlikely]]
      caller.extra.reset(
          new Caller::Extra{std::exchange(chain_, {}), bindings ? std::move(*bindings) : TypeSubstitution{}});
    ++session_.evalBudget.depth;
    ++session_.vmDepth;
    code_ = &code;
    env_ = env.get();
    sharedEnv_ = &env;
    base_ = values_.size() - static_cast<size_t>(in.argc);
    localsFromArguments(static_cast<size_t>(in.argc));
    return true;
  }

  // The end of a frame that a call entered: the caller's frame is current
  // again, and what the frame gave (`result` when `ok`, else failure_)
  // becomes what the call gives there: a `?` exit caught, the declared
  // result checked, generic descriptors erased. True with the call's value
  // in `result`; false with failure_ set.
  [[gnu::always_inline]] bool leaveFrame(bool ok, Value& result, const bytecodeInstruction*& next,
                                         int64_t& executed) {
    Caller& caller = callers_.back();
    --session_.vmDepth;
    --session_.evalBudget.depth;
    values_.resize(base_);  // the callee's frame, whichever way it ended
    const function& fn = *caller.callee;
    const Span& span = caller.call().span;
    code_ = caller.code;
    env_ = caller.env;
    sharedEnv_ = caller.sharedEnv;
    base_ = caller.base;
    next = caller.next;
    executed = caller.executed;
    if (caller.extra) [[unlikely]]
      return leaveFrameWithExtra(ok, result, fn, span);
    if (!chain_.empty()) chain_.clear();
    callers_.pop_back();
    if (!ok) [[unlikely]]
      return caught(result, fn, span);
    // No generic bindings: the declared result as it stands.
    if (!fits(result, fn.returnType)) [[unlikely]]
      return failResult(fn, fn.returnType, result);
    if (!fn.typeParams.empty()) [[unlikely]]
      result = eraseGenericResultDescriptors(session_, result, fn.returnType, fn.typeParams);
    return true;
  }

  // The rest of leaveFrame for a frame whose caller kept a tail chain or
  // the call's generic bindings aside.
  [[gnu::noinline]] bool leaveFrameWithExtra(bool ok, Value& result, const function& fn, const Span& span) {
    Caller& caller = callers_.back();
    std::optional<TypeSubstitution> bindings;
    if (!caller.extra->bindings.empty()) bindings = std::move(caller.extra->bindings);
    chain_ = std::move(caller.extra->chain);
    callers_.pop_back();
    if (!ok) return caught(result, fn, span);
    TypeRef instantiated;
    if (bindings) instantiated = instantiatedTypeName(fn.returnType, *bindings);
    const TypeRef& expected = bindings ? instantiated : fn.returnType;
    if (!fits(result, expected)) return failResult(fn, expected, result);
    if (!fn.typeParams.empty())
      result = eraseGenericResultDescriptors(session_, result, fn.returnType, fn.typeParams);
    return true;
  }

  // A frame that failed: a `?` exit its call catches becomes the call's
  // value when the function may return it.
  [[gnu::noinline]] bool caught(Value& result, const function& fn, const Span& span) {
    std::optional<value::Value> error = takePropagation(session_, failure_);
    if (!error) return false;
    if (!mayReturnError(fn)) {
      failure_ = failed(diag::kWrongKind, "? requires the current function to return Result", span);
      return false;
    }
    result = std::move(*error);
    return true;
  }

  // A tail call continues in the callee: its arguments are checked as the
  // dispatcher checks them and the run goes on in its bytecode.
  bool enterTailCall(const function& fn, int32_t argc, const Span& span) {
    std::unique_ptr<TypeSubstitution> bindings;
    if (!checkArguments(fn, top(argc), span, bindings, [] { return true; })) return false;
    // The arguments move down into the frame's first slots; everything
    // else of the frame goes.
    const size_t from = values_.size() - argc;
    for (int32_t i = 0; i < argc; ++i) values_[base_ + i] = std::move(values_[from + i]);
    values_.resize(base_ + argc);
    code_ = fn.bytecode.get();
    sharedEnv_ = &context_.moduleEnvOf(session_, fn.module);
    env_ = sharedEnv_->get();
    localsFromArguments(static_cast<size_t>(argc));
    std::erase_if(chain_, [&](const ChainEntry& e) { return e.code->name == code_->name; });
    chain_.push_back(
        ChainEntry{&fn, code_, bindings ? instantiatedTypeName(code_->returnType, *bindings) : code_->returnType});
    return true;
  }

  // The end of the current frame's run: its one value in `result`, checked
  // against the functions its tail calls entered; false with failure_ set.
  [[gnu::always_inline]] bool finish(Value& result) {
    // The commonest end: one value, no tail call entered.
    if (chain_.empty() && values_.size() == floor() + 1) [[likely]] {
      values_.popInto(result);
      return true;
    }
    return finishChecked(result);
  }
  [[gnu::noinline]] bool finishChecked(Value& result) {
    const size_t left = values_.size() - floor();
    if (left != 1) [[unlikely]] {
      failure_ = failed(diag::kInconsistentBytecode,
                        "invalid bytecode: the run ends with " + std::to_string(left) + " values instead of one",
                        code_->span);
      return false;
    }
    values_.popInto(result);
    for (size_t i = chain_.size(); i-- > 0;) {
      const ChainEntry& e = chain_[i];
      if (!e.returnType.empty() && !valueMatchesType(session_, result, e.returnType)) {
        failure_ = failed(diag::kWrongKind, runtimeReturnTypeMessage(e.code->name, e.returnType, result), e.code->resultSpan);
        return false;
      }
      // As a nested call would return it: the generic descriptors erased.
      if (!e.fn->typeParams.empty())
        result = eraseGenericResultDescriptors(session_, result, e.fn->returnType, e.fn->typeParams);
    }
    return true;
  }

  static inline const TypeRef kNoType{};

  Session& session_;
  RunContext& context_;
  // The level the context gave this run.
  ValueStack& values_;
  std::vector<ChainEntry>& chain_;
  CallerStack& callers_;  // the frames below the current one, outermost first
  EvalResult& failure_;           // the failure of the current frame, on the way out
  size_t base_ = 0;               // the first local of the current frame
  const bytecodeFunction* code_;
  const Env* env_;
  // Set when env_ is a module's shared environment (held by the context).
  const std::shared_ptr<const Env>* sharedEnv_ = nullptr;
};

}  // namespace

std::string_view bytecodeOpName(bytecodeOp op) {
  size_t i = static_cast<size_t>(op);
  return i < std::size(kOpNames) ? kOpNames[i] : std::string_view("unknown");
}

bool bytecodeFunctionEligible(const Session& session, std::string_view name, const function& fn) {
  if ((!fn.bytecode && !fn.bytecodePending) || fn.async) return false;
  if (!session.app.viewName.empty() && name == session.app.viewName) return false;
  if (returnsViewOrTerminal(fn)) return false;
  return functionBytecode(session, fn) != nullptr;
}

// The shared context of the running top-level evaluation, made at its first
// run (which the evaluation outlives); outside one, `local`.
class BytecodeRuns {
 public:
  explicit BytecodeRuns(Session& session) : context(session) {}
  RunContext context;
};

namespace {

[[gnu::always_inline]] inline RunContext& sharedContext(Session& session) {
  if (!session.evalBudget.bytecodeRuns) session.evalBudget.bytecodeRuns = std::make_shared<BytecodeRuns>(session);
  return session.evalBudget.bytecodeRuns->context;
}

// A run of `fn` on a context: begun on a level of its own, the arguments
// (if any) its first locals.
[[gnu::always_inline]] inline EvalResult runOn(Session& session, RunContext& context, const bytecodeFunction& fn,
                                               const Env* env, const std::shared_ptr<const Env>* moduleEnv,
                                               std::span<const value::Value> args) {
  DepthGuard depth(session);
  RunStack stack(context);
  if (env) {
    Run run(session, context, stack.level(), fn, *env);
    return run.run();
  }
  ValueStack& values = stack.values();
  for (const Value& a : args) values.push_back(a);
  Run run(session, context, stack.level(), fn, *moduleEnv, args.size());
  return run.run();
}

// Outside a top-level evaluation a run has a context of its own.
[[gnu::noinline]] EvalResult runOutsideEvaluation(Session& session, const bytecodeFunction& fn, const Env* env,
                                                  const std::shared_ptr<const Env>* moduleEnv,
                                                  std::span<const value::Value> args) {
  RunContext context(session);
  return runOn(session, context, fn, env, moduleEnv, args);
}

// Within one, every run shares the evaluation's context, made at its
// first run: entering a run costs no set-up.
[[gnu::always_inline]] inline EvalResult runBegun(Session& session, const bytecodeFunction& fn, const Env* env,
                                                  const std::shared_ptr<const Env>* moduleEnv,
                                                  std::span<const value::Value> args) {
  if (session.vmDepth >= kBytecodeDepthLimit) [[unlikely]]
    return failed(diag::kApplicationOrLimit, std::string(kBytecodeDepthMessage), fn.span);
  if (!session.evalBudget.running) [[unlikely]]
    return runOutsideEvaluation(session, fn, env, moduleEnv, args);
  return runOn(session, sharedContext(session), fn, env, moduleEnv, args);
}

}  // namespace

const std::shared_ptr<const Env>& evaluationModuleEnv(Session& session, const std::string& module,
                                                      std::shared_ptr<const Env>& outside) {
  if (!session.evalBudget.running) return outside = sharedModuleEnv(session, module);
  return sharedContext(session).moduleEnvOf(session, module);
}

EvalResult runBytecode(Session& session, const bytecodeFunction& fn, const Env& env) {
  return runBegun(session, fn, &env, nullptr, {});
}

EvalResult runBytecodeFromArguments(Session& session, const bytecodeFunction& fn,
                                    const std::shared_ptr<const Env>& moduleEnv, std::span<const value::Value> args) {
  return runBegun(session, fn, nullptr, &moduleEnv, args);
}

}  // namespace tavrine::check
