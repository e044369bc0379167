// Exact code shapes of compiled programs that run in one step: recognised
// once per function by preparation (the four-field dictionary update, the
// string switch) or seen in the next instructions while running (leaf
// calls, the fused length of a string map-and-join, a RECORD_GET after the
// LOAD_CONST of its field name, an UNBOX_DYNAMIC after the write of its
// source).
//
// Each kernel leaves the registers, the next-instruction index and the
// instruction count exactly as the plain instructions would, reports only
// the errors they would report at the same instruction, and otherwise
// declines without changing anything. Kernels never poll cancellation, so
// none stands for an instruction at which the loop would poll.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/executor.h"
#include "value/value.h"

namespace tavrine::bytecode::vm {

// The run's counter with the points a kernel must stop before.
struct KernelBudget {
  uint64_t& count;
  uint64_t limit;  // MaxInstructions
  uint64_t poll;   // the next cancellation poll; UINT64_MAX when none is due

  // Whether `n` more instructions run without meeting the limit or a poll.
  bool fits(uint64_t n) const { return limit - count >= n && poll - count >= n; }
  // Whether a poll falls on one of the next `n` instructions.
  bool pollWithin(uint64_t n) const { return poll - count < n; }
};

// The frame a kernel works in: its function, registers and the index of
// its next instruction.
struct KernelFrame {
  const Function& function;
  value::Value* registers;
  int64_t& pc;
};

enum class KernelOutcome { Declined, Handled, Failed };

// What LOAD_CONST of the valid constant `k` writes.
value::Value loadedConstant(const Module& module, int32_t k);

// A self-tail-calling f(d, n) that adds four constant amounts to four
// counters of d n times; none for any other function.
std::optional<fourFieldDictUpdatePlan> prepareFourFieldDictUpdatePlan(size_t functionIndex,
                                                                      const std::vector<Constant>& constants,
                                                                      const Function& function);

// At instruction 0 of a function with a plan: runs as many whole iterations
// as end before the next poll (all n when there is no poll in the way) when
// register 0 holds a VM dictionary of exactly the four Int counters and no
// addition overflows; declines when the limit cannot take all n.
bool executeFusedFourFieldDictUpdate(const fourFieldDictUpdatePlan& plan, value::Value* registers, int registerCount,
                                     KernelBudget budget);

// A one-parameter function comparing its String argument with constants in
// turn and returning a constant; none for any other function.
std::optional<stringSwitchPlan> prepareStringSwitchPlan(const std::vector<Constant>& constants,
                                                        const Function& function);

// The result of a call of a string-switch function, without its frame;
// declines for an argument that is not a String or a budget too short.
bool executeInlineStringSwitch(const Module& module, const stringSwitchPlan& plan, value::Value& destination,
                               const value::Value& argument, KernelBudget budget);

// A call, after its callee, argument-count and call-depth checks, of a
// function with a string-switch plan, or whose whole body is a constant
// return, an argument return or an INT_RETURN of arguments: runs it without
// a frame. `arguments` are the caller's argument registers. Failed sets
// `error` to what the callee's instruction would report.
KernelOutcome executeInlineLeafCall(const Module& module, uint32_t calleeIndex, const Function& callee,
                                    value::Value& destination, const value::Value* arguments, KernelBudget budget,
                                    RuntimeError& error);

// MAP over a vector in Int storage of `integers`, followed by LOAD_CONST of
// a separator, STRING_JOIN and LENGTH, with the callback "prefix followed by
// the element in decimal": the length without building any text.
//
// MAP calls it when its vector register (C) holds a vector in typed Int
// storage, after its vector and function checks (a synchronous callee in
// register B) and only while the frame stack is below MaxCallDepth:
// `frame` is the MAP's frame with `pc` at the instruction after the MAP,
// the MAP itself already counted, `callback` the callee and `destination`
// the MAP's A. When it returns true, MAP is done: no callback frame, no
// pending operation; registers 0 and 1 and the count are as after the
// LENGTH, and the loop goes on at the new `frame.pc`.
// When it returns false nothing has changed and MAP runs as usual.
bool executeFusedStringMapJoinLength(const Module& module, KernelFrame frame, const Function& callback,
                                     uint8_t destination, std::span<const int64_t> integers, KernelBudget budget);

// LOAD_CONST just wrote the String `text` into `written`: runs a following
// RECORD_GET of that field name at once, and the UNBOX_DYNAMIC after it.
void executeFollowingRecordGet(KernelFrame frame, uint8_t written, std::string_view text, KernelBudget budget);

// `written` just received `value`: runs a following UNBOX_DYNAMIC of it
// when the value has the instruction's tag.
bool executeFollowingDynamicUnbox(KernelFrame frame, uint8_t written, const value::Value& value,
                                  KernelBudget budget);

}  // namespace tavrine::bytecode::vm
