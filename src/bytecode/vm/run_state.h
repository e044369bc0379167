// One run of the interpreter loop: its frames, counters and per-run tables.
// The loop itself is `execute` (interpreter_loop.cpp); globals, collection
// operations and tasks have their own files.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bytecode/vm/frame_stack.h"
#include "bytecode/vm/instructions.h"
#include "bytecode/vm/int_leaf_bodies.h"
#include "bytecode/vm/run.h"

namespace tavrine::bytecode::vm {

// The escape sentinel's opcode: one past the last, so never in a module.
inline constexpr uint8_t kEscapeSentinel = kOpcodeCount;

// Instructions after which execution never goes on with the next one.
constexpr bool endsFlow(Opcode op) {
  switch (op) {
    case Opcode::RETURN:
    case Opcode::INT_RETURN:
    case Opcode::JUMP:
    case Opcode::TAIL_CALL:
    case Opcode::TAIL_CALL_DIRECT:
    case Opcode::TAIL_CALL_DIRECT_3:
    case Opcode::INT_ADD_REMAINDER_TAIL_SELF_3: return true;
    default: return false;
  }
}

// What the loop needs to know of a function before it enters it.
enum FunctionTrait : uint16_t {
  kLeafCandidate = 1,  // a call may be answered by the inline leaf call
  kRunsOn = 2,         // execution may run past the last instruction
  kDirectLoop = 4,     // its frames may run in the direct-call loop
  kCleanReturns = 8,   // a direct-loop function whose frames return holding no object
  kWritesBeforeReads = 16,  // ... and which writes every register before reading it
  kClosureMaker = 64,    // its body makes a closure over its parameters and returns it
  kIntLeafBody = 128,    // a short straight-line Int body, run without a frame (int_leaf_bodies.h)
  kScalarSelfTails = 256,  // its self tail calls need not clear the registers above the arguments
  // A body that returns a comparison of its two parameters (an Int or
  // Number comparison, one with the other), not async: a call given two
  // Ints answers it from these bits alone. The
  // relation is `<`, `<=` or (neither bit) `=`; swapped, the second
  // parameter is the left operand.
  kPairCompare = 512,
  kCompareLess = 1024,
  kCompareLessEqual = 2048,
  kCompareSwapped = 4096,
  // As kScalarSelfTails, with the constant Strings of the run's constant
  // registers (immortal: nothing counts them) counted as scalars.
  kConstantSelfTails = 8192,
  kPreparedCode = 16384,  // the loop runs its prepared code (prepared_code.h) with fast paths on
  kStandardModule = 32768,  // a standard module's function (its source path starts with "std/")
};
// The traits a run without fast paths clears: the frameless answers, the
// direct-call loop and the prepared code.
inline constexpr uint16_t kFastPathTraits =
    kLeafCandidate | kDirectLoop | kClosureMaker | kIntLeafBody | kPairCompare | kPreparedCode;

// The instructions the direct-call loop (direct_call_loop.cpp) runs.
inline constexpr std::array<Opcode, 14> kDirectLoopOpcodes = {
    Opcode::LOAD_CONST,     Opcode::MOVE,      Opcode::ADD_INT,          Opcode::SUBTRACT_INT,
    Opcode::MULTIPLY_INT,   Opcode::EQUAL_INT, Opcode::LESS_INT,         Opcode::LESS_EQUAL_INT,
    Opcode::INT_BINARY_CONST, Opcode::INT_COMPARE_JUMP_FALSE, Opcode::JUMP, Opcode::JUMP_FALSE,
    Opcode::CALL_DIRECT,    Opcode::RETURN,
};
constexpr bool directLoopInstruction(Opcode op) {
  for (Opcode o : kDirectLoopOpcodes)
    if (o == op) return true;
  return false;
}

// A function runs in the direct-call loop when it uses only that loop's
// instructions, cannot run past its end and has no plan to consult at its
// entry (the loop never looks for one).
inline bool directLoopFunction(const Module& m, size_t index) {
  const Function& fn = m.Functions[index];
  if (fn.Async || fn.Code.empty() || !endsFlow(fn.Code.back().Op)) return false;
  if (index < m.plans.intRangeFolds.size() && m.plans.intRangeFolds[index].enabled) return false;
  if (index < m.plans.fourFieldUpdates.size() && m.plans.fourFieldUpdates[index]) return false;
  for (const Instruction& in : fn.Code)
    if (!directLoopInstruction(in.Op)) return false;
  return true;
}

// kCleanReturns and kWritesBeforeReads for a direct-loop function.
uint8_t directLoopReturnTraits(const Module& m, size_t index);
// kScalarSelfTails: the function writes every register above its
// parameters before reading it, and each of its self tail calls leaves no
// object there (self_tail_analysis.cpp); with `constantStrings`, none but
// immortal constant Strings (kConstantSelfTails).
bool selfTailsLeaveScalars(const Module& m, size_t index, bool constantStrings = false);

// The Int and Number comparisons, which an Int pair answers at once.
inline bool intOrNumberComparison(Opcode op) { return isIntOrNumberCompare(op); }

// The bodies the inline leaf call may answer (leaf_calls.cpp): a constant
// or a comparison returned, or one RETURN or INT_RETURN. Any other short body (a closure
// made and returned) would only be offered the call to decline it.
inline bool leafShape(const std::vector<Instruction>& code) {
  if (code.size() == 1) return code[0].Op == Opcode::RETURN || code[0].Op == Opcode::INT_RETURN;
  if (code.size() != 2 || code[1].Op != Opcode::RETURN || code[1].A != code[0].A) return false;
  const Opcode op = code[0].Op;
  return op == Opcode::LOAD_CONST || operandClass(op) == OperandClass::FloatCompare || isIntOrNumberCompare(op);
}

// The Int and Number comparisons of two parameters a leaf body may return
// (the ordering callbacks of sorts).
inline bool intCompareLeaf(const Function& fn) {
  const std::vector<Instruction>& code = fn.Code;
  if (!leafShape(code) || code.size() != 2) return false;
  const Instruction& in = code[0];
  return in.B < fn.Parameters && in.C < fn.Parameters && intOrNumberComparison(in.Op);
}

// The kPairCompare bits of an intCompareLeaf function, or none.
inline uint16_t pairCompareTraits(const Function& fn) {
  const Instruction& in = fn.Code[0];
  if (fn.Async || fn.Parameters != 2 || in.B == in.C) return 0;
  uint16_t traits = kPairCompare;
  if (in.B == 1) traits |= kCompareSwapped;
  switch (in.Op) {
    case Opcode::LESS_INT:
    case Opcode::LESS_NUMBER: return traits | kCompareLess;
    case Opcode::LESS_EQUAL_INT:
    case Opcode::LESS_EQUAL_NUMBER: return traits | kCompareLessEqual;
    default: return traits;
  }
}

// A body that only makes a closure over some of its parameters and returns
// it (`def adder [k] (fn [x] (+ x k))`), with no plan at its entry.
inline bool closureMakerBody(const Module& m, size_t index) {
  const Function& fn = m.Functions[index];
  const std::vector<Instruction>& code = fn.Code;
  if (fn.Async || code.size() != 2) return false;
  if (index < m.plans.intRangeFolds.size() && m.plans.intRangeFolds[index].enabled) return false;
  if (index < m.plans.fourFieldUpdates.size() && m.plans.fourFieldUpdates[index]) return false;
  const Instruction& make = code[0];
  return make.Op == Opcode::MAKE_CLOSURE && code[1].Op == Opcode::RETURN && code[1].A == make.A &&
         make.B + make.C <= fn.Parameters && make.Imm >= 0 && static_cast<size_t>(make.Imm) < m.Functions.size();
}

inline uint16_t functionTraits(const Module& m, size_t index) {
  const std::vector<Instruction>& code = m.Functions[index].Code;
  uint16_t traits = 0;
  if (leafShape(code) || (index < m.plans.stringSwitches.size() && m.plans.stringSwitches[index])) traits |= kLeafCandidate;
  // A string switch answers its calls by its plan, not by its body.
  if (!(index < m.plans.stringSwitches.size() && m.plans.stringSwitches[index]) && intCompareLeaf(m.Functions[index]))
    traits |= pairCompareTraits(m.Functions[index]);
  if (closureMakerBody(m, index)) traits |= kClosureMaker;
  if (!(traits & kLeafCandidate) && intLeafBody(m, index)) traits |= kIntLeafBody;
  if (code.empty() || !endsFlow(code.back().Op)) traits |= kRunsOn;
  if (directLoopFunction(m, index)) traits |= kDirectLoop | directLoopReturnTraits(m, index);
  if (selfTailsLeaveScalars(m, index)) traits |= kScalarSelfTails;
  else if (selfTailsLeaveScalars(m, index, true)) traits |= kConstantSelfTails;
  if (index < m.plans.preparedCode.size() && !m.plans.preparedCode[index].empty()) traits |= kPreparedCode;
  if (m.Functions[index].SourcePath.starts_with("std/")) traits |= kStandardModule;
  return traits;
}

class Run {
 public:
  explicit Run(RunParameters& p);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  ExecResult execute();

 private:
  // Frames.
  [[gnu::always_inline]] Frame& pushFrame(uint32_t function, uint8_t result) {
    const Function& def = m_.Functions[function];
    Frame& f = frames_.push();
    f.function = function;
    f.definition = &def;
    f.code = codeOf(function, def);
    // A slot keeps its registers when its frame ends, cleared up to what
    // the frame used, and the largest array it has held: calls that
    // alternate between functions of different sizes at one depth trade
    // no arrays with the pool, and a return clears no more than was used.
    // The registers are nil, or hold only the scalars a direct-loop frame
    // left (staleScalars).
    if (f.staleScalars) [[unlikely]] {
      RegisterPool::clear(f.registers.data, f.used);
      f.staleScalars = false;
    }
    if (f.registers.capacity < def.Registers || !f.registers.data) [[unlikely]] {
      if (f.registers.data) pool_->giveCleared(f.registers.leak(), f.registers.capacity);
      f.registers.data = pool_->take(def.Registers);
      f.registers.capacity = def.Registers;
    }
    f.used = def.Registers;
    f.result = result;
    return f;
  }
  // pushFrame() for a call from the top frame `top`: the slot above, when
  // it last held a frame of this function (the usual case: one call site
  // called again), has its function's code and registers enough for it
  // (what that frame used, nil); only stale scalars a direct-loop frame
  // left need clearing.
  [[gnu::always_inline]] Frame& pushCallee(Frame& top, uint32_t function, uint8_t result) {
    Frame* again = frames_.pushAgainAbove(top, function);
    if (!again) [[unlikely]]
      return pushFrame(function, result);
    if (again->staleScalars) [[unlikely]] {
      RegisterPool::clear(again->registers.data, again->used);
      again->staleScalars = false;
    }
    again->result = result;
    return *again;
  }
  // pushCallee() for a direct call, which tests the depth here: nullptr
  // when the frame would pass the depth limit. A slot taken again lies
  // below the limit (FrameStack::limit), so only a new one is tested.
  [[gnu::always_inline]] Frame* pushDirectCallee(Frame& top, uint32_t function, uint8_t result) {
    Frame* again = frames_.pushAgainAbove(top, function);
    if (!again) [[unlikely]] {
      if (atDepthLimit()) return nullptr;
      return &pushFrame(function, result);
    }
    if (again->staleScalars) [[unlikely]] {
      RegisterPool::clear(again->registers.data, again->used);
      again->staleScalars = false;
    }
    again->result = result;
    return again;
  }
  [[gnu::always_inline]] void popFrame() {
    Frame& f = frames_.back();
    RegisterPool::clear(f.registers.data, f.used);
    frames_.pop();
  }
  // The code the loop runs for a function: its own when it cannot run past
  // its last instruction, else a copy that ends in the escape sentinel, so
  // that no step needs to test the instruction index; or its prepared code,
  // which ends in the sentinel too. Found at a function's first entry and
  // kept, so that every later call costs one load.
  [[gnu::always_inline]] const Instruction* codeOf(uint32_t function, const Function& def) {
    if (const Instruction* code = entryCode_[function]) [[likely]]
      return code;
    return firstEntry(function, def);
  }
  // Out of line: inlined, it cost the callers registers.
  [[gnu::noinline]] const Instruction* firstEntry(uint32_t function, const Function& def);
  const Instruction* paddedCode(uint32_t function, const Function& def);
  // A direct tail call, at instruction `at`, to another function whose
  // `count` arguments are in registers 0 and up already: the top frame
  // becomes the callee's in place, or false with nothing changed
  // (tail_call_handoff.h).
  bool handOffFrame(uint32_t target, int count, int64_t at);
  // The prepared hand-off of frame `f` to function `target`, clearing
  // registers [from, to) (prepared/self_tails): the callee's code, or null
  // with nothing changed where the callee needs more registers than the
  // frame's array holds (the general tail call's then).
  const Instruction* handOffPrepared(Frame& f, uint32_t target, int from, int to);
  // Before the top frame `f` takes function `target` by a tail call at
  // instruction `at`: where a failure the arguments caused is placed.
  void noteTailEntry(Frame& f, uint32_t target, int64_t at);
  // Runs the top frame, of a direct-loop function, and the direct-loop
  // frames it calls, until a frame at this depth would return, an
  // instruction needs the full loop (an event at `end`, a failure, a call
  // or a callee it does not run) or the depth limit is met; leaves that
  // instruction unrun and the count in count_.
  void runDirectCallLoop(uint64_t end);
  struct DirectLoopSite;  // its hooks into the frames (direct_call_loop.cpp)
  bool directLoop(uint32_t function) const { return (traits_[function] & kDirectLoop) != 0; }
  // Whether a call of `function` may be answered without a frame.
  bool leafCandidate(uint32_t function) const { return (traits_[function] & kLeafCandidate) != 0; }
  // The answer of a call of `callee` (a function without captures
  // comparing its two parameters) with two Ints at `args`, from the
  // callee's traits alone; false when the call is no such call or it
  // would meet the depth limit. The one comparator of the loop: the plain
  // CALL and the CALL with its JUMP_FALSE answer through it.
  [[gnu::always_inline]] bool pairCompare(const Value& callee, const Value* args, bool& holds) const {
    if (!callee.isFunctionMarker()) return false;
    const uint32_t index = callee.functionIndex();
    if (index >= functionCount_ || !(traits_[index] & kPairCompare) || atDepthLimit()) return false;
    const Value& x = args[0];
    const Value& y = args[1];
    if (!x.isInt() || !y.isInt()) [[unlikely]] return false;
    const uint16_t traits = traits_[index];
    // The parameters' order, picked without a branch.
    const bool swapped = (traits & kCompareSwapped) != 0;
    const int64_t a = swapped ? y.asInt() : x.asInt(), b = swapped ? x.asInt() : y.asInt();
    holds = traits & kCompareLess ? a < b : traits & kCompareLessEqual ? a <= b : a == b;
    return true;
  }
  bool closureMaker(uint32_t function) const { return (traits_[function] & kClosureMaker) != 0; }
  bool intLeaf(uint32_t function) const { return (traits_[function] & kIntLeafBody) != 0; }
  // Immortal Strings left above the arguments need no release either.
  bool scalarSelfTails(uint32_t function) const {
    return (traits_[function] & (kScalarSelfTails | kConstantSelfTails)) != 0;
  }

  // A function value from outside may name a function this module lacks.
  bool calleeIn(const Value& v, Callee& out) const {
    return calleeOf(v, out) && out.index < m_.Functions.size();
  }
  bool atDepthLimit() const { return static_cast<int64_t>(frames_.size()) >= maxDepth_; }

  ExecError errorAt(const Function& fn, int64_t index, std::string message) {
    return ExecError{{}, runtimeError(fn, index, std::move(message))};
  }
  // A failure inside a standard module's function comes from what its
  // caller gave it: it is placed at the innermost call from the program's
  // own code, never at a line of the standard module.
  [[gnu::cold, gnu::noinline]] void placeAtCaller(RuntimeError& e) const;
  // The failures of the loop's own instructions, built out of line; each
  // records the error in err_ at instruction `index` of the top frame.
  [[gnu::cold, gnu::noinline]] void raise(int64_t index, std::string message);
  [[gnu::cold, gnu::noinline]] void raiseText(int64_t index, const char* message);
  [[gnu::cold, gnu::noinline]] void raiseRegister(int64_t index, uint8_t reg, const char* what);
  [[gnu::cold, gnu::noinline]] void raiseOperands(int64_t index, Opcode op);
  [[gnu::cold, gnu::noinline]] void raiseFloatOperands(int64_t index, Opcode op);
  // ... of instruction `in`, which may be a declined Float run's first.
  [[gnu::cold, gnu::noinline]] void raiseFloatOperandsOf(int64_t index, const Instruction& in);
  [[gnu::cold, gnu::noinline]] void raiseArguments(int64_t index, const Function& callee, int64_t given);

  // Globals.
  void completeGlobal(int32_t index, const Value& v);
  void publishGlobals();
  static bool shareable(const Value& v);

  // Collection operations.
  // `budgetEnd` is the next cancellation poll, or the instruction limit.
  bool startCollection(const Instruction& in, int64_t at, Value* r, uint64_t budgetEnd, ExecError& err);
  bool advanceCollection(Frame& owner, Value v, ExecError& err, bool& finished);
  void bindCallback(Frame& f, CollectionOperation& op);

  // A task made by calling an async function or by MAKE_TASK.
  Value functionTask(const Value& function, const Value* args, int count);
  Value awaitHost(const value::Task& task);

  RunParameters& params_;
  Executor& ex_;
  const Module& m_;
  OpContext cx_;
  bool fastPaths_;  // the executor's Limits::FastPaths, read once
  uint64_t maxInstructions_;
  int64_t maxDepth_;
  const Cancellation* cancel_;
  uint64_t count_ = 0;
  RunReport report_;  // handed to the executor when the run ends
  RegisterPool* pool_ = nullptr;  // the view arena's, or ownedPool_
  std::unique_ptr<RegisterPool> ownedPool_;
  FrameStack frames_;
  std::shared_ptr<const ConstantGlobalValues> published_;
  std::vector<uint8_t> globalState_;
  std::vector<Value> globalValues_;
  std::vector<Value> scratch_;
  std::vector<Value> unpreparedConstants_;  // LOAD_CONST's scalars when the module has no constant registers
  bool pendingAdvance_ = false;
  ExecError err_;
  const uint16_t* traits_ = nullptr;  // by function: the module's prepared traits, or ownTraits_
  size_t functionCount_ = 0;          // m_.Functions.size(), which the calls test a callee's index against
  std::vector<uint16_t> ownTraits_;
  // By function: the masks of the arguments each of its direct calls
  // passes for the last time (instruction by instruction, as the code of
  // the function), or nullptr when it has none or fast paths are off.
  std::vector<const uint64_t*> deadArguments_;
  std::vector<const Instruction*> entryCode_;  // by function: what codeOf found, or nullptr before its first call
  std::vector<std::pair<uint32_t, std::unique_ptr<Instruction[]>>> padded_;
  value::DictValueArena dicts_;
  value::TransientVectorArena integers_;
};

}  // namespace tavrine::bytecode::vm
