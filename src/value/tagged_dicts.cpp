/*
 * Recognises dictionary literals of a few fixed shapes and stores them in arena slots instead of
 * building maps. Keys must stand in the expected order, with the "$tavrine" tag first and its
 * value naming the kind. A slot is taken only after every key has matched, so a refused dictionary
 * leaves the arenas untouched and the result is nothing.
 */
#include "value/tagged_dicts.h"

#include <array>
#include <string_view>

#include "value/collection.h"
#include "value/plain.h"
#include "value/registers.h"

namespace tavrine::value {

namespace {

// A String register (not converted) with exactly this text.
bool isStringRegister(const Value& v, std::string_view text) {
  const String* s = asString(v);
  return s && s->text() == text;
}

// The key of an entry in its plain form.
bool plainKeyIs(const Value& v, std::string_view text) {
  auto s = stringValue(v);
  return s && *s == text;
}

// The keys that must follow the tag, in this order. Only the first `count` of the four are
// compared; the rest stay empty.
struct TerminalShape {
  std::string_view kind;
  std::array<std::string_view, 4> keys;
  size_t count;
};

constexpr std::array<TerminalShape, 4> kTerminalShapes{{
    {"terminal", {"width", "height", "draws"}, 3},
    {"workspace", {"width", "height", "root"}, 3},
    {"terminal-pane", {"id", "title", "content"}, 3},
    {"terminal-split", {"direction", "size", "first", "second"}, 4},
}};

// Gives empty text for a value that is not a String; the caller records the mismatch in `valid`.
std::string stringOf(const Value& v) {
  const String* s = asString(v);
  return s ? std::string(s->text()) : std::string();
}

}  // namespace

std::optional<Value> compactViewWrapperDictionary(std::span<const Value> entries, ViewWrapperArena& arena) {
  size_t pairs = entries.size() / 2;
  // The tag pair is included, so keyed-views has 3 pairs and keyed-sequence 2. Checking this first
  // keeps entries[0] to entries[3] in range; entries[4] and [5] are read only once pairs is 3.
  if (pairs != 2 && pairs != 3) return std::nullopt;
  if (!isStringRegister(entries[0], "$tavrine") || !entries[1].is(ObjectKind::String)) return std::nullopt;
  std::string_view kind = entries[1].as<String>()->text();
  if (kind == "keyed-views" && pairs == 3 && isStringRegister(entries[2], "key") &&
      isStringRegister(entries[4], "value")) {
    // The arena keeps its own reference to the slot, so a record still held elsewhere at the next
    // run has a count above 1 and next() replaces it instead of overwriting it.
    Ref<KeyedView> slot = arena.views.next();
    slot->key = persistentRegister(entries[3]);
    slot->value = persistentRegister(entries[5]);
    return Value::object(std::move(slot));
  }
  if (kind == "keyed-sequence" && pairs == 2 && isStringRegister(entries[2], "items")) {
    Ref<KeyedSequence> slot = arena.sequences.next();
    slot->items = persistentRegister(entries[3]);
    return Value::object(std::move(slot));
  }
  return std::nullopt;
}

std::optional<Value> compactTerminalDictionary(std::span<const Value> entries, TerminalValueArena& terminals,
                                               WorkspaceLayoutArena& workspaces) {
  // Four pairs are the tag and three fields, five the tag and four fields.
  size_t pairs = entries.size() / 2;
  if (pairs != 4 && pairs != 5) return std::nullopt;
  if (!plainKeyIs(entries[0], "$tavrine") || !entries[1].is(ObjectKind::String)) return std::nullopt;
  std::string_view kind = entries[1].as<String>()->text();
  const TerminalShape* shape = nullptr;
  for (const TerminalShape& s : kTerminalShapes)
    if (s.kind == kind) shape = &s;
  if (!shape || pairs != shape->count + 1) return std::nullopt;
  // Field k has its key at 2 * (k + 1) and its value just after: field 0 at 2 and 3, field 2 at 6
  // and 7.
  for (size_t k = 0; k < shape->count; ++k)
    if (!plainKeyIs(entries[2 * (k + 1)], shape->keys[k])) return std::nullopt;
  const Value& a = entries[3];
  const Value& b = entries[5];
  const Value& c = entries[7];
  if (kind == "terminal") {
    Ref<TerminalValue> t = terminals.values.next();
    t->width = a.isInt() ? a.asInt() : 0;
    t->height = b.isInt() ? b.asInt() : 0;
    bool drawsOk = false;
    if (auto elements = viewElementsFromRegister(c)) {
      t->draws.compact = elements->compact;
      t->draws.values = elements->values;
      drawsOk = true;
    }
    // A field of the wrong kind does not refuse the shape. A width of "80" given as text is stored
    // as 0, and the record is still returned, with valid false.
    t->valid = a.isInt() && b.isInt() && drawsOk;
    return Value::object(std::move(t));
  }
  if (kind == "workspace") {
    Ref<TerminalWorkspace> w = workspaces.workspaces.next();
    w->width = a.isInt() ? a.asInt() : 0;
    w->height = b.isInt() ? b.asInt() : 0;
    w->root = materialize(c);
    // The root may be any value, so only the two sizes decide.
    w->valid = a.isInt() && b.isInt();
    return Value::object(std::move(w));
  }
  if (kind == "terminal-pane") {
    Ref<TerminalPane> p = workspaces.panes.next();
    p->id = stringOf(a);
    p->title = stringOf(b);
    p->content = materialize(c);
    p->valid = a.is(ObjectKind::String) && b.is(ObjectKind::String);
    return Value::object(std::move(p));
  }
  // Only terminal-split is left here. Its shape has four fields, so pairs is 5 and entries[9]
  // exists.
  Ref<TerminalSplit> s = workspaces.splits.next();
  s->direction = stringOf(a);
  s->size = b.isInt() ? b.asInt() : 0;
  s->first = materialize(c);
  s->second = materialize(entries[9]);
  s->valid = a.is(ObjectKind::String) && b.isInt();
  return Value::object(std::move(s));
}

}  // namespace tavrine::value
