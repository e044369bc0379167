// The direct-call loop: a small loop for functions made only of Int
// arithmetic, comparisons, jumps, direct calls and returns (recursive
// numeric code). Being small and calling nothing out of line on its hot
// paths, it keeps the frame, the registers, the instruction pointer and the
// count in machine registers, and a call or a return touches only the frame
// slots. Whatever it does not handle itself (an event, a failure, a callee
// outside its set, the depth limit, the return of the frame it started in)
// it leaves unrun for the full loop, which then runs that instruction as
// always: values, errors and counts are the full loop's by construction.
#include "bytecode/vm/int_subset.h"
#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

// Boxed registers; whatever fails or needs the full loop declines; the
// budget counted per step, a comparison and its JUMP_FALSE, an operation
// and the RETURN or CALL_DIRECT after it run as one dispatch.
struct Run::DirectLoopSite : int_subset::SiteBase {
  using Reg = Value;
  static constexpr bool kCounts = true;
  static constexpr bool kFuses = true;
  static constexpr bool kThreaded = true;
  Run* run;
  // Copies of the members every call and return reads, which GCC would
  // load again after each store through a frame.
  const Value* constants;  // the module's constant registers, or nullptr
  const Constant* constantTable;
  const uint16_t* traits;
  int64_t maxDepth;
  size_t base;  // the depth of the frame the loop started in
  Frame* f;     // the top frame

  static constexpr bool accepts(Opcode op) { return directLoopInstruction(op); }
  const Module& module() const { return run->m_; }
  int64_t intConstant(int32_t k) const { return constantTable[k].Int; }
  void loadConstant(Value& d, int32_t k) const {
    if (constants) [[likely]] copyInto(d, constants[k]);
    else d = constantValue(constantTable[k]);
  }
  static bool loadCapture(Value&, int32_t) { return false; }
  static void copy(Value& d, const Value& s) { copyInto(d, s); }

  [[gnu::always_inline]] bool call(const Instruction* in, const Instruction*& code, const Instruction*& ip,
                                   Value*& r) {
    const uint32_t target = static_cast<uint32_t>(in->Imm);
    FrameStack& frames = run->frames_;
    if (static_cast<int64_t>(frames.size()) >= maxDepth || !(traits[target] & kDirectLoop)) return false;
    f->pc = ip - code;
    const Value* args = r + in->B;  // register arrays stay put when the frame slots move
    // Recursion finds the slot as the last call at this depth left it.
    Frame* nf = frames.pushAgainAbove(*f, target);
    if (nf) [[likely]] nf->result = in->A;
    else nf = &run->pushFrame(target, in->A);
    Value* regs = nf->registers.data;
    // Fresh registers, all nil. One argument, the usual count of recursion,
    // without the loop.
    if (in->C == 1) [[likely]] {
      std::construct_at(&regs[0], args[0]);
    } else {
      for (int i = 0; i < in->C; ++i) std::construct_at(&regs[i], args[i]);
    }
    f = nf;
    code = nf->code;
    r = regs;
    ip = code;
    return true;
  }

  [[gnu::always_inline]] int_subset::Flow ret(const Instruction* in, const Instruction*& code,
                                              const Instruction*& ip, Value*& r) {
    // Frames above the first were pushed here by CALL_DIRECT: no captures,
    // no global to complete, a caller that waits for nothing but the value.
    if (run->frames_.size() == base) return int_subset::Flow::Decline;
    Frame* caller = f - 1;
    Value* const callerRegisters = caller->registers.data;
    // The caller's register is never the returned one: no test of the two
    // for the same register, as moveInto makes.
    Value& destination = callerRegisters[f->result];
    if (!holdsObject(destination)) [[likely]] std::construct_at(&destination, std::move(r[in->A]));
    else moveInto(destination, std::move(r[in->A]));
    // What the frame leaves for the next frame in its slot (see
    // direct_loop_analysis.cpp): scalars a recursive call overwrites unread,
    // nil in place of scalars, or released references.
    const uint16_t returnTraits = traits[f->function];
    if (returnTraits & kWritesBeforeReads) [[likely]] {
      f->staleScalars = true;
    } else if (returnTraits & kCleanReturns) {
      for (uint16_t i = 0, n = f->used; i < n; ++i) std::construct_at(&r[i]);
    } else {
      RegisterPool::clear(r, f->used);
    }
    run->frames_.popDirect(*f);
    f = caller;
    code = caller->code;
    r = callerRegisters;
    ip = code + caller->pc;
    return int_subset::Flow::Next;
  }
};

void Run::runDirectCallLoop(uint64_t end) {
  Frame* f = &frames_.back();
  const Value* constants =
      !m_.plans.constantRegisters.empty() && m_.plans.constantRegisters.size() == m_.Constants.size()
          ? m_.plans.constantRegisters.data()
          : nullptr;
  const DirectLoopSite site{{}, this, constants, m_.Constants.data(), traits_, maxDepth_, frames_.size(), f};
  const int_subset::Stop stop = int_subset::run(site, f->code, f->code + f->pc, f->registers.data, end - count_);
  // The frame the run ended in is the top one.
  frames_.back().pc = stop.at - stop.code;
  count_ = end - stop.left;
}

}  // namespace tavrine::bytecode::vm
