// The frame stack of one run. Slots above the top stay constructed (empty)
// so that a call and its return neither construct nor destroy a Frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytecode/vm/run.h"

namespace tavrine::bytecode::vm {

class FrameStack {
 public:
  void reserve(size_t n) { slots_.reserve(n); }
  // The depth a run's frames may reach: a push at it finds no slot to take
  // again (pushAgainAbove), so that the call's test of the slot is its
  // test of the depth too.
  void limit(size_t depth) {
    limit_ = depth;
    open_ = std::min(made_, limit_);
  }

  // An empty frame on top: every field at its default.
  [[gnu::always_inline]] Frame& push() {
    if (depth_ == made_) [[unlikely]] {
      slots_.emplace_back();
      ++made_;
      open_ = std::min(made_, limit_);
    }
    return slots_[depth_++];
  }
  // Drops the top frame; its registers, cleared, stay in the slot.
  [[gnu::always_inline]] void pop() {
    Frame& f = slots_[--depth_];
    if (f.pending) [[unlikely]] f.pending.reset();
    if (f.captures.isObject()) f.captures = Value();
    f.pc = 0;
    f.initializes = -1;
    f.enteredBy = nullptr;
  }

  // pop() for the top frame the caller already holds.
  [[gnu::always_inline]] void pop(Frame& top) {
    --depth_;
    if (top.pending) [[unlikely]] top.pending.reset();
    if (top.captures.isObject()) top.captures = Value();
    top.pc = 0;
    top.initializes = -1;
    top.enteredBy = nullptr;
  }

  // pop(top) for a frame that completes no global (its `initializes` is
  // already -1).
  [[gnu::always_inline]] void popWithoutGlobal(Frame& top) {
    --depth_;
    if (top.pending) [[unlikely]] top.pending.reset();
    if (top.captures.isObject()) top.captures = Value();
    top.pc = 0;
    top.enteredBy = nullptr;
  }

  // The next slot when it last held a frame of `function` (its registers
  // as that frame left them, nil or stale scalars; the fields pop() does
  // not reset are this function's already), pushed; else nullptr.
  [[gnu::always_inline]] Frame* pushAgain(uint32_t function) {
    if (depth_ == made_) [[unlikely]]
      return nullptr;
    Frame& f = slots_[depth_];
    if (f.function != function || !f.registers.data) [[unlikely]]
      return nullptr;
    ++depth_;
    return &f;
  }
  // pushAgain() for a caller that holds the top frame: the next slot is
  // the one above it, found without indexing the slots.
  [[gnu::always_inline]] Frame* pushAgainAbove(Frame& top, uint32_t function) {
    if (depth_ >= open_) [[unlikely]]
      return nullptr;
    Frame* f = &top + 1;
    if (f->function != function || !f->registers.data) [[unlikely]]
      return nullptr;
    ++depth_;
    return f;
  }
  // pop() for a frame that never had captures, a pending operation or a
  // global to complete (a direct call's), its registers already cleared.
  [[gnu::always_inline]] void popDirect(Frame& f) {
    --depth_;
    f.pc = 0;
  }

  Frame& back() { return slots_[depth_ - 1]; }
  const Frame& back() const { return slots_[depth_ - 1]; }
  Frame& operator[](size_t i) { return slots_[i]; }
  const Frame& operator[](size_t i) const { return slots_[i]; }
  size_t size() const { return depth_; }
  bool empty() const { return depth_ == 0; }
  Frame* begin() { return slots_.data(); }
  Frame* end() { return slots_.data() + depth_; }

  // Drops every frame and hands every slot's registers to `release`.
  template <class Release>
  void clear(Release&& release) {
    while (depth_ > 0) pop();
    for (Frame& f : slots_) release(f.registers);
  }

 private:
  std::vector<Frame> slots_;
  size_t depth_ = 0;
  size_t made_ = 0;  // slots_.size(), kept to spare a division per call
  size_t limit_ = SIZE_MAX;
  size_t open_ = 0;  // min(made_, limit_): the slots a push may take again
};

}  // namespace tavrine::bytecode::vm
