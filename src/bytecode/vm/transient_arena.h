// The executor's reusable storage for the runs that render views: the value
// layer's arenas and string caches, plus the register arrays of the
// machine's frames. A run given it resets it first; a record is reused only
// when nothing outside the arena still holds it, so a view, closure or
// drawing kept from an earlier render never changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "bytecode/vm/register_pool.h"
#include "value/value.h"

namespace tavrine::value {
class TransientViewExecutionArena;
class TransientVectorArena;
class CapturedFunction;
class ViewAssemblyVector;
}  // namespace tavrine::value

namespace tavrine::bytecode::vm {

// Empty until the first run that is given it.
struct TransientViewArena {
  TransientViewArena();
  ~TransientViewArena();
  TransientViewArena(const TransientViewArena&) = delete;
  TransientViewArena& operator=(const TransientViewArena&) = delete;

  std::unique_ptr<value::TransientViewExecutionArena> values;
  std::unique_ptr<RegisterPool> registers;  // kept between runs

  // Ready for the next run: made on first use, else counters to 0 and the
  // records no one else holds emptied; cache slots keep their contents.
  void reset();
};

struct OpContext;

// A view element vector of `count` elements (to be filled by the caller):
// from the executor's arena in a view run, else a new one.
value::Ref<value::ViewAssemblyVector> newViewElements(OpContext& cx, uint32_t count);
// The compact record of a tagged MAKE_DICT literal (`entries` are its key,
// value pairs), or nothing when it is not one of the compact shapes. The
// records come from the executor's arena in a view run, else from arenas
// made for the run, whose records live on as long as they are referenced.
std::optional<value::Value> compactScreenRecord(OpContext& cx, std::span<const value::Value> entries);

// The arena's transient Int vectors, kept from render to render.
value::TransientVectorArena& integerVectors(value::TransientViewExecutionArena& arena);

// A closure record for `captures` captures (filled by the caller): from the
// arena when the run has one, else a new record.
value::Ref<value::CapturedFunction> newClosureRecord(value::TransientViewExecutionArena* arena, size_t captures);

// The per-run string caches of a view run. Each gives exactly the String
// the uncached instruction gives, reusing the previous render's when equal.
// The text of an Int register.
value::Value cachedIntText(value::TransientViewExecutionArena& arena, const value::Value& intRegister);
// The pieces one after another (`total` bytes, already checked).
value::Value cachedConcat(value::TransientViewExecutionArena& arena, std::span<const std::string_view> pieces,
                          size_t total);
// Characters [start, end) of a String register, clamped, sharing its bytes;
// none when the source is not valid UTF-8.
std::optional<value::Value> cachedSlice(value::TransientViewExecutionArena& arena, const value::Value& source,
                                        size_t start, size_t end);

}  // namespace tavrine::bytecode::vm
