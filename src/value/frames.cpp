/*
 * Builds frames and hands out the slots that a run reuses from earlier runs. Each cache is
 * addressed by order of use: the n-th request of a run gets the n-th slot, and reset() rewinds the
 * counters so that the next run meets the same slots in the same order. Requests beyond a cache's
 * size get no slot, and the work is then done without it.
 */
#include "value/frames.h"

#include "support/utf8.h"
#include "value/plain.h"

namespace tavrine::value {

Value Frame::get(size_t r) const { return materialize(registers[r]); }

void Frame::setFunction(size_t r, uint32_t index, std::span<const Value> captureList) {
  registers[r] = captureList.empty() ? functionRegister(index) : functionRegister(index, captureList);
}

Frame newFrame(FrameRegisterPool& pool, uint32_t function, const void* definition, uint32_t registerCount,
               uint8_t result) {
  Frame f;
  f.function = function;
  f.definition = definition;
  // Registers come from the pool; the fields not set here keep their defaults, so execution starts
  // at pc 0.
  f.registers = pool.take(registerCount);
  f.result = result;
  return f;
}

Ref<CapturedFunction> allocateClosure(SlotArena<CapturedFunction>& arena, size_t captures) {
  Ref<CapturedFunction> record = arena.next();
  record->clear();
  // `count` is set only for captures held in place. Two captures give count 2; three give a vector
  // of size 3 and leave count 0, and captureCount() then reads the vector.
  if (captures <= 2) {
    record->count = static_cast<uint8_t>(captures);
  } else {
    record->captures.resize(captures);
  }
  return record;
}

Ref<ViewAssemblyVector> allocateElements(SlotArena<ViewAssemblyVector>& arena, uint32_t count) {
  Ref<ViewAssemblyVector> vector = arena.next();
  vector->clear();
  vector->resize(count);
  return vector;
}

void TransientViewExecutionArena::reset() {
  // Holders before what they hold: a record emptied here lets go of the
  // records it held, which the later resets then find unheld and empty.
  workspace.reset();
  terminals.reset();
  wrappers.sequences.reset();
  values.reset();
  vectors.reset();
  wrappers.views.reset();
  functions.reset();
  terminalDraws.reset();
  integerVectors.reset();
  // Only the counters go back to 0; the cached contents stay for the next run to match.
  stringify_ = 0;
  concat_ = 0;
  stringSlice_ = 0;
  rayFrame_ = 0;
}

TransientStringify* TransientViewExecutionArena::stringifySlot() {
  if (stringify_ >= 32) return nullptr;
  return &stringifies_[stringify_++];
}

TransientConcat* TransientViewExecutionArena::concatSlot() {
  if (concat_ >= 16) return nullptr;
  return &concats_[concat_++];
}

Value TransientViewExecutionArena::sliceString(const Value& source, size_t start, size_t end) {
  const String* s = asString(source);
  std::string_view text = s ? s->text() : std::string_view();
  TransientStringSlice* slot = nullptr;
  if (stringSlice_ < 16) {
    if (!stringSlices_) stringSlices_ = std::make_unique<TransientStringSlice[]>(16);
    slot = &stringSlices_[stringSlice_++];
    // A Nil result marks a slot not yet filled. The source is compared by text, so an equal string
    // in another object also hits.
    if (!slot->result.isNil() && slot->start == start && slot->end == end) {
      const String* cached = asString(slot->source);
      if (cached && cached->text() == text) return slot->result;
    }
  }
  std::string_view piece = utf8::sliceRunes(text, start, end);
  // The slice is given a reference to its source because `piece` points into that string's bytes.
  Value result = s ? Value::object(make<String>(source.ref<String>(), piece)) : makeString(std::string(piece));
  if (slot) {
    slot->source = source;
    slot->start = start;
    slot->end = end;
    slot->result = result;
  }
  return result;
}

Ref<Object>* TransientViewExecutionArena::rayFrameSlot() {
  if (rayFrame_ >= 4) return nullptr;
  if (!rayFrames_) rayFrames_ = std::make_unique<Ref<Object>[]>(4);
  return &rayFrames_[rayFrame_++];
}

bool concatMatches(const Value& candidate, std::span<const std::string_view> pieces) {
  const String* s = asString(candidate);
  if (!s) return false;
  std::string_view text = s->text();
  size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  // With equal totals, `at` cannot pass the end of the text below. For "ab" and "c" against "abc",
  // 3 equals 3, then the compares start at 0 and 2.
  if (total != text.size()) return false;
  size_t at = 0;
  for (std::string_view p : pieces) {
    if (text.compare(at, p.size(), p) != 0) return false;
    at += p.size();
  }
  return true;
}

}  // namespace tavrine::value
