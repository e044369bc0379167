// The interpreter loop: one run of one function with everything it calls.
// Dispatch is threaded (computed goto); every step compares the instruction
// count with one precomputed event count (the next cancellation poll or the
// instruction limit), so the common step pays a single compare for both.
#include <algorithm>
#include <cmath>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "bytecode/vm/case_tests.h"
#include "bytecode/vm/dynamic_unboxing.h"
#include "bytecode/vm/prepared/float_runs/float_runs.h"
#include "bytecode/vm/host_calls.h"
#include "bytecode/vm/instructions.h"
#include "bytecode/vm/prepared/constant_loads/int_field_reads.h"
#include "bytecode/vm/int_folds.h"
#include "bytecode/vm/int_ops.h"
#include "bytecode/vm/int_return.h"
#include "bytecode/vm/prepared/self_tails/int_self_tails.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/prepared_flags.h"
#include "bytecode/vm/prepared/constant_loads/record_field_reads.h"
#include "bytecode/vm/record_fields.h"
#include "bytecode/vm/record_making.h"
#include "bytecode/vm/prepared/following_steps/record_patch_merge.h"
#include "bytecode/vm/prepared/record_runs/record_making_runs.h"
#include "bytecode/vm/register_copies.h"
#include "bytecode/vm/run_state.h"
#include "bytecode/vm/string_appends.h"
#include "bytecode/vm/string_dict_kernels.h"
#include "bytecode/vm/tail_call_handoff.h"
#include "bytecode/vm/text_loop_paths.h"
#include "bytecode/vm/transient_arena.h"
#include "bytecode/vm/value_ops.h"
#include "bytecode/vm/variant_making.h"
#include "bytecode/vm/vector_loop_paths.h"
#include "bytecode/vm/vector_replace_copy.h"
#include "value/dynamic_tag.h"
#include "value/numbers.h"

namespace tavrine::bytecode::vm {

static_assert(sizeof(Instruction) == 8 && offsetof(Instruction, A) == 1 && offsetof(Instruction, B) == 2 &&
              offsetof(Instruction, C) == 3 && offsetof(Instruction, Imm) == 4);

namespace {

// The instruction pointer and the steps left before the next event are
// read by every step. A local asked to live in a register is only a hint to
// GCC, which spilled both to the stack in the larger handlers (a store and
// reloads a step); reserved for this file they stay in rbx and r15. Both
// are callee-saved, so code outside this file keeps them across calls, and
// `execute` gives its caller's values back on the way out (its caller and
// any run a host task starts expect them kept). The dispatch table's
// address is kept in r13 likewise: in code built position-independent GCC
// otherwise forms it again before every indirect jump. The running frame's
// registers are in r14 for the same reason: every handler reads them, and
// GCC moved them to the stack whenever a handler changed (an instruction
// more on each operand).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
register const Instruction* ip asm("rbx");
register uint64_t left asm("r15");
register void* const* table asm("r13");
register Value* r asm("r14");
#define TAVRINE_PINNED_IP 1
#endif

constexpr uint64_t kPollInterval = 256;

// A closure of `target` over registers first .. first + count - 1 (a plain
// function value when there are none). A view run's closures come from the
// arena (a record still held from an earlier render is never reused).
[[gnu::always_inline]] inline Value makeClosure(value::TransientViewExecutionArena* arena, uint32_t target,
                                                const Value* r, uint8_t first, int count) {
  if (count == 0) return Value::function(target);
  Ref<value::CapturedFunction> rec = newClosureRecord(arena, count);
  rec->index = target;
  if (count <= 2) {
    for (int k = 0; k < count; ++k) rec->inlineCaptures[k] = r[static_cast<uint8_t>(first + k)];
  } else {
    for (int k = 0; k < count; ++k) rec->captures[k] = r[static_cast<uint8_t>(first + k)];
  }
  return Value::object(std::move(rec), target);
}

// A self call's arguments from the window at `from` into registers 0 to
// n - 1 (below it: nothing overlaps), the rest cleared. Out of line: in the
// loop it cost the other handlers registers.
[[gnu::noinline]] void moveWindowDown(Value* r, uint8_t from, uint8_t n, int registers) {
  for (int i = 0; i < n; ++i) moveInto(r[i], std::move(r[static_cast<uint8_t>(from + i)]));
  clearRegisters(r, n, registers);
}

// Empties a register that holds an object, out of the loop's way.
[[gnu::noinline]] void releaseRegister(Value& v) { clearRegister(v); }

}  // namespace

Run::Run(RunParameters& p)
    : params_(p),
      ex_(*p.executor),
      m_(ex_.module()),
      cx_{m_, {}, 0},
      fastPaths_(ex_.limits().FastPaths),
      maxInstructions_(ex_.limits().MaxInstructions),
      maxDepth_(ex_.limits().MaxCallDepth),
      cancel_(ex_.limits().Cancelled ? &*ex_.limits().Cancelled : nullptr) {
  // A view run reuses the arena's records and register arrays; any other
  // run takes a register pool from the process-wide pool.
  if (p.transient) {
    p.transient->reset();
    pool_ = p.transient->registers.get();
    cx_.transient = p.transient->values.get();
    // Ranges of a render reuse the previous render's lists.
    cx_.integers = &integerVectors(*cx_.transient);
  } else {
    ownedPool_ = acquireRegisterPool();
    pool_ = ownedPool_.get();
  }
  frames_.reserve(16);
  frames_.limit(maxDepth_ > 0 ? static_cast<size_t>(maxDepth_) : 0);
  // A model run makes about as many dictionaries as the previous one did.
  if (p.stateDictionary) {
    uint32_t expected = ex_.stateDictCount();
    if (expected >= 1 && expected <= 5) dicts_ = value::DictValueArena(expected);
    report_.PreallocatedDictionaries = expected >= 1 && expected <= 5 ? expected : 0;
  }
  cx_.dicts = &dicts_;
  cx_.fastPaths = fastPaths_;
  if (!cx_.integers) cx_.integers = &integers_;
  // Preparation finds the functions' traits; a module run unprepared, or
  // changed since, has them found here.
  if (m_.plans.functionTraits.size() == m_.Functions.size()) {
    traits_ = m_.plans.functionTraits.data();
  } else {
    ownTraits_.resize(m_.Functions.size());
    for (size_t i = 0; i < m_.Functions.size(); ++i) ownTraits_[i] = functionTraits(m_, i);
    traits_ = ownTraits_.data();
  }
  functionCount_ = m_.Functions.size();
  // Without fast paths the loop runs the functions' own code, and no call
  // is answered without its frame or run in the direct-call loop: the
  // traits say so, so that a call tests them alone.
  if (!fastPaths_) {
    if (traits_ != ownTraits_.data()) ownTraits_.assign(traits_, traits_ + m_.Functions.size());
    for (uint16_t& t : ownTraits_) t &= static_cast<uint16_t>(~kFastPathTraits);
    traits_ = ownTraits_.data();
  }
  entryCode_.assign(functionCount_, nullptr);
  deadArguments_.assign(functionCount_, nullptr);
  if (fastPaths_)
    for (size_t i = 0; i < functionCount_ && i < m_.plans.deadCallArguments.size(); ++i)
      if (const std::vector<uint64_t>& masks = m_.plans.deadCallArguments[i];
          !masks.empty() && masks.size() == m_.Functions[i].Code.size())
        deadArguments_[i] = masks.data();
}

Run::~Run() {
  report_.Instructions = count_;
  ex_.reportRun(report_);
  publishGlobals();
  for (Frame& f : frames_) f.pending.reset();
  frames_.clear([this](RegisterArray& registers) { pool_->release(registers); });
  if (ownedPool_) releaseRegisterPool(std::move(ownedPool_));
}

RuntimeError runtimeError(const Function& function, int64_t index, std::string message) {
  RuntimeError e;
  e.path = function.SourcePath;
  if (index >= 0 && static_cast<size_t>(index) < function.Locations.size()) {
    e.line = function.Locations[index].Line;
    e.column = function.Locations[index].Column;
    e.message = std::move(message);
  } else {
    e.line = 1;
    e.column = 1;
    e.message = function.Name + " instruction " + std::to_string(index) + ": " + message;
  }
  return e;
}

const Instruction* Run::firstEntry(uint32_t function, const Function& def) {
  const Instruction* code =
      traits_[function] & (kRunsOn | kPreparedCode) ? paddedCode(function, def) : def.Code.data();
  entryCode_[function] = code;
  return code;
}

const Instruction* Run::paddedCode(uint32_t function, const Function& def) {
  if (traits_[function] & kPreparedCode) return m_.plans.preparedCode[function].data();
  for (const auto& [index, code] : padded_)
    if (index == function) return code.get();
  const size_t n = def.Code.size();
  auto code = std::make_unique<Instruction[]>(n + 1);
  std::copy(def.Code.begin(), def.Code.end(), code.get());
  code[n].Op = static_cast<Opcode>(kEscapeSentinel);
  padded_.emplace_back(function, std::move(code));
  return padded_.back().second.get();
}

void Run::placeAtCaller(RuntimeError& e) const {
  bool inStandard = false;
  for (size_t i = frames_.size(); i-- > 0;) {
    const Frame& f = frames_[i];
    if (!f.definition) continue;
    if (f.definition->SourcePath.starts_with("std/")) {
      if (f.enteredBy) {
        RuntimeError placed = runtimeError(*f.enteredBy, f.enteredAt, e.message);
        if (placed.message != e.message) return;
        e.path = std::move(placed.path);
        e.line = placed.line;
        e.column = placed.column;
        return;
      }
      inStandard = true;
      continue;
    }
    // The frame below a standard one is suspended at its call, which its
    // pc has passed.
    if (!inStandard || f.pc <= 0) return;
    RuntimeError placed = runtimeError(*f.definition, f.pc - 1, e.message);
    // A call without a recorded place keeps the place it has.
    if (placed.message != e.message) return;
    e.path = std::move(placed.path);
    e.line = placed.line;
    e.column = placed.column;
    return;
  }
}

void Run::raise(int64_t index, std::string message) {
  err_ = errorAt(*frames_.back().definition, index, std::move(message));
}
void Run::raiseText(int64_t index, const char* message) { raise(index, message); }
void Run::raiseRegister(int64_t index, uint8_t reg, const char* what) {
  raise(index, "r" + std::to_string(reg) + what);
}
void Run::raiseOperands(int64_t index, Opcode op) { raise(index, std::string(String(op)) + " operands must be Int"); }
void Run::raiseFloatOperands(int64_t index, Opcode op) {
  raise(index, std::string(String(op)) + " operands must be Float");
}
void Run::raiseFloatOperandsOf(int64_t index, const Instruction& in) {
  // A declined Float run's first instruction: its own name is in the plan.
  raiseFloatOperands(index, in.Op == preparedOp(PreparedOpcode::FloatRun) ? (&in + in.Imm)->Op : in.Op);
}
void Run::raiseArguments(int64_t index, const Function& callee, int64_t given) {
  raise(index, callee.Name + " expects " + std::to_string(callee.Parameters) + " arguments, got " +
                   std::to_string(given));
}

// The loop keeps its hot state (the frame, its code and registers, the
// instruction pointer, the instruction and the count) in locals, and
// stores the count and the frame's index back only where other code reads
// them: calls into helpers, frame changes, exits and errors.
//
// Without cross-jumping GCC keeps one dispatch jump per handler. The loop
// starts on a cache line and its jump targets on 32-byte boundaries, so
// how fast it dispatches does not depend on where the linker happens to
// place it (one 240-byte shift cost the integer loop 12%). Without global
// common subexpression elimination (GCC's advice for computed goto) the
// registers array stays in a register instead of the dispatch table.
__attribute__((optimize("no-crossjumping", "no-gcse", "omit-frame-pointer", "align-jumps=32"), aligned(64))) ExecResult
Run::execute() {
  // Set-up: the first frame with its arguments and captures.
  {
    Frame& f = pushFrame(params_.function, 0);
    f.captures = params_.captures;
    for (size_t i = 0; i < params_.args.size(); ++i) f.registers.data[i] = std::move(params_.args[i]);
  }
  published_ = ex_.publishedGlobals();
  scratch_.resize(256);

  // Validation refuses every byte above the last opcode; the one past it is
  // the escape sentinel at the end of padded code.
  // Prepared forms (prepared_opcodes.def) follow it.
  static void* const dispatch[kOpcodeCount + 1 + kPreparedOpcodeCount] = {
#define TAVRINE_OPCODE(num, name, minor, a, b, c, imm, rule, l1, l2, l3, format, cls) &&op_##name,
#include "bytecode/opcodes.def"
#undef TAVRINE_OPCODE
      &&op_escaped,
#define TAVRINE_PREPARED_OPCODE(id, handler, family) &&op_##handler,
#include "bytecode/vm/prepared_opcodes.def"
#undef TAVRINE_PREPARED_OPCODE
  };
  static_assert(std::size(dispatch) == kOpcodeCount + 1 + kPreparedOpcodeCount);

  Frame* f = nullptr;
  const Instruction* code = nullptr;
#ifdef TAVRINE_PINNED_IP
  struct CallersRegisters {
    const Instruction* savedIp = ip;
    uint64_t savedLeft = left;
    void* const* savedTable = table;
    Value* savedRegisters = r;
    ~CallersRegisters() {
      ip = savedIp;
      left = savedLeft;
      table = savedTable;
      r = savedRegisters;
    }
  } keepCallersRegisters;
  ip = nullptr;
  left = 0;
  table = dispatch;
  r = nullptr;
#else
  const Instruction* ip = nullptr;
  Value* r = nullptr;
#endif
  // Steps left before the next event (the next poll or the limit): the
  // count is `end - left`, so a step pays one test and one decrement.
#ifndef TAVRINE_PINNED_IP
  uint64_t left = 0;
#endif
  uint64_t end = 0;
  uint64_t nextPoll = 0;
  Value result;

  const Constant* constantTable = m_.Constants.data();
  const Value* constants =
      !m_.plans.constantRegisters.empty() && m_.plans.constantRegisters.size() == m_.Constants.size() ? m_.plans.constantRegisters.data()
                                                                                           : nullptr;
  // What LOAD_CONST copies first: the prepared constant registers, or for
  // a module without them the scalar constants made here, with a String
  // standing in for every other constant, which then takes the paths below
  // as it would without them.
  const Value* loadable = constants;
  if (!loadable) {
    const Value standIn = constantValue(Constant::string(""));
    unpreparedConstants_.reserve(m_.Constants.size());
    for (const Constant& c : m_.Constants)
      unpreparedConstants_.push_back(c.Kind == ConstantKind::String ? standIn : constantValue(c));
    loadable = unpreparedConstants_.data();
  }
  const bool fast = fastPaths_;
  const intRemainderMagic* const remainders = m_.plans.intRemainders.data();
  const Value& emptyVector = emptyGenericVector();
  const bool hasFolds = !m_.plans.intRangeFolds.empty();
  const bool hasFourFieldUpdates = !m_.plans.fourFieldUpdates.empty();
  const bool hasEntryPlans = hasFolds || hasFourFieldUpdates;

// The instruction being executed is the one before `ip`: its fields are
// read where a handler needs them, so a handler that moves `ip` reads them
// first. (A second pointer to it cost one more register.)
#define OPCODE (ip[-1].Op)
#define OPA (ip[-1].A)
#define OPB (ip[-1].B)
#define OPC (ip[-1].C)
#define OPIMM (ip[-1].Imm)
#define LOAD()                        \
  do {                                \
    f = &frames_.back();              \
    code = f->code;                   \
    r = f->registers.data;            \
    ip = code + f->pc;                \
  } while (0)
#define INDEX() (ip - code)             // of the next instruction
#define AT() (ip - code - 1)            // of the instruction being executed
#define SAVE() (f->pc = INDEX())
#define COUNT() (end - left)
#define SYNC_OUT() (count_ = COUNT())
// Takes the count back from count_, which a kernel may have moved on.
#define SYNC_IN()          \
  do {                     \
    if (count_ <= end) {   \
      left = end - count_; \
    } else {               \
      end = count_;        \
      left = 0;            \
    }                      \
  } while (0)
#define RECOMPUTE_EVENT()                                      \
  do {                                                         \
    const uint64_t now = COUNT();                              \
    uint64_t nextEvent = maxInstructions_;                     \
    if (cancel_ && nextPoll < nextEvent) nextEvent = nextPoll; \
    if (pendingAdvance_) nextEvent = 0;                        \
    end = nextEvent > now ? nextEvent : now;                   \
    left = end - now;                                          \
  } while (0)
#define NEXT() goto step
// The common step: one test, then the next instruction's own indirect jump.
// Only where the handler's scope holds no object with a destructor: a
// computed goto leaves a scope without running them.
// On x86-64 the decrement's borrow is the test (GCC on its own tests, then
// decrements: one instruction more a step); the borrow leaves `left` at
// its maximum, so the event path puts it back to 0. The fetch is written
// out because GCC, given `(ip++)->Op` on the pinned register, copies it to
// another register first and widens the byte again (two instructions more).
#ifdef TAVRINE_PINNED_IP
#define DISPATCH()                                                                           \
  do {                                                                                       \
    asm goto("sub $1, %0\n\tjc %l[event_due]" : "+r"(left) : : "cc" : event_due);            \
    uint64_t nextOp;                                                                         \
    asm("movzbl (%1), %k0\n\tadd $8, %1" : "=r"(nextOp), "+r"(ip) : : "cc");                 \
    goto* table[nextOp];                                                                     \
  } while (0)
#else
#define DISPATCH()                                  \
  do {                                              \
    if (left != 0) [[likely]] {                     \
      --left;                                       \
      goto* dispatch[static_cast<uint8_t>((ip++)->Op)]; \
    }                                               \
    goto step;                                      \
  } while (0)
#endif
// Control to where a taken test leads: past the JUMP_FALSE `ip` points at
// when `holds`, else to its target. A jump to a function's entry (target 0)
// goes through the frame's plans first.
#define JUMP_TO(where)              \
  do {                              \
    const int32_t target = (where); \
    ip = code + target;             \
    if (target == 0) NEXT();        \
  } while (0)
#define TAKE_JUMP_FALSE(holds) \
  do {                         \
    if (holds) {               \
      ++ip;                    \
    } else {                   \
      JUMP_TO(ip->Imm);        \
    }                          \
  } while (0)
// A frame's first instruction: its prepared plans come first.
#define ENTER()                       \
  do {                                \
    if (hasEntryPlans) goto step;     \
    DISPATCH();                       \
  } while (0)
#define FAIL_WITH(call) \
  do {                  \
    call;               \
    goto failed;        \
  } while (0)
#define FAIL(msg) FAIL_WITH(raise(AT(), msg))
#define FAIL_TEXT(msg) FAIL_WITH(raiseText(AT(), msg))
#define FAIL_REG(reg, what) FAIL_WITH(raiseRegister(AT(), reg, what))
#define FAIL_CX() FAIL(std::move(cx_.message))
// What a kernel may count: up to the limit, and never across a poll.
#define BUDGET() (KernelBudget{count_, maxInstructions_, cancel_ ? nextPoll : UINT64_MAX})

  LOAD();
  RECOMPUTE_EVENT();
  goto step;

event_due:
  left = 0;
step:
  if (left == 0) [[unlikely]] {
    const uint64_t count = COUNT();
    // 1. Cancellation poll at every multiple of 256 that a step starts on.
    if (cancel_ && count % kPollInterval == 0 && cancel_->stopped()) FAIL_WITH(raiseText(INDEX(), "execution cancelled"));
    if (cancel_ && count >= nextPoll) nextPoll = (count / kPollInterval + 1) * kPollInterval;
    // 2. A callback frame ended without RETURN: its value is in the
    // operation's destination register of the frame now on top.
    if (pendingAdvance_) {
      pendingAdvance_ = false;
      SAVE();
      Frame& owner = frames_.back();
      if (owner.pending) {
        CollectionOperation& op = *owner.pending;
        bool finished = false;
        if (!advanceCollection(owner, Value(owner.registers.data[op.destination]), err_, finished)) goto failed;
        if (finished) {
          Value out = directCollectionResult(op);
          owner.registers.data[op.destination] = std::move(out);
          owner.pending.reset();
        } else if (atDepthLimit()) {
          err_ = errorAt(*owner.definition, op.offset, "call-depth limit exceeded");
          goto failed;
        } else {
          CollectionOperation* raw = owner.pending.get();
          Frame& cb = pushFrame(raw->callee.index, raw->destination);
          bindCallback(cb, *raw);
        }
        LOAD();
        RECOMPUTE_EVENT();
        NEXT();
      }
    }
    RECOMPUTE_EVENT();
    // 3. and 4. The range check comes before the limit.
    if (static_cast<uint8_t>(ip->Op) == kEscapeSentinel) goto escaped;
    if (count >= maxInstructions_) FAIL_WITH(raiseText(INDEX(), "instruction limit exceeded"));
  }
#include "bytecode/vm/entry_plans.h"
  if (left == 0) [[unlikely]] goto step;  // a plan may have met the event
  --left;
  goto* dispatch[static_cast<uint8_t>((ip++)->Op)];

op_escaped:
  // Not an instruction: the index one past the last, reached by running on.
  ++left;
  --ip;
escaped:
  FAIL_WITH(raiseText(INDEX(), "instruction pointer escaped function"));

op_LOAD_CONST:
  // The usual load, which never looks at what follows: the loads of a name
  // the next instruction reads at once are prepared forms of their own
  // (LoadNameReadField, LoadNameTestCase).
  {
    const Value& loaded = loadable[OPIMM];
    if (!loaded.isObject()) [[likely]] {
      copyInto(r[OPA], loaded);
      DISPATCH();
    }
  }
  if (constants) [[likely]] {
    copyNameInto(r[OPA], constants[OPIMM]);
    DISPATCH();
  }
  r[OPA] = constantValue(m_.Constants[OPIMM]);
  DISPATCH();

#include "bytecode/vm/prepared/constant_loads/handlers.h"

#include "bytecode/vm/prepared/record_runs/handlers.h"

op_MOVE:
  // A copy: the MOVEs whose source dies are a prepared form of their own
  // (MoveDeadSource), so this one asks nothing about the register.
  copyNameInto(r[OPA], r[OPB]);
  DISPATCH();

#include "bytecode/vm/prepared/dead_moves/handlers.h"
#include "bytecode/vm/prepared/element_takes/handlers.h"

op_LOAD_FUNCTION:
  r[OPA] = Value::function(static_cast<uint32_t>(OPIMM));
  DISPATCH();

#include "bytecode/vm/prepared/call_jumps/handlers.h"

#include "bytecode/vm/call_handlers.h"

op_JUMP: {
  JUMP_TO(OPIMM);  // a function's entry: its plans come first
  DISPATCH();
}

op_JUMP_FALSE:
  if (!r[OPA].isBool()) [[unlikely]] FAIL_REG(OPA, " is not Bool");
  if (!r[OPA].asBool()) {
    JUMP_TO(OPIMM);
  }
  DISPATCH();

// (A declined Float run may start at ADD_INT, SUBTRACT_INT or
// MULTIPLY_INT: its own name is in the plan.)
#define INT_OPERANDS()                                                                   \
  const Value& lhs = r[OPB];                                                            \
  const Value& rhs = r[OPC];                                                            \
  if (!lhs.isInt() || !rhs.isInt()) [[unlikely]]                                         \
    FAIL_WITH(raiseOperands(AT(), OPCODE == preparedOp(PreparedOpcode::FloatRun) ? (ip - 1 + OPIMM)->Op : OPCODE));

// Checked Int arithmetic by one of the checked rules.
#define INT_CHECKED(rule)                                                           \
  {                                                                                 \
    INT_OPERANDS();                                                                 \
    int64_t out;                                                                    \
    if (!rule(lhs.asInt(), rhs.asInt(), out)) [[unlikely]] FAIL_TEXT(kOverflow);    \
    storeInt(r[OPA], out);                                                         \
    DISPATCH();                                                                     \
  }

op_ADD_INT:
  INT_CHECKED(checked::add)
op_SUBTRACT_INT:
  INT_CHECKED(checked::subtract)
op_MULTIPLY_INT:
  INT_CHECKED(checked::multiply)
#undef INT_CHECKED
op_DIVIDE_INT:
op_REMAINDER_INT: {
  INT_OPERANDS();
  int64_t out;
  uint8_t op = OPCODE == Opcode::DIVIDE_INT ? 3 : 4;
  if (const char* msg = evaluateRawIntOperation(op, lhs.asInt(), rhs.asInt(), out)) FAIL_TEXT(msg);
  storeInt(r[OPA], out);
  DISPATCH();
}
// A JUMP_FALSE after a comparison is the prepared form's (prepared_opcodes.def).
#define INT_COMPARE(relation)                                  \
  {                                                            \
    INT_OPERANDS();                                            \
    const bool holds = lhs.asInt() relation rhs.asInt();       \
    storeBool(r[OPA], holds);                                  \
    DISPATCH();                                                \
  }

op_EQUAL_INT:
  INT_COMPARE(==)
op_LESS_INT:
  INT_COMPARE(<)
op_LESS_EQUAL_INT:
  INT_COMPARE(<=)
#undef INT_COMPARE

#include "bytecode/vm/prepared/compare_jumps/handlers.h"

op_NOT_BOOL:
  if (!r[OPB].isBool()) FAIL_REG(OPB, " is not Bool");
  storeBool(r[OPA], !r[OPB].asBool());
  DISPATCH();

// Number operations on two Ints are the checked Int rule; anything else
// (a Float on either side) takes the mixed rule out of line.
#define NUMBER_CHECKED(rule)                                                        \
  {                                                                                 \
    const Value& lhs = r[OPB];                                                      \
    const Value& rhs = r[OPC];                                                      \
    if (!lhs.isInt() || !rhs.isInt()) [[unlikely]] goto number_mixed;              \
    int64_t out;                                                                    \
    if (!rule(lhs.asInt(), rhs.asInt(), out)) [[unlikely]] FAIL_TEXT(kOverflow);    \
    storeInt(r[OPA], out);                                                          \
    DISPATCH();                                                                     \
  }
op_ADD_NUMBER:
  NUMBER_CHECKED(checked::add)
op_SUBTRACT_NUMBER:
  NUMBER_CHECKED(checked::subtract)
op_MULTIPLY_NUMBER:
  NUMBER_CHECKED(checked::multiply)
#undef NUMBER_CHECKED
op_DIVIDE_NUMBER:
op_EQUAL_NUMBER:
op_LESS_NUMBER:
op_LESS_EQUAL_NUMBER:
number_mixed:
  if (!execNumber(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

// Float registers hold the raw bits: an operation reads two payloads and
// rewrites the destination's payload in place (execFloat is the same rule
// for the kernels outside the loop). Their failures share labels outside
// the handlers: raised inside, each handler kept a copy of the instruction
// pointer for its cold path.
#define FLOAT_OPERANDS()                               \
  const Value& lhs = r[OPB];                          \
  const Value& rhs = r[OPC];                          \
  if (!lhs.isFloat() || !rhs.isFloat()) [[unlikely]]   \
    goto float_operands_failed;                        \
  const double x = lhs.asFloat(), y = rhs.asFloat();
#define FLOAT_RESULT(expression)                                                   \
  {                                                                                \
    const double out = expression;                                                 \
    if (!checked::finiteByDifference(out)) [[unlikely]] goto float_not_finite;    \
    storeFloat(r[OPA], out);                                                       \
    DISPATCH();                                                                    \
  }
#define FLOAT_COMPARE(relation)          \
  {                                      \
    FLOAT_OPERANDS();                    \
    const bool holds = x relation y;     \
    storeBool(r[OPA], holds);            \
    DISPATCH();                          \
  }

op_ADD_FLOAT: {
  FLOAT_OPERANDS();
  FLOAT_RESULT(x + y);
}
op_SUBTRACT_FLOAT: {
  FLOAT_OPERANDS();
  FLOAT_RESULT(x - y);
}
op_MULTIPLY_FLOAT: {
  FLOAT_OPERANDS();
  FLOAT_RESULT(x * y);
}
op_DIVIDE_FLOAT: {
  FLOAT_OPERANDS();
  if (y == 0) [[unlikely]] FAIL_TEXT(kDivideByZero);
  FLOAT_RESULT(x / y);
}
op_EQUAL_FLOAT:
  FLOAT_COMPARE(==)
op_LESS_FLOAT:
  FLOAT_COMPARE(<)
op_LESS_EQUAL_FLOAT:
  FLOAT_COMPARE(<=)
#include "bytecode/vm/prepared/float_runs/handlers.h"
float_operands_failed:
  FAIL_WITH(raiseFloatOperandsOf(AT(), ip[-1]));
float_not_finite:
  FAIL_TEXT(kNotFinite);
#undef FLOAT_COMPARE
#undef FLOAT_RESULT
#undef FLOAT_OPERANDS

op_COMPARE_INT_FLOAT:
op_COMPARE_FLOAT_INT:
  if (!execMixedCompare(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_CONVERT_INT:
op_INT_TO_FLOAT:
  // Every Int has a finite Float: only a register holding no Int fails.
  if (r[OPB].isInt()) [[likely]] {
    storeFloat(r[OPA], static_cast<double>(r[OPB].asInt()));
    DISPATCH();
  }
op_CONVERT_FLOAT:
op_TRY_CONVERT_INT:
op_TRY_CONVERT_FLOAT:
op_FLOAT_TO_INT:
op_STRING_TO_INT:
  if (!execConversion(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_EQUAL_VALUE:
op_DYNAMIC_EQUAL:
  execEqualValue(ip[-1], r);
  DISPATCH();

op_IS_NIL:
op_DYNAMIC_IS_NIL:
  execIsNil(ip[-1], r);
  DISPATCH();

// An Int text that only an interpolation reads, where it dies, stays the
// Int: the concatenation writes its digits (preparation's Int text marks).
op_STRINGIFY:
op_DYNAMIC_STRINGIFY:
  if (r[OPB].isInt() && !cx_.transient) [[likely]] {
    if (fast && preparedMarks(m_.plans.intTexts, f->function, AT())) {
      if (OPA != OPB) copyInto(r[OPA], r[OPB]);
      DISPATCH();
    }
    stringifyInt(ip[-1], r, fast);
    DISPATCH();
  }
  if (!execString(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_CONCAT_STRING: {
  const uint8_t intSlots = fast ? preparedMarks(m_.plans.intTexts, f->function, AT()) : 0;
  // A constant first operand (immortal) is never appended to.
  if (fast && !cx_.transient && holdsObject(r[OPB]) && !holdsImmortal(r[OPB]) &&
      preparedFlag(m_.plans.concatAppends, f->function, AT()) && appendConcatInPlace(ip[-1], r, intSlots))
    DISPATCH();
  if (!execConcat(cx_, ip[-1], r, intSlots)) FAIL_CX();
  DISPATCH();
}

op_STRING_UPPER:
op_STRING_LOWER:
  if (fast && caseOfCharacterInLoop(r[OPA], r[OPB], OPCODE == Opcode::STRING_UPPER)) DISPATCH();
  if (!execString(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();
op_STRING_CONTAINS:
op_STRING_TRIM:
op_STRING_REPLACE:
op_STRING_JOIN:
  if (!execString(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();
op_STRING_SLICE:
  if (fast && !cx_.transient && sliceCharacterInLoop(r[OPA], r[OPB], r[OPC], r[OPIMM & 0xFF])) DISPATCH();
  if (!execString(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_EQUAL_STRING: {
  // A case test compares a variant's tag with the case's constant: both
  // are the case's one interned String, so the common answer needs no text.
  const Value& lhs = r[OPB];
  const Value& rhs = r[OPC];
  if (lhs.is(ObjectKind::String) && rhs.is(ObjectKind::String)) [[likely]] {
    storeBool(r[OPA], equalStrings(lhs, rhs));
    DISPATCH();
  }
  if (!execString(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();
}

op_MAKE_VECTOR:
  // `[]` is the one shared empty vector (a prepared literal has elements).
  if (OPIMM <= 0 && OPC != 1) {
    copyNameInto(r[OPA], emptyVector);
    DISPATCH();
  }
  if (OPC != 1 && !m_.plans.staticVectors.empty()) {
    // Prepared vectors of constants, sorted by instruction index.
    const auto& literals = m_.plans.staticVectors[f->function];
    uint32_t at = static_cast<uint32_t>(AT());
    auto it = std::lower_bound(literals.begin(), literals.end(), at,
                               [](const staticVectorLiteral& l, uint32_t i) { return l.instruction < i; });
    if (it != literals.end() && it->instruction == at && it->valid) {
      r[OPA] = it->vector;
      NEXT();
    }
  }
  if (!execCollection(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_LENGTH:
  if (fast && vectorLengthInLoop(r[OPA], r[OPB])) DISPATCH();
  if (!execCollection(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_VECTOR_GET:
  if (fast && vectorGetInLoop(r[OPA], r[OPB], r[OPC])) DISPATCH();
  if (!execCollection(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

#include "bytecode/vm/prepared/length_compares/handlers.h"

op_EMPTY:
op_VECTOR_FIRST:
op_VECTOR_REST:
op_MAKE_DICT:
op_COLLECTION_GET:
op_RANGE:
op_DYNAMIC_LENGTH:
op_DYNAMIC_EMPTY:
op_DYNAMIC_GET:
  if (!execCollection(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_VECTOR_APPEND:
  // In place when the source register dies here (see below).
  if (fast && (OPA == OPB || preparedFlag(m_.plans.deadSourceUpdates, f->function, AT())) &&
      appendOwnedInLoop(r[OPB], r[OPC])) {
    if (OPA != OPB) moveInto(r[OPA], std::move(r[OPB]));
    DISPATCH();
  }
  // The first append of an Int to `[]` (every merge starts one), made as
  // the general instruction makes it: an empty vector that could take the
  // Int in place has just taken it above.
  if (fast && r[OPC].isInt() && r[OPB].is(ObjectKind::List) && r[OPB].as<value::List>()->items.empty()) {
    moveInto(r[OPA], intVectorOfOne(r[OPC].asInt()));
    DISPATCH();
  }
  goto collection_update;

op_VECTOR_REPLACE:
  // Into the source's own register, the usual form, without the flag.
  if (OPA == OPB) {
    if (fast && replaceOwnedInLoop(r[OPB], r[OPC], r[OPIMM & 0xFF])) DISPATCH();
  } else if (fast && preparedFlag(m_.plans.deadSourceUpdates, f->function, AT()) &&
             replaceOwnedInLoop(r[OPB], r[OPC], r[OPIMM & 0xFF])) {
    moveInto(r[OPA], std::move(r[OPB]));
    DISPATCH();
  }
  // A typed vector someone else holds: copied once, with the slot written.
  if (fast && replaceCopyingTyped(r[OPA], r[OPB], r[OPC], r[OPIMM & 0xFF])) DISPATCH();
  goto collection_update;

op_DICT_ASSOC:
op_VECTOR_CONCAT:
collection_update:
  // Preparation marks the updates whose source register dies with them.
  // The flag is cleared at once so that no other instruction sees it.
  {
    cx_.deadSource = preparedFlag(m_.plans.deadSourceUpdates, f->function, AT());
    const bool done = execCollection(cx_, ip[-1], r);
    cx_.deadSource = false;
    if (!done) FAIL_CX();
  }
  DISPATCH();

op_SLICE:
  if (fast && sliceIntVector(ip[-1], r)) DISPATCH();
op_DYNAMIC_SLICE:
  cx_.ephemeral = preparedFlag(m_.plans.ephemeralStrings, f->function, AT());
  if (!execCollection(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

#include "bytecode/vm/prepared/following_steps/handlers.h"

op_STRING_SPLIT:
  cx_.ephemeral = preparedFlag(m_.plans.ephemeralStrings, f->function, AT());
  if (!execString(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_DICT_MERGE:
  // Preparation marks the merges whose patch is the literal just made for
  // them (no jump lands between the two).
  cx_.freshPatch = preparedFlag(m_.plans.freshPatchMerges, f->function, AT());
  if (!execCollection(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_RECORD_GET:
  if (!execNominal(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_RECORD_WITH: {
  // A number into a slot of a record that only this register holds, whose
  // register dies here or is the destination: written in place.
  if (fast && r[OPB].is(ObjectKind::Record) && r[OPC].is(ObjectKind::String) && r[OPB].object()->uniquelyOwned()) {
    const Value& v = r[OPIMM & 0xFF];
    value::Record* rec = r[OPB].as<value::Record>();
    if ((v.isInt() || v.isFloat()) && rec->compact() &&
        (OPA == OPB || preparedFlag(m_.plans.deadSourceUpdates, f->function, AT()))) {
      const int slot = rec->shape().findIdentity(r[OPC].object());
      if (slot >= 0) {
        rec->setSlot(slot, v);
        if (OPA != OPB) moveInto(r[OPA], std::move(r[OPB]));
        DISPATCH();
      }
    }
  }
  cx_.deadSource = preparedFlag(m_.plans.deadSourceUpdates, f->function, AT());
  const bool done = execNominal(cx_, ip[-1], r);
  cx_.deadSource = false;
  if (!done) FAIL_CX();
  DISPATCH();
}

op_MAKE_RECORD:
  if (makeRecordOfKnownShape(cx_, ip[-1], r)) [[likely]] DISPATCH();
  if (!execNominal(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_RECORD_MERGE:
op_RECORD_EXTEND:
  if (!execNominal(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

#include "bytecode/vm/record_field_handlers.h"

op_VARIANT_TAG:
  if (const value::Variant* v = value::asVariant(r[OPB])) [[likely]] {
    copyInto(r[OPA], v->variantCase->caseString);
    DISPATCH();
  }
  if (!execNominal(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

// Boxing keeps the value as it is; unboxing tests its tag first.
op_BOX_DYNAMIC:
  if (OPA != OPB) copyInto(r[OPA], r[OPB]);
  DISPATCH();
op_UNBOX_DYNAMIC:
  if ((OPIMM & 0xFF) == static_cast<int32_t>(value::DynamicTag::Int) && r[OPB].isInt()) [[likely]] {
    copyInto(r[OPA], r[OPB]);
    DISPATCH();
  }
  if ((OPIMM & 0xFF) == static_cast<int32_t>(value::DynamicTag::Float) && r[OPB].isFloat()) {
    copyInto(r[OPA], r[OPB]);
    DISPATCH();
  }
  if (unboxesAsItIs(r[OPB], OPIMM)) {
    if (OPA != OPB) copyInto(r[OPA], r[OPB]);
    DISPATCH();
  }
  if (!execNominal(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();
op_BOX_VECTOR_DYNAMIC:
op_UNBOX_VECTOR_DYNAMIC:
  if (OPA != OPB) copyInto(r[OPA], r[OPB]);
  DISPATCH();

// A machine dictionary read with a String key, the counting loop's read,
// answered here; other forms and the messages are the general handler's.
op_DICT_GET:
  if (fast && r[OPB].is(ObjectKind::Dict) && r[OPC].is(ObjectKind::String)) [[likely]] {
    // Stored inline: the value read is often an interned constant, and
    // the register often holds nothing to release.
    if (const Value* e = r[OPB].as<value::DictValue>()->get(r[OPC].as<value::String>()->text()))
      copyNameInto(r[OPA], *e);
    else
      clearRegister(r[OPA]);
    DISPATCH();
  }
  if (!execNominal(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_MAKE_VARIANT:
  if (fast && m_.plans.variantCases.size() == m_.Constants.size() &&
      makeVariantInLoop(m_.plans.variantCases[OPIMM], ip[-1], r)) [[likely]]
    DISPATCH();
  if (!execNominal(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();
op_VARIANT_PAYLOAD:
  if (fast && variantPayloadInLoop(ip[-1], r)) [[likely]] DISPATCH();
  if (!execNominal(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();
op_JSON_STRINGIFY:
  if (!execNominal(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_JSON_PARSE:
  if (!execJsonParse(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_MAKE_VIEW:
op_MAKE_TERMINAL_DRAW:
  if (!execScreen(cx_, ip[-1], r)) FAIL_CX();
  DISPATCH();

op_INTRINSIC: {
  // A native that is a function of one number (math.sqrt, ...) is called
  // on the register itself; an argument or a result it refuses takes the
  // general call below, which says why.
  if (fast && OPC == 1 && static_cast<size_t>(OPIMM) < m_.plans.unaryFloatNatives.size())
    if (double (*native)(double) = m_.plans.unaryFloatNatives[OPIMM]) {
      const Value& x = r[OPB];
      const bool number = x.isFloat() ? std::isfinite(x.asFloat()) : x.isInt();
      if (number) {
        const double y = native(x.isFloat() ? x.asFloat() : static_cast<double>(x.asInt()));
        if (std::isfinite(y)) {
          storeFloat(r[OPA], y);
          NEXT();
        }
      }
    }
  std::string message;
  SAVE();
  if (!execIntrinsic(m_, ip[-1], r, params_.executor->sourceTokenCache(), message, cx_.transient)) {
    // A failing assertion helper of the testing natives points at the
    // program's call of the wrapping function.
    const std::string& name = m_.Constants[OPIMM].String;
    if (name.starts_with("testing.") && frames_.size() >= 2) {
      const Frame& caller = frames_[frames_.size() - 2];
      err_ = errorAt(*caller.definition, caller.pc - 1, std::move(message));
      goto failed;
    }
    FAIL(std::move(message));
  }
  NEXT();
}

#include "bytecode/vm/tail_call_handlers.h"

#include "bytecode/vm/prepared/self_tails/handlers.h"

// One handler per constant operation, reached through a table on C
// (validation keeps it at 8 or below): a chain of tests on C cost the
// later operations up to eight instructions more. The constant is the
// Int of its prepared register where the module has them.
op_INT_BINARY_CONST: {
  static void* const byOperation[9] = {&&int_const_add,       &&int_const_subtract, &&int_const_multiply,
                                       &&int_const_divide,    &&int_const_remainder, &&int_const_compare,
                                       &&int_const_compare,   &&int_const_compare,  &&int_const_compare};
  goto* byOperation[OPC];
}
#define INT_CONST_OPERAND()                                                \
  const Value& operand = r[OPB];                                           \
  if (!operand.isInt()) [[unlikely]] goto int_binary_const_operand;        \
  const int64_t x = operand.asInt(), k = loadable[OPIMM].asInt();
// A JUMP after it is the prepared form's (IntConstThenJump).
#define INT_CONST_RESULT(out) \
  storeInt(r[OPA], out);      \
  DISPATCH();
#define INT_CONST_CHECKED(rule)                            \
  {                                                        \
    INT_CONST_OPERAND();                                   \
    int64_t out;                                           \
    if (!rule(x, k, out)) [[unlikely]] goto int_overflow;  \
    INT_CONST_RESULT(out);                                 \
  }
int_const_add:
  INT_CONST_CHECKED(checked::add)
int_const_subtract:
  INT_CONST_CHECKED(checked::subtract)
int_const_multiply:
  INT_CONST_CHECKED(checked::multiply)
#include "bytecode/vm/prepared/int_constants/handlers.h"
int_const_divide: {
  INT_CONST_OPERAND();
  if (k == 0) [[unlikely]] goto int_divide_by_zero;
  int64_t out;
  if (!checked::divide(x, k, out)) [[unlikely]] goto int_overflow;
  INT_CONST_RESULT(out);
}
int_const_remainder: {
  INT_CONST_OPERAND();
  if (k == 0) [[unlikely]] goto int_divide_by_zero;
  const int64_t out = preparedIntRemainder(m_, OPIMM, x, k);
  INT_CONST_RESULT(out);
}
int_const_compare: {
  INT_CONST_OPERAND();
  const bool b = checked::compare(OPC, x, k);
  storeBool(r[OPA], b);
  DISPATCH();
}
#undef INT_CONST_CHECKED
#undef INT_CONST_RESULT
#undef INT_CONST_OPERAND

// One handler per relation, through a table on C (validation keeps it at
// 5 to 7): the chain of tests on C cost each compare-and-jump several
// instructions. The jump's target 0 is a function's entry, whose plans
// come first.
op_INT_COMPARE_JUMP_FALSE: {
  static void* const byRelation[8] = {&&int_compare_jump_invalid, &&int_compare_jump_invalid,
                                      &&int_compare_jump_invalid, &&int_compare_jump_invalid,
                                      &&int_compare_jump_invalid, &&int_compare_jump_equal,
                                      &&int_compare_jump_less,    &&int_compare_jump_less_equal};
  goto* byRelation[OPC & 7];
}
#define INT_COMPARE_JUMP(relation)                                                      \
  {                                                                                     \
    const Value& lhs = r[OPA];                                                          \
    const Value& rhs = r[OPB];                                                          \
    if (!lhs.isInt() || !rhs.isInt()) [[unlikely]] goto int_compare_operands;          \
    if (!(lhs.asInt() relation rhs.asInt())) {                                          \
      JUMP_TO(OPIMM);                                                                   \
    }                                                                                   \
    DISPATCH();                                                                         \
  }
int_compare_jump_equal:
  INT_COMPARE_JUMP(==)
int_compare_jump_less:
  INT_COMPARE_JUMP(<)
int_compare_jump_less_equal:
  INT_COMPARE_JUMP(<=)
#undef INT_COMPARE_JUMP
int_compare_jump_invalid: {
  if (!r[OPA].isInt() || !r[OPB].isInt()) [[unlikely]] goto int_compare_operands;
  if (!checked::compareOrdered(OPC, r[OPA].asInt(), r[OPB].asInt())) {
    JUMP_TO(OPIMM);
  }
  DISPATCH();
}

// The failures of the Int handlers above, out of them as the Float ones.
int_overflow:
  FAIL_TEXT(kOverflow);
int_divide_by_zero:
  FAIL_TEXT(kDivideByZero);
int_binary_const_operand:
  FAIL_TEXT("integer constant operation left operand must be Int");
int_compare_operands:
  FAIL_TEXT("integer comparison operands must be Int");
add_remainder_tail_operands:
  FAIL_TEXT("integer add-remainder self-tail operands must be Int");

op_INT_MULTIPLY_REMAINDER_CONST:
op_INT_ADD_REMAINDER_CONST: {
  bool multiply = OPCODE == Opcode::INT_MULTIPLY_REMAINDER_CONST;
  if (!r[OPB].isInt() || !r[OPC].isInt())
    FAIL_TEXT(multiply ? "integer multiply-remainder operands must be Int" : "integer add-remainder operands must be Int");
  int64_t combined;
  bool overflow = multiply ? !checked::multiply(r[OPB].asInt(), r[OPC].asInt(), combined)
                           : !checked::add(r[OPB].asInt(), r[OPC].asInt(), combined);
  if (overflow) FAIL_TEXT(kOverflow);
  storeInt(r[OPA], preparedIntRemainder(m_, OPIMM, combined, constantTable[OPIMM].Int));
  DISPATCH();
}

op_INT_REMAINDER_PREDICATE_CONST: {
  if (!r[OPB].isInt()) FAIL_TEXT("integer remainder predicate operand must be Int");
  int64_t k = constantTable[OPIMM].Int;
  if (k == 0) FAIL_TEXT(kDivideByZero);
  int64_t rem = preparedIntRemainder(m_, OPIMM, r[OPB].asInt(), k);
  storeBool(r[OPA], OPC == 0 ? rem == 0 : rem != 0);
  DISPATCH();
}

op_MAKE_CLOSURE: {
  uint32_t target = static_cast<uint32_t>(OPIMM);
  const Function& def = m_.Functions[target];
  Value closure = makeClosure(cx_.transient, target, r, OPB, OPC);
  // A closure called at once with no arguments enters its frame directly.
  // At the next event (a poll point or the limit) or the depth limit it
  // declines: the plain CALL then polls or fails with the same count.
  if (fast && left != 0 && !atDepthLimit()) {
    const Instruction& next = *ip;
    if (next.Op == Opcode::CALL && next.A == OPA && next.B == OPA && next.Imm == 0 && def.Parameters == 0 &&
        !def.Async) {
      const uint8_t dest = OPA;
      const bool captures = OPC > 0;
      --left;
      ++ip;
      SAVE();
      Frame& nf = pushFrame(target, dest);
      if (captures) nf.captures = std::move(closure);
      LOAD();
      RECOMPUTE_EVENT();
      NEXT();
    }
  }
  moveInto(r[OPA], std::move(closure));
}
  // Past the handler's scope: the closure's holder is gone.
  DISPATCH();

op_LOAD_CAPTURE: {
  const value::CaptureView captures = value::CaptureView::of(f->captures);
  if (OPIMM < 0 || static_cast<size_t>(OPIMM) >= captures.size())
    FAIL("capture index " + std::to_string(OPIMM) + " is out of range");
  copyInto(r[OPA], captures[static_cast<size_t>(OPIMM)]);
  DISPATCH();
}

op_LOAD_GLOBAL: {
  uint32_t index = static_cast<uint32_t>(OPIMM);
  if (published_) {
    auto it = published_->values.find(index);
    if (it != published_->values.end()) {
      r[OPA] = it->second;
      NEXT();
    }
  }
  uint8_t state = globalState_.empty() ? 0 : globalState_[index];
  if (state == 1) FAIL_TEXT("cyclic constant initialization");
  if (state >= 2) {
    r[OPA] = globalValues_[index];
    NEXT();
  }
  if (atDepthLimit()) FAIL_TEXT("call-depth limit exceeded");
  if (globalState_.empty()) {
    globalState_.assign(m_.Functions.size(), 0);
    globalValues_.resize(m_.Functions.size());
  }
  globalState_[index] = 1;
  SAVE();
  Frame& nf = pushFrame(index, OPA);
  nf.initializes = static_cast<int32_t>(index);
  LOAD();
  NEXT();
}

op_MAKE_TASK: {
  Callee callee;
  if (!calleeIn(r[OPB], callee)) FAIL_REG(OPB, " is not a function");
  const Function& def = m_.Functions[callee.index];
  if (OPIMM != def.Parameters) FAIL_WITH(raiseArguments(AT(), def, OPIMM));
  Value task = functionTask(r[OPB], &r[OPC], OPIMM);
  r[OPA] = std::move(task);
  NEXT();
}

op_MAKE_HOST_TASK: {
  std::vector<Value> args;
  args.reserve(OPC);
  for (int k = 0; k < OPC; ++k) args.push_back(materialize(r[static_cast<uint8_t>(OPB + k)]));
  r[OPA] = Value::object(value::make<value::Task>(m_.Constants[OPIMM].String, std::move(args)));
  NEXT();
}

op_AWAIT: {
  if (!r[OPB].is(ObjectKind::Task)) FAIL_TEXT("await expects a Task value");
  Value held = r[OPB];
  const auto* task = held.as<value::Task>();
  if (!task->hasFunction) {
    SAVE();
    SYNC_OUT();
    r[OPA] = awaitHost(*task);
    NEXT();
  }
  if (atDepthLimit()) FAIL_TEXT("call-depth limit exceeded");
  Callee callee;
  if (!calleeIn(task->function, callee) || task->args.size() != m_.Functions[callee.index].Parameters)
    FAIL_TEXT("await expects a Task value");
  SAVE();
  Frame& nf = pushFrame(callee.index, OPA);
  if (task->function.isObject()) nf.captures = task->function;
  for (size_t i = 0; i < task->args.size() && i < nf.used; ++i) nf.registers.data[i] = task->args[i];
  LOAD();
  NEXT();
}

op_RESULT_UNWRAP: {
  const value::Variant* v = value::asVariant(r[OPB]);
  if (!v || v->typeName != "Result" || !v->hasPayload) FAIL_TEXT("? expects a Result value");
  if (v->caseName == "Ok") {
    Value payload = v->payload;
    r[OPA] = std::move(payload);
    NEXT();
  }
  if (v->caseName != "Error") FAIL("invalid Result case " + v->caseName);
  // The function ends with the whole Error value.
  result = r[OPB];
  SAVE();
  const int32_t initializes = f->initializes;
  const uint8_t dest = f->result;
  popFrame();
  if (initializes >= 0) completeGlobal(initializes, result);
  if (frames_.empty()) goto finished;
  LOAD();
  r[dest] = std::move(result);
  if (f->pending && f->pending->destination == dest) {
    pendingAdvance_ = true;
    RECOMPUTE_EVENT();
  }
  NEXT();
}

op_MAP:
op_FILTER:
op_REDUCE: {
  SAVE();
  SYNC_OUT();
  // A limit on a poll point meets the poll first, so the kernels, which
  // report the limit themselves, must end before it.
  uint64_t budgetEnd = maxInstructions_;
  if (cancel_ && nextPoll <= maxInstructions_) budgetEnd = nextPoll < maxInstructions_ ? nextPoll : nextPoll - 1;
  bool started = startCollection(ip[-1], AT(), r, budgetEnd, err_);
  SYNC_IN();
  if (!started) goto failed;
  LOAD();
  NEXT();
}

op_PROTOCOL_CALL: {
  const std::string& descriptor = m_.Constants[OPIMM].String;
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t nul = descriptor.find('\0', start);
    parts.push_back(std::string_view(descriptor).substr(start, nul == std::string::npos ? nul : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  std::string typeName = value::portableTypeName(materialize(r[OPB]));
  // A generic record or variant carries its type arguments in its name,
  // while an implementation is declared for the type itself and serves
  // every instantiation: without an entry for the full name, its base name
  // is looked up.
  std::string_view wanted = typeName;
  auto listed = [&](std::string_view name) {
    for (size_t k = 1; k + 1 < parts.size(); k += 2)
      if (parts[k] == name) return true;
    return false;
  };
  if (size_t open = typeName.find('<'); open != std::string::npos && open > 0 && !listed(wanted))
    wanted = wanted.substr(0, open);
  int64_t target = -1;
  for (size_t k = 1; k + 1 < parts.size(); k += 2) {
    if (parts[k] != wanted) continue;
    std::string_view digits = parts[k + 1];
    size_t i = (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) ? 1 : 0;
    bool ok = i < digits.size();
    for (size_t j = i; j < digits.size() && ok; ++j) ok = digits[j] >= '0' && digits[j] <= '9';
    if (ok && digits.size() - i <= 18) {
      int64_t n = 0;
      for (size_t j = i; j < digits.size(); ++j) n = n * 10 + (digits[j] - '0');
      target = digits[0] == '-' ? -n : n;
    } else if (ok) {
      target = digits[0] == '-' ? -1 : static_cast<int64_t>(m_.Functions.size());
    }
    break;
  }
  if (target < 0 || static_cast<uint64_t>(target) >= m_.Functions.size())
    FAIL("no " + std::string(parts[0]) + " implementation for " + typeName);
  const Function& def = m_.Functions[target];
  if (def.Parameters != OPC) FAIL_WITH(raiseArguments(AT(), def, OPC));
  if (atDepthLimit()) FAIL_TEXT("call-depth limit exceeded");
  SAVE();
  Value* args = r + OPB;
  Frame& nf = pushFrame(static_cast<uint32_t>(target), OPA);
  for (int i = 0; i < OPC; ++i) nf.registers.data[i] = args[i];
  LOAD();
  NEXT();
}

failed:
  count_ = COUNT();
  // Every failure, of an instruction or of a kernel, leaves through here
  // with the frames as they stood.
  if (err_.runtime && err_.runtime->path.starts_with("std/")) placeAtCaller(*err_.runtime);
  return std::unexpected(std::move(err_));

finished:
  count_ = COUNT();
  if (params_.stateDictionary) {
    // A model stays a compact dictionary, ready for the next update.
    if (result.is(ObjectKind::Map)) result = compactModel(result, dicts_);
    if (params_.useCountCell)
      ex_.stateDictCountCell().store(dicts_.handedOut() + cx_.dictionariesMade, std::memory_order_release);
    if (result.is(ObjectKind::Dict)) return result;
  }
  return materialize(result);

#undef OPCODE
#undef OPA
#undef OPB
#undef OPC
#undef OPIMM
#undef LOAD
#undef INDEX
#undef AT
#undef SAVE
#undef COUNT
#undef SYNC_OUT
#undef SYNC_IN
#undef RECOMPUTE_EVENT
#undef NEXT
#undef DISPATCH
#undef ENTER
#undef FAIL_WITH
#undef FAIL
#undef FAIL_TEXT
#undef FAIL_REG
#undef FAIL_CX
#undef BUDGET
#undef INT_OPERANDS
}

ExecResult executeRun(RunParameters params) {
  Run run(params);
  return run.execute();
}

}  // namespace tavrine::bytecode::vm
