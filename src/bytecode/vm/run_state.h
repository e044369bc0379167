// One run of the interpreter loop: its frames, counters and per-run tables.
// The loop itself is `execute` (interpreter_loop.cpp); globals, collection
// operations and tasks have their own files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bytecode/vm/frame_stack.h"
#include "bytecode/vm/instructions.h"
#include "bytecode/vm/run.h"

namespace tavrine::bytecode::vm {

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
    f.registers = pool_->acquire(def.Registers);
    f.result = result;
    return f;
  }
  [[gnu::always_inline]] void popFrame() {
    Frame& f = frames_.back();
    f.pending.reset();
    pool_->release(std::move(f.registers));
    frames_.pop();
  }
  // A function value from outside may name a function this module lacks.
  bool calleeIn(const Value& v, Callee& out) const {
    return calleeOf(v, out) && out.index < m_.Functions.size();
  }
  bool atDepthLimit() const { return static_cast<int64_t>(frames_.size()) >= maxDepth_; }

  ExecError errorAt(const Function& fn, int64_t index, std::string message) {
    return ExecError{{}, runtimeError(fn, index, std::move(message))};
  }

  // Globals.
  void completeGlobal(int32_t index, const Value& v);
  void publishGlobals();
  static bool shareable(const Value& v);

  // Collection operations.
  // `budgetEnd` is the next cancellation poll, or the instruction limit.
  bool startCollection(const Instruction& in, int64_t at, Value* r, uint64_t budgetEnd, ExecError& err);
  bool advanceCollection(Frame& owner, Value v, ExecError& err, bool& finished);
  void bindCallback(Frame& f, const CollectionOperation& op);

  // A task made by calling an async function or by MAKE_TASK.
  Value functionTask(const Value& function, const Value* args, int count);
  Value awaitHost(const value::Task& task);

  RunParameters& params_;
  Executor& ex_;
  const Module& m_;
  OpContext cx_;
  uint64_t maxInstructions_;
  int64_t maxDepth_;
  const Cancellation* cancel_;
  uint64_t count_ = 0;
  RegisterPool* pool_ = nullptr;  // the view arena's, or ownedPool_
  std::unique_ptr<RegisterPool> ownedPool_;
  FrameStack frames_;
  std::shared_ptr<const ConstantGlobalValues> published_;
  std::vector<uint8_t> globalState_;
  std::vector<Value> globalValues_;
  std::vector<Value> scratch_;
  bool pendingAdvance_ = false;
  value::DictValueArena dicts_;
  value::TransientVectorArena integers_;
};

}  // namespace tavrine::bytecode::vm
