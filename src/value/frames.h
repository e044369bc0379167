// Frames, their register access and the per-run arenas of view values,
// element vectors, closure records and terminal drawings, with the
// executor's transient view-execution arena and its caches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "value/functions.h"
#include "value/pools.h"
#include "value/registers.h"
#include "value/tagged_dicts.h"
#include "value/transient.h"
#include "value/views.h"

namespace tavrine::value {

struct Frame {
  uint32_t function = 0;
  const void* definition = nullptr;  // the bytecode Function, owned by the module
  uint32_t pc = 0;
  RegisterArray registers;
  Value captures;  // a plain List
  Ref<CapturedFunction> compactCaptures;
  uint8_t result = 0;
  std::unique_ptr<CollectionOperation> pending;
  int32_t initializes = -1;

  Value get(size_t r) const;  // materialised
  void set(size_t r, const Value& plain) { registers[r] = valueRegister(plain); }
  void setBool(size_t r, bool b) { registers[r] = Value::boolean(b); }
  void setFunction(size_t r, uint32_t index, std::span<const Value> captures);
};

Frame newFrame(FrameRegisterPool& pool, uint32_t function, const void* definition, uint32_t registerCount,
               uint8_t result);

// A closure record of the arena for `captures` captures (filled by the caller).
Ref<CapturedFunction> allocateClosure(SlotArena<CapturedFunction>& arena, size_t captures);
// A view element vector of the arena of `count` elements (filled by the caller).
Ref<ViewAssemblyVector> allocateElements(SlotArena<ViewAssemblyVector>& arena, uint32_t count);

struct TransientStringify {
  int64_t input = 0;
  Value result;  // empty until filled
};
struct TransientConcat {
  Value recent;
  Value previous;
};
struct TransientStringSlice {
  Value source;
  size_t start = 0;
  size_t end = 0;
  Value result;
};

class TransientViewExecutionArena {
 public:
  SlotArena<ViewValue> values;
  SlotArena<ViewAssemblyVector> vectors;
  SlotArena<CapturedFunction> functions;
  ViewWrapperArena wrappers;
  TransientVectorArena integerVectors;
  SlotArena<TerminalDraw> terminalDraws;
  TerminalValueArena terminals;
  WorkspaceLayoutArena workspace;
  FrameRegisterPool registers;

  // Ready for the next run: slots handed out are emptied (when nothing else
  // holds them) and counted from 0; cache slots keep their contents.
  void reset();

  // The n-th Int-to-String conversion of a run (n < 32), or none.
  TransientStringify* stringifySlot();
  // The n-th concatenation of a run (n < 16), or none.
  TransientConcat* concatSlot();
  // Characters [start, end) of `source` sharing its bytes, cached per slot.
  Value sliceString(const Value& source, size_t start, size_t end);
  // The n-th ray frame slot of a run (n < 4), or none. A slot still held
  // elsewhere must be replaced by the native rather than overwritten.
  Ref<Object>* rayFrameSlot();

 private:
  TransientStringify stringifies_[32];
  uint8_t stringify_ = 0;
  TransientConcat concats_[16];
  uint8_t concat_ = 0;
  std::unique_ptr<TransientStringSlice[]> stringSlices_;
  uint8_t stringSlice_ = 0;
  std::unique_ptr<Ref<Object>[]> rayFrames_;
  uint8_t rayFrame_ = 0;
};

// The bytes of `candidate` equal the pieces one after another.
bool concatMatches(const Value& candidate, std::span<const std::string_view> pieces);

}  // namespace tavrine::value
