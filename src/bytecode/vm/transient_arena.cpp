/*
 * Chooses, for the instructions that build views, closures and strings, where each result comes
 * from. With the executor's arena at hand, records are drawn from it and texts are looked up in
 * its cache slots; without it, view elements and closures are made singly and screen records come
 * from arenas the run makes for itself on first need. A cache slot may be absent, in which case
 * the text is simply built and not remembered.
 */
#include "bytecode/vm/transient_arena.h"

#include <string>

#include "bytecode/vm/instructions.h"
#include "support/utf8.h"
#include "value/display.h"
#include "value/frames.h"
#include "value/plain.h"
#include "value/tagged_dicts.h"

namespace tavrine::bytecode::vm {

// Constructor and destructor are defined here because the header only forward-declares the value
// arena, and a unique_ptr needs the complete type to delete it.
TransientViewArena::TransientViewArena() = default;
TransientViewArena::~TransientViewArena() = default;

void TransientViewArena::reset() {
  if (!values) values = std::make_unique<value::TransientViewExecutionArena>();
  else values->reset();
  // A pool that already exists is left as it is, so its register arrays carry over.
  if (!registers) registers = std::make_unique<RegisterPool>();
}

struct RunScreenArenas {
  value::ViewWrapperArena wrappers;
  value::TerminalValueArena terminals;
  value::WorkspaceLayoutArena workspace;
};

value::Ref<value::ViewAssemblyVector> newViewElements(OpContext& cx, uint32_t count) {
  if (cx.transient) return value::allocateElements(cx.transient->vectors, count);
  auto elements = value::make<value::ViewAssemblyVector>();
  elements->resize(count);
  return elements;
}

// Reads the first key and value without checking the size, so the caller must pass at least one
// pair.
std::optional<value::Value> compactScreenRecord(OpContext& cx, std::span<const value::Value> entries) {
  // Most small literals are no screen values: they are told apart before
  // any arena is made.
  const value::String* tag = value::asString(entries[0]);
  if (!tag || tag->text() != "$tavrine" || !entries[1].is(value::ObjectKind::String)) return std::nullopt;
  value::ViewWrapperArena* wrappers;
  value::TerminalValueArena* terminals;
  value::WorkspaceLayoutArena* workspace;
  if (cx.transient) {
    wrappers = &cx.transient->wrappers;
    terminals = &cx.transient->terminals;
    workspace = &cx.transient->workspace;
  } else {
    if (!cx.ownScreen) cx.ownScreen = std::make_shared<RunScreenArenas>();
    wrappers = &cx.ownScreen->wrappers;
    terminals = &cx.ownScreen->terminals;
    workspace = &cx.ownScreen->workspace;
  }
  // Wrapper shapes are tried first; when neither call recognises the entries, the second one's
  // empty result is the answer.
  if (auto wrapper = value::compactViewWrapperDictionary(entries, *wrappers)) return wrapper;
  return value::compactTerminalDictionary(entries, *terminals, *workspace);
}

value::TransientVectorArena& integerVectors(value::TransientViewExecutionArena& arena) {
  return arena.integerVectors;
}

value::Ref<value::CapturedFunction> newClosureRecord(value::TransientViewExecutionArena* arena, size_t captures) {
  if (arena) return value::allocateClosure(arena->functions, captures);
  auto record = value::make<value::CapturedFunction>();
  // Up to two captures are only counted; from three on the vector is sized instead and `count` is
  // not set here.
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
  // The nil test tells a slot not yet filled from a match, whatever its `input` holds.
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
    // A hit reorders nothing: after texts A, B, A the slot still has B as recent and A as
    // previous, so a new C drops A.
    if (value::concatMatches(slot->recent, pieces)) return slot->recent;
    if (value::concatMatches(slot->previous, pieces)) return slot->previous;
  }
  std::string out;
  // `total` only sizes the buffer; the text itself comes from the pieces.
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
