// The plain maps of the compact screen records: what display, JSON, equality,
// dynamic tags and dictionary reads see, so that a record reads exactly as
// the tagged literal that MAKE_DICT made it from.
#include <string>

#include "value/plain.h"
#include "value/registers.h"
#include "value/tagged_dicts.h"

namespace tavrine::value {

namespace {

// Starts a record's map with its "$tavrine" entry; compactScreenMap assigns the result to its map
// first and adds the fields after, since assigning later would drop them.
Map::Entries tagged(std::string_view kind) {
  Map::Entries entries;
  entries.insert_or_assign("$tavrine", makeString(std::string(kind)));
  return entries;
}

}  // namespace

// Returns nullopt for a value that is not a compact record. Otherwise compactKind picks the
// static_cast, so it must agree with the object's real type. A kind without a case would come out
// as an empty map with no tag, so a new kind needs its own.
std::optional<Value> compactScreenMap(const Value& v) {
  if (!v.is(ObjectKind::CompactTerminal)) return std::nullopt;
  const auto* o = v.as<CompactTerminalObject>();
  Map::Entries e;
  switch (o->compactKind) {
    case CompactKind::KeyedView: {
      const auto* kv = static_cast<const KeyedView*>(o);
      e = tagged("keyed-views");
      // Key and value go through materialize, whereas the workspace, pane and split cases insert
      // their nested values just as the record holds them.
      e.insert_or_assign("key", materialize(kv->key));
      e.insert_or_assign("value", materialize(kv->value));
      break;
    }
    case CompactKind::KeyedSequence:
      e = tagged("keyed-sequence");
      e.insert_or_assign("items", materialize(static_cast<const KeyedSequence*>(o)->items));
      break;
    case CompactKind::Terminal: {
      const auto* t = static_cast<const TerminalValue*>(o);
      e = tagged("terminal");
      e.insert_or_assign("width", Value::integer(t->width));
      e.insert_or_assign("height", Value::integer(t->height));
      // The draws have two forms: when the compact object is set, it is wrapped as a value and
      // materialised; when it is null, the stored values go in unchanged.
      e.insert_or_assign("draws", t->draws.compact ? materialize(Value::object(t->draws.compact)) : t->draws.values);
      break;
    }
    case CompactKind::Workspace: {
      const auto* w = static_cast<const TerminalWorkspace*>(o);
      e = tagged("workspace");
      e.insert_or_assign("width", Value::integer(w->width));
      e.insert_or_assign("height", Value::integer(w->height));
      // The root goes in as held, so a compact record there stays compact in this map and needs
      // its own conversion.
      e.insert_or_assign("root", w->root);
      break;
    }
    case CompactKind::Pane: {
      const auto* p = static_cast<const TerminalPane*>(o);
      e = tagged("terminal-pane");
      e.insert_or_assign("id", makeString(p->id));
      e.insert_or_assign("title", makeString(p->title));
      e.insert_or_assign("content", p->content);
      break;
    }
    case CompactKind::Split: {
      const auto* s = static_cast<const TerminalSplit*>(o);
      e = tagged("terminal-split");
      e.insert_or_assign("direction", makeString(s->direction));
      e.insert_or_assign("size", Value::integer(s->size));
      e.insert_or_assign("first", s->first);
      e.insert_or_assign("second", s->second);
      break;
    }
  }
  return makeMap(std::move(e));
}

// Reads the valid flag the record already carries and checks nothing inside it. A value of another
// object kind gives false.
bool compactScreenValueValid(const Value& v) {
  if (!v.is(ObjectKind::CompactTerminal)) return false;
  const auto* o = v.as<CompactTerminalObject>();
  switch (o->compactKind) {
    case CompactKind::Terminal: return static_cast<const TerminalValue*>(o)->valid;
    case CompactKind::Workspace: return static_cast<const TerminalWorkspace*>(o)->valid;
    case CompactKind::Pane: return static_cast<const TerminalPane*>(o)->valid;
    case CompactKind::Split: return static_cast<const TerminalSplit*>(o)->valid;
    // Keyed views and keyed sequences have no flag consulted here, so they count as valid.
    default: return true;
  }
}

}  // namespace tavrine::value
