// A loop written as functions that hand the frame to one another (a test
// in one, the step in the other) ends each pass in a direct tail call to
// another function with its arguments in registers 0 and up, where the
// compiler leaves them. That call needs no copy through a window: the
// registers above the arguments are cleared up to the larger of the two
// functions' counts and the frame takes the callee's code, as the general
// tail call leaves it. An async callee, or one needing more registers than
// the frame's array holds, takes the general path.
//
// So while a function runs in a frame, the registers from its own count up
// to the frame's `used` hold no object: a hand-off to a narrower function
// clears what the wider one left above the narrower count, and one to a
// wider function finds nothing to release there. The prepared hand-off
// (prepared/self_tails) counts on it to clear no register above the
// caller's own where the callee writes each register before reading it.
#pragma once

#include <algorithm>

#include "bytecode/vm/register_copies.h"
#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

// A frame that a program's function hands to a standard module's function
// remembers that call (its function and instruction `at`), where a failure
// the arguments caused is placed; handed on to a program's function again,
// it forgets it. Every tail call to another function notes it, by the
// functions' traits, so the hot path compares no paths.
[[gnu::always_inline]] inline void Run::noteTailEntry(Frame& f, uint32_t target, int64_t at) {
  if (!(traits_[target] & kStandardModule)) [[likely]] {
    f.enteredBy = nullptr;
  } else if (!f.enteredBy && !(traits_[f.function] & kStandardModule)) {
    f.enteredBy = f.definition;
    f.enteredAt = at;
  }
}

[[gnu::always_inline]] inline bool Run::handOffFrame(uint32_t target, int count, int64_t at) {
  Frame& f = frames_.back();
  if (target == f.function || target >= functionCount_) return false;
  const Function& def = m_.Functions[target];
  if (def.Async) [[unlikely]]
    return false;
  // A callee using more registers than the frame has used so far: the
  // frame counts them, once (it keeps the larger count), if its array
  // holds them.
  if (def.Registers > f.used) [[unlikely]] {
    if (def.Registers > f.registers.capacity) return false;
    f.used = def.Registers;
  }
  clearScalarLeftovers(f.registers.data, count, std::max(def.Registers, f.definition->Registers));
  noteTailEntry(f, target, at);
  f.function = target;
  f.definition = &def;
  f.code = codeOf(target, def);
  if (f.captures.isObject()) f.captures = value::Value();
  f.pending.reset();
  return true;
}

// Preparation made sure the callee is another function of the program,
// not async, with no plan at its entry and no standard module's.
[[gnu::always_inline]] inline const Instruction* Run::handOffPrepared(Frame& f, uint32_t target, int from, int to) {
  const Function& def = m_.Functions[target];
  // A callee using more registers than the frame has used so far: the
  // frame counts them (its return clears no more than it used), if its
  // array holds them.
  if (def.Registers > f.used) [[unlikely]] {
    if (def.Registers > f.registers.capacity) return nullptr;
    f.used = def.Registers;
  }
  clearScalarLeftovers(f.registers.data, from, to);
  f.enteredBy = nullptr;
  f.function = target;
  f.definition = &def;
  const Instruction* code = codeOf(target, def);
  f.code = code;
  if (f.captures.isObject()) [[unlikely]] f.captures = value::Value();
  if (f.pending) [[unlikely]] f.pending.reset();
  return code;
}

}  // namespace tavrine::bytecode::vm
