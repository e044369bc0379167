#include "bytecode/vm/transient_arena.h"

#include <string>

#include "support/utf8.h"
#include "value/display.h"
#include "value/frames.h"
#include "value/plain.h"

namespace tavrine::bytecode::vm {

TransientViewArena::TransientViewArena() = default;
TransientViewArena::~TransientViewArena() = default;

void TransientViewArena::reset() {
  if (!values) values = std::make_unique<value::TransientViewExecutionArena>();
  else values->reset();
  if (!registers) registers = std::make_unique<RegisterPool>();
}

value::Ref<value::CapturedFunction> newClosureRecord(value::TransientViewExecutionArena* arena, size_t captures) {
  if (arena) return value::allocateClosure(arena->functions, captures);
  auto record = value::make<value::CapturedFunction>();
  if (captures <= 2) {
    record->count = static_cast<uint8_t>(captures);
  } else {
    record->captures.resize(captures);
  }
  return record;
}

value::Value cachedIntText(value::TransientViewExecutionArena& arena, const value::Value& intRegister) {
  value::TransientStringify* slot = arena.stringifySlot();
  int64_t n = intRegister.asInt();
  if (slot && !slot->result.isNil() && slot->input == n) return slot->result;
  value::Value text = value::makeString(value::stringifyRegisterValue(intRegister));
  if (slot) {
    slot->input = n;
    slot->result = text;
  }
  return text;
}

value::Value cachedConcat(value::TransientViewExecutionArena& arena, std::span<const std::string_view> pieces,
                          size_t total) {
  value::TransientConcat* slot = arena.concatSlot();
  if (slot) {
    if (value::concatMatches(slot->recent, pieces)) return slot->recent;
    if (value::concatMatches(slot->previous, pieces)) return slot->previous;
  }
  std::string out;
  out.reserve(total);
  for (std::string_view p : pieces) out += p;
  value::Value result = value::makeString(std::move(out));
  if (slot) {
    slot->previous = std::move(slot->recent);
    slot->recent = result;
  }
  return result;
}

std::optional<value::Value> cachedSlice(value::TransientViewExecutionArena& arena, const value::Value& source,
                                        size_t start, size_t end) {
  // A shared slice keeps the source's bytes as they are, where an uncached
  // one repairs invalid UTF-8: such a source is left to the uncached path.
  const value::String* s = value::asString(source);
  if (!s || !utf8::isValid(s->text())) return std::nullopt;
  return arena.sliceString(source, start, end);
}

}  // namespace tavrine::bytecode::vm
