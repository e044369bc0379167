// The interpreter loop: one run of one function with everything it calls.
// Dispatch is threaded (computed goto); every step compares the instruction
// count with one precomputed event count (the next cancellation poll or the
// instruction limit), so the common step pays a single compare for both.
#include <algorithm>
#include <array>

#include "bytecode/vm/host_calls.h"
#include "bytecode/vm/instructions.h"
#include "bytecode/vm/int_folds.h"
#include "bytecode/vm/int_ops.h"
#include "bytecode/vm/prepared_flags.h"
#include "bytecode/vm/register_copies.h"
#include "bytecode/vm/run_state.h"
#include "bytecode/vm/string_appends.h"
#include "bytecode/vm/string_dict_kernels.h"
#include "bytecode/vm/transient_arena.h"
#include "bytecode/vm/value_ops.h"
#include "value/numbers.h"

namespace tavrine::bytecode::vm {

namespace {

constexpr uint64_t kPollInterval = 256;

// Scalar stores into a register that already holds a scalar of the same
// kind change only the payload: no reference is touched.
[[gnu::always_inline]] inline void storeInt(Value& d, int64_t x) {
  if (d.isInt()) d.setPayload(static_cast<uint64_t>(x));
  else moveInto(d, Value::integer(x));
}
[[gnu::always_inline]] inline void storeBool(Value& d, bool b) {
  if (d.isBool()) d.setPayload(b ? 1 : 0);
  else moveInto(d, Value::boolean(b));
}
thread_local uint64_t lastCount = 0;
thread_local uint32_t preallocated = 0;
thread_local bool fastPaths = true;

}  // namespace

Run::Run(RunParameters& p)
    : params_(p),
      ex_(*p.executor),
      m_(ex_.module()),
      cx_{m_, {}, 0},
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
  // A model run makes about as many dictionaries as the previous one did.
  if (p.stateDictionary) {
    uint32_t expected = ex_.stateDictCount();
    if (expected >= 1 && expected <= 5) dicts_ = value::DictValueArena(expected);
    preallocated = expected >= 1 && expected <= 5 ? expected : 0;
  } else {
    preallocated = 0;
  }
  cx_.dicts = &dicts_;
  if (!cx_.integers) cx_.integers = &integers_;
  resetCollectionMoveCount();
}

Run::~Run() {
  lastCount = count_;
  publishGlobals();
  for (Frame& f : frames_) {
    f.pending.reset();
    pool_->release(std::move(f.registers));
  }
  frames_.clear();
  if (ownedPool_) releaseRegisterPool(std::move(ownedPool_));
}

uint64_t lastRunInstructionCount() { return lastCount; }
uint32_t lastRunPreallocatedDictionaries() { return preallocated; }
void setFastPaths(bool on) { fastPaths = on; }
bool fastPathsEnabled() { return fastPaths; }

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

// Without cross-jumping GCC keeps one dispatch jump per handler.
__attribute__((optimize("no-crossjumping"))) ExecResult Run::execute() {
  // Set-up: the first frame with its arguments and captures.
  {
    Frame& f = pushFrame(params_.function, 0);
    f.captures = params_.captures;
    for (size_t i = 0; i < params_.args.size(); ++i) f.registers.data[i] = std::move(params_.args[i]);
  }
  published_ = ex_.publishedGlobals();
  scratch_.resize(256);

  // Validation refuses every byte above the last opcode.
  static void* const dispatch[kOpcodeCount] = {
#define TAVRINE_OPCODE(num, name, minor, a, b, c, imm, rule, l1, l2, l3, format) &&op_##name,
#include "bytecode/opcodes.def"
#undef TAVRINE_OPCODE
  };

  Frame* f = nullptr;
  const Instruction* code = nullptr;
  int64_t codeSize = 0;
  Value* r = nullptr;
  int64_t pc = 0;
  Instruction in{};
  uint64_t nextEvent = 0;
  uint64_t nextPoll = 0;
  ExecError err;
  Value result;

  auto load = [&]() __attribute__((always_inline)) {
    f = &frames_.back();
    code = f->definition->Code.data();
    codeSize = static_cast<int64_t>(f->definition->Code.size());
    r = f->registers.data;
    pc = f->pc;
  };
  auto save = [&]() __attribute__((always_inline)) { f->pc = pc; };
  auto recomputeEvent = [&]() __attribute__((always_inline)) {
    nextEvent = maxInstructions_;
    if (cancel_ && nextPoll < nextEvent) nextEvent = nextPoll;
    if (pendingAdvance_) nextEvent = 0;
  };
  auto fail = [&](std::string message) { err = errorAt(*f->definition, pc - 1, std::move(message)); };
  // Pops the finished frame (publishing the global it initialised) and
  // names the caller's register that receives its result.
  auto popWithResult = [&](const Value& value) {
    int32_t initializes = frames_.back().initializes;
    uint8_t dest = frames_.back().result;
    popFrame();
    if (initializes >= 0) completeGlobal(initializes, value);
    return dest;
  };
  // What a kernel may count: up to the limit, and never across a poll.
  auto budget = [&]() __attribute__((always_inline)) {
    return KernelBudget{count_, maxInstructions_, cancel_ ? nextPoll : UINT64_MAX};
  };
  // A leaf callee runs without a frame (fast paths only). Most callees are
  // neither switches nor one or two instructions long: they are turned
  // away here, before any call.
  const bool hasStringSwitches = !m_.stringSwitches.empty();
  auto leafCall = [&](uint32_t index, Value& dest, const Value* args) __attribute__((always_inline)) {
    const Function& callee = m_.Functions[index];
    if (callee.Code.size() > 2 && !hasStringSwitches) return KernelOutcome::Declined;
    RuntimeError leafError;
    KernelOutcome outcome = executeInlineLeafCall(m_, index, callee, dest, args, budget(), leafError);
    if (outcome == KernelOutcome::Failed) err = ExecError{{}, std::move(leafError)};
    return outcome;
  };

  const bool hasFolds = !m_.intRangeFolds.empty();
  const bool hasFourFieldUpdates = !m_.fourFieldUpdates.empty();
  const bool hasEntryPlans = hasFolds || hasFourFieldUpdates;  // one test per step for both
  load();
  recomputeEvent();

#define NEXT() goto step
// The common step (no event due, pc inside the code and not at an entry
// with plans) repeated at the end of a handler, so that each has its own
// indirect jump. Only where the handler's scope holds no object with a
// destructor: a computed goto leaves a scope without running them.
#define DISPATCH()                                                                          \
  do {                                                                                      \
    if (count_ < nextEvent && pc < codeSize && (pc != 0 || !hasEntryPlans)) [[likely]] { \
      ++count_;                                                                             \
      in = code[pc++];                                                                      \
      goto* dispatch[static_cast<uint8_t>(in.Op)];                                          \
    }                                                                                       \
    goto step;                                                                              \
  } while (0)
#define FAIL(msg)   \
  do {              \
    fail(msg);      \
    goto failed;    \
  } while (0)
#define FAIL_CX() FAIL(std::move(cx_.message))

step:
  if (count_ >= nextEvent) [[unlikely]] {
    // 1. Cancellation poll at every multiple of 256 that a step starts on.
    if (cancel_ && count_ % kPollInterval == 0 && cancel_->stopped()) {
      err = errorAt(*f->definition, pc, "execution cancelled");
      goto failed;
    }
    if (cancel_ && count_ >= nextPoll) nextPoll = (count_ / kPollInterval + 1) * kPollInterval;
    // 2. A callback frame ended without RETURN: its value is in the
    // operation's destination register of the frame now on top.
    if (pendingAdvance_) {
      pendingAdvance_ = false;
      save();
      Frame& owner = frames_.back();
      if (owner.pending) {
        CollectionOperation& op = *owner.pending;
        bool finished = false;
        if (!advanceCollection(owner, Value(owner.registers.data[op.destination]), err, finished)) goto failed;
        if (finished) {
          Value out = directCollectionResult(op);
          owner.registers.data[op.destination] = std::move(out);
          owner.pending.reset();
        } else if (atDepthLimit()) {
          err = errorAt(*owner.definition, op.offset, "call-depth limit exceeded");
          goto failed;
        } else {
          CollectionOperation* raw = owner.pending.get();
          Frame& cb = pushFrame(raw->callee.index, raw->destination);
          bindCallback(cb, *raw);
        }
        load();
        recomputeEvent();
        NEXT();
      }
    }
    recomputeEvent();
    // 3. and 4. The range check comes before the limit.
    if (pc < 0 || pc >= codeSize) goto escaped;
    if (count_ >= maxInstructions_) {
      err = errorAt(*f->definition, pc, "instruction limit exceeded");
      goto failed;
    }
  }
  if (pc >= codeSize) [[unlikely]] goto escaped;
  // A folded self-recursive loop at its entry runs whole iterations up to
  // the limit or the next poll; the step then sees that count as the plain
  // instructions would have reached it.
  if (pc == 0 && hasEntryPlans) [[unlikely]] {
    if (f->function < m_.intRangeFolds.size() && m_.intRangeFolds[f->function].enabled) {
      const intRangeFoldPlan& plan = m_.intRangeFolds[f->function];
      uint64_t budgetEnd = cancel_ && nextPoll < maxInstructions_ ? nextPoll : maxInstructions_;
      int registers = f->definition->Registers;
      if (plan.affineCall ? runIntAffineCallFold(m_, plan, r, registers, count_, budgetEnd, !atDepthLimit()) > 0
                          : runIntRangeFold(m_, plan, r, registers, count_, budgetEnd) > 0) {
        // As the self tail call leaves the frame.
        f->pending.reset();
        if (plan.affineCall) f->captures = Value();
        NEXT();
      }
    }
    // Then a four-field dictionary update, likewise.
    if (f->function < m_.fourFieldUpdates.size()) {
      if (const fourFieldDictUpdatePlan* plan = m_.fourFieldUpdates[f->function].get()) {
        if (executeFusedFourFieldDictUpdate(*plan, r, f->definition->Registers, budget())) {
          f->pending.reset();
          f->captures = Value();
          NEXT();
        }
      }
    }
  }
  ++count_;
  in = code[pc++];
  goto* dispatch[static_cast<uint8_t>(in.Op)];

escaped:
  err = errorAt(*f->definition, pc, "instruction pointer escaped function");
  goto failed;

op_LOAD_CONST:
  if (m_.constantRegisters.size() == m_.Constants.size()) {
    copyInto(r[in.A], m_.constantRegisters[in.Imm]);
  } else {
    r[in.A] = constantValue(m_.Constants[in.Imm]);
  }
  if (pc < codeSize && code[pc].Op == Opcode::RECORD_GET && fastPaths) [[unlikely]] {
    if (const value::String* name = value::asString(r[in.A]))
      executeFollowingRecordGet(KernelFrame{*f->definition, r, pc}, in.A, name->text(), budget());
  }
  DISPATCH();

op_MOVE:
  copyInto(r[in.A], r[in.B]);
  // Following MOVEs run as one batch, each counted, up to the next event
  // (the limit or a poll point), which the loop then handles at that MOVE.
  if (fastPaths) {
    while (pc < codeSize && code[pc].Op == Opcode::MOVE && count_ < nextEvent) {
      ++count_;
      copyInto(r[code[pc].A], r[code[pc].B]);
      ++pc;
    }
  }
  DISPATCH();

op_LOAD_FUNCTION:
  r[in.A] = Value::function(static_cast<uint32_t>(in.Imm));
  DISPATCH();

op_CALL: {
  Callee callee;
  if (!calleeIn(r[in.B], callee)) FAIL("r" + std::to_string(in.B) + " is not a function");
  const Function& def = m_.Functions[callee.index];
  if (in.Imm != def.Parameters)
    FAIL(def.Name + " expects " + std::to_string(def.Parameters) + " arguments, got " + std::to_string(in.Imm));
  if (def.Async) {
    Value task = functionTask(r[in.B], &r[in.C], in.Imm);
    r[in.A] = std::move(task);
    NEXT();
  }
  if (atDepthLimit()) FAIL("call-depth limit exceeded");
  if (fastPaths) {
    KernelOutcome leaf = leafCall(callee.index, r[in.A], r + in.C);
    if (leaf == KernelOutcome::Handled) NEXT();
    if (leaf == KernelOutcome::Failed) goto failed;
  }
  Value captures = r[in.B].isObject() ? r[in.B] : Value();
  save();
  Value* args = r + in.C;
  Frame& nf = pushFrame(callee.index, in.A);
  nf.captures = std::move(captures);
  for (int32_t i = 0; i < in.Imm; ++i) std::construct_at(&nf.registers.data[i], args[i]);  // fresh: all nil
  load();
  NEXT();
}

op_CALL_DIRECT: {
  if (atDepthLimit()) FAIL("call-depth limit exceeded");
  if (fastPaths) {
    KernelOutcome leaf = leafCall(static_cast<uint32_t>(in.Imm), r[in.A], r + in.B);
    if (leaf == KernelOutcome::Handled) DISPATCH();
    if (leaf == KernelOutcome::Failed) goto failed;
  }
  save();
  Value* args = r + in.B;
  Frame& nf = pushFrame(static_cast<uint32_t>(in.Imm), in.A);
  for (int i = 0; i < in.C; ++i) std::construct_at(&nf.registers.data[i], args[i]);  // fresh: all nil
  load();
  DISPATCH();
}

op_INT_RETURN: {
  const Value& a = r[in.A];
  if (!a.isInt()) FAIL("integer return left operand must be Int");
  uint8_t op = in.C;
  int64_t right;
  if (op == 9 || op == 10 || in.Imm >= 0) {
    right = m_.Constants[in.Imm].Int;
  } else {
    if (!r[in.B].isInt()) FAIL("integer return right operand must be Int");
    right = r[in.B].asInt();
  }
  if (op <= 4) {
    int64_t out;
    if (const char* msg = evaluateRawIntOperation(op, a.asInt(), right, out, &m_, in.Imm)) FAIL(msg);
    storeInt(r[in.A], out);
  } else if (op <= 8) {
    int64_t x = a.asInt();
    bool b = op == 5 ? x == right : op == 6 ? x < right : op == 7 ? x <= right : x != right;
    storeBool(r[in.A], b);
  } else if (op <= 10) {
    if (right == 0) FAIL(kDivideByZero);
    int64_t rem = preparedIntRemainder(m_, in.Imm, a.asInt(), right);
    storeBool(r[in.A], op == 9 ? rem == 0 : rem != 0);
  } else {
    FAIL("unknown integer return operation");
  }
}
op_RETURN: {
  copyInto(result, r[in.A]);
returning:
  save();
  size_t depth = frames_.size();
  if (depth >= 2) {
    Frame& owner = frames_[depth - 2];
    if (owner.pending && owner.pending->destination == frames_.back().result) {
      bool finished = false;
      if (!advanceCollection(owner, std::move(result), err, finished)) goto failed;
      CollectionOperation& op = *owner.pending;
      if (finished) {
        Value out = directCollectionResult(op);
        uint8_t dest = op.destination;
        popFrame();
        Frame& caller = frames_.back();
        caller.registers.data[dest] = std::move(out);
        caller.pending.reset();
      } else {
        // Reuse the callback frame for the next element.
        Frame& cb = frames_.back();
        const Function& def = *cb.definition;
        if (cb.function != op.callee.index) {
          pool_->release(std::move(cb.registers));
          cb.function = op.callee.index;
          cb.definition = &m_.Functions[op.callee.index];
          cb.registers = pool_->acquire(cb.definition->Registers);
        } else if (!op.reusesCallbackScratch) {
          clearRegisters(cb.registers.data, def.Parameters, def.Registers);
        }
        cb.pc = 0;
        cb.initializes = -1;
        cb.result = op.destination;
        cb.pending.reset();
        bindCallback(cb, op);
      }
      load();
      DISPATCH();
    }
  }
  uint8_t dest = popWithResult(result);
  if (frames_.empty()) goto finished;
  load();
  moveInto(r[dest], std::move(result));
  DISPATCH();
}

op_JUMP:
  pc = in.Imm;
  DISPATCH();

op_JUMP_FALSE:
  if (!r[in.A].isBool()) FAIL("r" + std::to_string(in.A) + " is not Bool");
  if (!r[in.A].asBool()) pc = in.Imm;
  DISPATCH();

#define INT_OPERANDS()                                                    \
  const Value& lhs = r[in.B];                                             \
  const Value& rhs = r[in.C];                                             \
  if (!lhs.isInt() || !rhs.isInt()) [[unlikely]]                          \
    FAIL(std::string(String(in.Op)) + " operands must be Int");

// Checked Int arithmetic through one of the overflow builtins.
#define INT_CHECKED(builtin)                                                       \
  {                                                                                \
    INT_OPERANDS();                                                                \
    int64_t out;                                                                   \
    if (builtin(lhs.asInt(), rhs.asInt(), &out)) [[unlikely]] FAIL(kOverflow);     \
    storeInt(r[in.A], out);                                                        \
    DISPATCH();                                                                    \
  }

op_ADD_INT:
  INT_CHECKED(__builtin_add_overflow)
op_SUBTRACT_INT:
  INT_CHECKED(__builtin_sub_overflow)
op_MULTIPLY_INT:
  INT_CHECKED(__builtin_mul_overflow)
#undef INT_CHECKED
op_DIVIDE_INT:
op_REMAINDER_INT: {
  INT_OPERANDS();
  int64_t out;
  uint8_t op = in.Op == Opcode::DIVIDE_INT ? 3 : 4;
  if (const char* msg = evaluateRawIntOperation(op, lhs.asInt(), rhs.asInt(), out)) FAIL(msg);
  storeInt(r[in.A], out);
  DISPATCH();
}
#define INT_COMPARE(relation)                            \
  {                                                      \
    INT_OPERANDS();                                      \
    storeBool(r[in.A], lhs.asInt() relation rhs.asInt()); \
    DISPATCH();                                          \
  }

op_EQUAL_INT:
  INT_COMPARE(==)
op_LESS_INT:
  INT_COMPARE(<)
op_LESS_EQUAL_INT:
  INT_COMPARE(<=)
#undef INT_COMPARE

op_NOT_BOOL:
  if (!r[in.B].isBool()) FAIL("r" + std::to_string(in.B) + " is not Bool");
  storeBool(r[in.A], !r[in.B].asBool());
  DISPATCH();

op_ADD_NUMBER:
op_SUBTRACT_NUMBER:
op_MULTIPLY_NUMBER:
op_DIVIDE_NUMBER:
op_EQUAL_NUMBER:
op_LESS_NUMBER:
op_LESS_EQUAL_NUMBER:
  if (!execNumber(cx_, in, r)) FAIL_CX();
  NEXT();

op_ADD_FLOAT:
op_SUBTRACT_FLOAT:
op_MULTIPLY_FLOAT:
op_DIVIDE_FLOAT:
op_EQUAL_FLOAT:
op_LESS_FLOAT:
op_LESS_EQUAL_FLOAT:
  if (!execFloat(cx_, in, r)) FAIL_CX();
  NEXT();

op_COMPARE_INT_FLOAT:
op_COMPARE_FLOAT_INT:
  if (!execMixedCompare(cx_, in, r)) FAIL_CX();
  NEXT();

op_CONVERT_INT:
op_CONVERT_FLOAT:
op_TRY_CONVERT_INT:
op_TRY_CONVERT_FLOAT:
op_INT_TO_FLOAT:
op_FLOAT_TO_INT:
op_STRING_TO_INT:
  if (!execConversion(cx_, in, r)) FAIL_CX();
  NEXT();

op_EQUAL_VALUE:
op_DYNAMIC_EQUAL:
  execEqualValue(in, r);
  NEXT();

op_IS_NIL:
op_DYNAMIC_IS_NIL:
  execIsNil(in, r);
  NEXT();

op_STRINGIFY:
op_DYNAMIC_STRINGIFY:
  if (fastPaths && !cx_.transient && stringifyIntInPlace(in, r)) NEXT();
  if (!execString(cx_, in, r)) FAIL_CX();
  NEXT();

op_CONCAT_STRING:
  if (fastPaths && !cx_.transient && preparedFlag(m_.concatAppends, f->function, pc - 1) &&
      appendConcatInPlace(in, r))
    NEXT();
  if (!execString(cx_, in, r)) FAIL_CX();
  NEXT();

op_STRING_CONTAINS:
op_STRING_TRIM:
op_STRING_UPPER:
op_STRING_LOWER:
op_STRING_REPLACE:
op_STRING_JOIN:
op_STRING_SLICE:
op_EQUAL_STRING:
  if (!execString(cx_, in, r)) FAIL_CX();
  NEXT();

op_MAKE_VECTOR:
  if (in.C != 1 && !m_.staticVectors.empty()) {
    // Prepared vectors of constants, sorted by instruction index.
    const auto& literals = m_.staticVectors[f->function];
    uint32_t at = static_cast<uint32_t>(pc - 1);
    auto it = std::lower_bound(literals.begin(), literals.end(), at,
                               [](const staticVectorLiteral& l, uint32_t i) { return l.instruction < i; });
    if (it != literals.end() && it->instruction == at && it->valid) {
      r[in.A] = it->vector;
      NEXT();
    }
  }
  if (!execCollection(cx_, in, r)) FAIL_CX();
  NEXT();

op_LENGTH:
op_EMPTY:
op_VECTOR_FIRST:
op_VECTOR_REST:
op_VECTOR_APPEND:
op_VECTOR_GET:
op_MAKE_DICT:
op_COLLECTION_GET:
op_DICT_ASSOC:
op_RANGE:
op_VECTOR_CONCAT:
op_VECTOR_REPLACE:
op_DYNAMIC_LENGTH:
op_DYNAMIC_EMPTY:
op_DYNAMIC_GET:
  if (!execCollection(cx_, in, r)) FAIL_CX();
  NEXT();

op_SLICE:
op_DYNAMIC_SLICE:
  cx_.ephemeral = preparedFlag(m_.ephemeralStrings, f->function, pc - 1);
  if (!execCollection(cx_, in, r)) FAIL_CX();
  NEXT();

op_STRING_SPLIT:
  cx_.ephemeral = preparedFlag(m_.ephemeralStrings, f->function, pc - 1);
  if (!execString(cx_, in, r)) FAIL_CX();
  NEXT();

op_DICT_MERGE:
  // Preparation marks the merges whose patch is the literal just made for
  // them (no jump lands between the two).
  cx_.freshPatch = preparedFlag(m_.freshPatchMerges, f->function, pc - 1);
  if (!execCollection(cx_, in, r)) FAIL_CX();
  NEXT();

op_RECORD_GET:
  if (!execNominal(cx_, in, r)) FAIL_CX();
  if (pc < codeSize && code[pc].Op == Opcode::UNBOX_DYNAMIC && fastPaths) [[unlikely]]
    executeFollowingDynamicUnbox(KernelFrame{*f->definition, r, pc}, in.A, r[in.A], budget());
  NEXT();

op_MAKE_RECORD:
op_RECORD_WITH:
op_RECORD_MERGE:
op_MAKE_VARIANT:
op_VARIANT_TAG:
op_VARIANT_PAYLOAD:
op_BOX_DYNAMIC:
op_BOX_VECTOR_DYNAMIC:
op_UNBOX_DYNAMIC:
op_UNBOX_VECTOR_DYNAMIC:
op_DICT_GET:
op_JSON_STRINGIFY:
  if (!execNominal(cx_, in, r)) FAIL_CX();
  NEXT();

op_JSON_PARSE:
  if (!execJsonParse(cx_, in, r)) FAIL_CX();
  NEXT();

op_MAKE_VIEW:
op_MAKE_TERMINAL_DRAW:
  if (!execScreen(cx_, in, r)) FAIL_CX();
  NEXT();

op_INTRINSIC: {
  std::string message;
  if (!execIntrinsic(m_, in, r, params_.executor->sourceTokenCache(), message, cx_.transient)) {
    // A failing assertion helper of the testing natives points at the
    // program's call of the wrapping function.
    const std::string& name = m_.Constants[in.Imm].String;
    if (name.starts_with("testing.") && frames_.size() >= 2) {
      const Frame& caller = frames_[frames_.size() - 2];
      err = errorAt(*caller.definition, caller.pc - 1, std::move(message));
      goto failed;
    }
    FAIL(std::move(message));
  }
  NEXT();
}

op_TAIL_CALL:
op_TAIL_CALL_DIRECT:
op_TAIL_CALL_DIRECT_3: {
  uint32_t target;
  int count;
  Value captures;
  Value* window = scratch_.data();
  if (in.Op == Opcode::TAIL_CALL) {
    Callee callee;
    if (!calleeIn(r[in.A], callee)) FAIL("r" + std::to_string(in.A) + " is not a function");
    const Function& def = m_.Functions[callee.index];
    if (in.Imm != def.Parameters)
      FAIL(def.Name + " expects " + std::to_string(def.Parameters) + " arguments, got " + std::to_string(in.Imm));
    if (def.Async) {
      // As the non-tail call: the result is the task, returned at once.
      result = functionTask(r[in.A], &r[in.B], in.Imm);
      goto returning;
    }
    target = callee.index;
    count = in.Imm;
    if (r[in.A].isObject()) captures = r[in.A];
    for (int i = 0; i < count; ++i) copyInto(window[i], r[static_cast<uint8_t>(in.B + i)]);
  } else if (in.Op == Opcode::TAIL_CALL_DIRECT) {
    target = static_cast<uint32_t>(in.Imm);
    count = in.B;
    for (int i = 0; i < count; ++i) copyInto(window[i], r[static_cast<uint8_t>(in.A + i)]);
  } else {
    target = static_cast<uint32_t>(in.Imm);
    count = 3;
    copyInto(window[0], r[in.A]);
    copyInto(window[1], r[in.B]);
    copyInto(window[2], r[in.C]);
  }
  const Function& def = m_.Functions[target];
  if (def.Async) {
    // Validation lets a direct tail call name an async function: as for
    // TAIL_CALL, the call's task is the result.
    result = functionTask(Value::function(target), window, count);
    goto returning;
  }
  if (target == f->function) {
    for (int i = 0; i < count; ++i) moveInto(r[i], std::move(window[i]));
    clearRegisters(r, count, f->definition->Registers);
  } else if (def.Registers > f->registers.capacity) {
    RegisterArray fresh = pool_->acquire(def.Registers);
    for (int i = 0; i < count; ++i) moveInto(fresh.data[i], std::move(window[i]));
    pool_->release(std::move(f->registers));
    f->registers = std::move(fresh);
  } else {
    for (int i = 0; i < count; ++i) moveInto(r[i], std::move(window[i]));
    clearRegisters(r, count, def.Registers);
  }
  f->function = target;
  f->definition = &def;
  moveInto(f->captures, std::move(captures));
  f->pending.reset();
  f->pc = 0;
  load();
  NEXT();
}

op_INT_ADD_REMAINDER_TAIL_SELF_3: {
  if (!r[in.A].isInt() || !r[in.B].isInt()) FAIL("integer add-remainder self-tail operands must be Int");
  int64_t sum;
  if (__builtin_add_overflow(r[in.A].asInt(), r[in.B].asInt(), &sum)) FAIL(kOverflow);
  uint32_t constant = IntAddRemainderTailSelf3Constant(in.Imm);
  int64_t rem = preparedIntRemainder(m_, constant, sum, m_.Constants[constant].Int);
  uint8_t second = IntAddRemainderTailSelf3Second(in.Imm);
  Value first = r[in.C];
  Value secondValue = r[second];
  if (in.C != 0) moveInto(r[0], std::move(first));
  if (second != 1) moveInto(r[1], std::move(secondValue));
  storeInt(r[2], rem);
  clearRegisters(r, 3, f->definition->Registers);
  f->pending.reset();
  pc = 0;
  NEXT();
}

op_INT_BINARY_CONST: {
  if (!r[in.B].isInt()) FAIL("integer constant operation left operand must be Int");
  int64_t x = r[in.B].asInt();
  int64_t k = m_.Constants[in.Imm].Int;
  if (in.C <= 4) {
    int64_t out;
    if (in.C == 0) {
      if (__builtin_add_overflow(x, k, &out)) FAIL(kOverflow);
    } else if (in.C == 1) {
      if (__builtin_sub_overflow(x, k, &out)) FAIL(kOverflow);
    } else if (const char* msg = evaluateRawIntOperation(in.C, x, k, out, &m_, in.Imm)) {
      FAIL(msg);
    }
    storeInt(r[in.A], out);
  } else {
    bool b = in.C == 5 ? x == k : in.C == 6 ? x < k : in.C == 7 ? x <= k : x != k;
    storeBool(r[in.A], b);
  }
  DISPATCH();
}

op_INT_COMPARE_JUMP_FALSE: {
  if (!r[in.A].isInt() || !r[in.B].isInt()) FAIL("integer comparison operands must be Int");
  int64_t x = r[in.A].asInt(), y = r[in.B].asInt();
  bool holds = in.C == 5 ? x == y : in.C == 6 ? x < y : x <= y;
  if (!holds) pc = in.Imm;
  DISPATCH();
}

op_INT_MULTIPLY_REMAINDER_CONST:
op_INT_ADD_REMAINDER_CONST: {
  bool multiply = in.Op == Opcode::INT_MULTIPLY_REMAINDER_CONST;
  if (!r[in.B].isInt() || !r[in.C].isInt())
    FAIL(multiply ? "integer multiply-remainder operands must be Int" : "integer add-remainder operands must be Int");
  int64_t combined;
  bool overflow = multiply ? __builtin_mul_overflow(r[in.B].asInt(), r[in.C].asInt(), &combined)
                           : __builtin_add_overflow(r[in.B].asInt(), r[in.C].asInt(), &combined);
  if (overflow) FAIL(kOverflow);
  storeInt(r[in.A], preparedIntRemainder(m_, in.Imm, combined, m_.Constants[in.Imm].Int));
  DISPATCH();
}

op_INT_REMAINDER_PREDICATE_CONST: {
  if (!r[in.B].isInt()) FAIL("integer remainder predicate operand must be Int");
  int64_t k = m_.Constants[in.Imm].Int;
  if (k == 0) FAIL(kDivideByZero);
  int64_t rem = preparedIntRemainder(m_, in.Imm, r[in.B].asInt(), k);
  storeBool(r[in.A], in.C == 0 ? rem == 0 : rem != 0);
  DISPATCH();
}

op_MAKE_CLOSURE: {
  uint32_t target = static_cast<uint32_t>(in.Imm);
  const Function& def = m_.Functions[target];
  Value closure;
  if (in.C == 0) {
    closure = Value::function(target);
  } else {
    // A view run's closures come from the arena (a record still held from
    // an earlier render is never reused).
    Ref<value::CapturedFunction> rec = newClosureRecord(cx_.transient, in.C);
    rec->index = target;
    if (in.C <= 2) {
      for (int k = 0; k < in.C; ++k) rec->inlineCaptures[k] = r[static_cast<uint8_t>(in.B + k)];
    } else {
      for (int k = 0; k < in.C; ++k) rec->captures[k] = r[static_cast<uint8_t>(in.B + k)];
    }
    closure = Value::object(std::move(rec), target);
  }
  // A closure called at once with no arguments enters its frame directly.
  // At the next event (a poll point or the limit) or the depth limit it
  // declines: the plain CALL then polls or fails with the same count.
  if (pc < codeSize && fastPaths && count_ < nextEvent && !atDepthLimit()) {
    const Instruction& next = code[pc];
    if (next.Op == Opcode::CALL && next.A == in.A && next.B == in.A && next.Imm == 0 && def.Parameters == 0 &&
        !def.Async) {
      ++count_;
      ++pc;
      save();
      Frame& nf = pushFrame(target, in.A);
      if (in.C > 0) nf.captures = std::move(closure);
      load();
      recomputeEvent();
      NEXT();
    }
  }
  r[in.A] = std::move(closure);
  NEXT();
}

op_LOAD_CAPTURE: {
  const Value& holder = f->captures;
  size_t n = 0;
  const value::CapturedFunction* compact = nullptr;
  const std::vector<Value>* list = nullptr;
  if (holder.is(ObjectKind::CapturedFunction)) {
    compact = holder.as<value::CapturedFunction>();
  } else if (holder.is(ObjectKind::Function)) {
    const auto* fv = holder.as<value::FunctionValue>();
    if (fv->compact) compact = fv->compact.get();
    else list = &fv->captures;
  }
  n = compact ? compact->captureCount() : list ? list->size() : 0;
  if (in.Imm < 0 || static_cast<size_t>(in.Imm) >= n)
    FAIL("capture index " + std::to_string(in.Imm) + " is out of range");
  r[in.A] = compact ? compact->capture(in.Imm) : (*list)[in.Imm];
  NEXT();
}

op_LOAD_GLOBAL: {
  uint32_t index = static_cast<uint32_t>(in.Imm);
  if (published_) {
    auto it = published_->values.find(index);
    if (it != published_->values.end()) {
      r[in.A] = it->second;
      NEXT();
    }
  }
  uint8_t state = globalState_.empty() ? 0 : globalState_[index];
  if (state == 1) FAIL("cyclic constant initialization");
  if (state >= 2) {
    r[in.A] = globalValues_[index];
    NEXT();
  }
  if (atDepthLimit()) FAIL("call-depth limit exceeded");
  if (globalState_.empty()) {
    globalState_.assign(m_.Functions.size(), 0);
    globalValues_.resize(m_.Functions.size());
  }
  globalState_[index] = 1;
  save();
  Frame& nf = pushFrame(index, in.A);
  nf.initializes = static_cast<int32_t>(index);
  load();
  NEXT();
}

op_MAKE_TASK: {
  Callee callee;
  if (!calleeIn(r[in.B], callee)) FAIL("r" + std::to_string(in.B) + " is not a function");
  const Function& def = m_.Functions[callee.index];
  if (in.Imm != def.Parameters)
    FAIL(def.Name + " expects " + std::to_string(def.Parameters) + " arguments, got " + std::to_string(in.Imm));
  Value task = functionTask(r[in.B], &r[in.C], in.Imm);
  r[in.A] = std::move(task);
  NEXT();
}

op_MAKE_HOST_TASK: {
  std::vector<Value> args;
  args.reserve(in.C);
  for (int k = 0; k < in.C; ++k) args.push_back(materialize(r[static_cast<uint8_t>(in.B + k)]));
  r[in.A] = Value::object(value::make<value::Task>(m_.Constants[in.Imm].String, std::move(args)));
  NEXT();
}

op_AWAIT: {
  if (!r[in.B].is(ObjectKind::Task)) FAIL("await expects a Task value");
  Value held = r[in.B];
  const auto* task = held.as<value::Task>();
  if (!task->hasFunction) {
    r[in.A] = awaitHost(*task);
    NEXT();
  }
  if (atDepthLimit()) FAIL("call-depth limit exceeded");
  Callee callee;
  if (!calleeIn(task->function, callee) || task->args.size() != m_.Functions[callee.index].Parameters)
    FAIL("await expects a Task value");
  save();
  Frame& nf = pushFrame(callee.index, in.A);
  if (task->function.isObject()) nf.captures = task->function;
  for (size_t i = 0; i < task->args.size() && i < nf.registers.capacity; ++i) nf.registers.data[i] = task->args[i];
  load();
  NEXT();
}

op_RESULT_UNWRAP: {
  const value::Variant* v = value::asVariant(r[in.B]);
  if (!v || v->typeName != "Result" || !v->hasPayload) FAIL("? expects a Result value");
  if (v->caseName == "Ok") {
    Value payload = v->payload;
    r[in.A] = std::move(payload);
    NEXT();
  }
  if (v->caseName != "Error") FAIL("invalid Result case " + v->caseName);
  // The function ends with the whole Error value.
  result = r[in.B];
  save();
  uint8_t dest = popWithResult(result);
  if (frames_.empty()) goto finished;
  load();
  r[dest] = std::move(result);
  if (f->pending && f->pending->destination == dest) {
    pendingAdvance_ = true;
    recomputeEvent();
  }
  NEXT();
}

op_MAP:
op_FILTER:
op_REDUCE: {
  save();
  // A limit on a poll point meets the poll first, so the kernels, which
  // report the limit themselves, must end before it.
  uint64_t budgetEnd = maxInstructions_;
  if (cancel_ && nextPoll <= maxInstructions_) budgetEnd = nextPoll < maxInstructions_ ? nextPoll : nextPoll - 1;
  if (!startCollection(in, pc - 1, r, budgetEnd, err)) goto failed;
  load();
  NEXT();
}

op_PROTOCOL_CALL: {
  const std::string& descriptor = m_.Constants[in.Imm].String;
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t nul = descriptor.find('\0', start);
    parts.push_back(std::string_view(descriptor).substr(start, nul == std::string::npos ? nul : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  std::string typeName = value::portableTypeName(materialize(r[in.B]));
  int64_t target = -1;
  for (size_t k = 1; k + 1 < parts.size(); k += 2) {
    if (parts[k] != typeName) continue;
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
  if (def.Parameters != in.C)
    FAIL(def.Name + " expects " + std::to_string(def.Parameters) + " arguments, got " + std::to_string(in.C));
  if (atDepthLimit()) FAIL("call-depth limit exceeded");
  save();
  Value* args = r + in.B;
  Frame& nf = pushFrame(static_cast<uint32_t>(target), in.A);
  for (int i = 0; i < in.C; ++i) nf.registers.data[i] = args[i];
  load();
  NEXT();
}

failed:
  return std::unexpected(std::move(err));

finished:
  if (params_.stateDictionary) {
    // A model stays a compact dictionary, ready for the next update.
    if (result.is(ObjectKind::Map)) result = compactModel(result, dicts_);
    if (params_.useCountCell)
      ex_.stateDictCountCell().store(dicts_.handedOut() + cx_.dictionariesMade, std::memory_order_release);
    if (result.is(ObjectKind::Dict)) return result;
  }
  return materialize(result);

#undef NEXT
#undef DISPATCH
#undef FAIL
#undef FAIL_CX
#undef INT_OPERANDS
}

ExecResult executeRun(RunParameters params) {
  Run run(params);
  return run.execute();
}

}  // namespace tavrine::bytecode::vm