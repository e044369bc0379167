// Terminal drawings and the compact records that MAKE_DICT makes for the
// exact shapes of terminals, workspaces, panes, splits and keyed views.
#pragma once

#include <cstdint>
#include <string>

#include "value/views.h"

namespace tavrine::value {

// One drawing command (MAKE_TERMINAL_DRAW).
class TerminalDraw final : public Object {
 public:
  // Text is 0 and is what a new or cleared command has.
  enum Kind : uint8_t { Text = 0, Glyph = 1, Cursor = 2 };
  TerminalDraw() : Object(ObjectKind::TerminalDraw) {}

  uint8_t kind = Text;
  int64_t x = 0;
  int64_t y = 0;
  std::string content;
  std::string color;
  // False in a new command and again after clear(), so an emptied one does not pass for a filled
  // one.
  bool valid = false;

  void clear();
};

// The drawings of a compact terminal: a compact vector, which takes
// precedence, or a plain list.
struct TerminalDrawings {
  // Read only while compact is null.
  Value values;
  Ref<ViewAssemblyVector> compact;

  size_t Len() const;
  Value At(size_t i) const;  // a host value
};

// Tells apart the classes that share ObjectKind::CompactTerminal. asCompact() casts on the
// strength of this tag, so each class needs one of its own.
enum class CompactKind : uint8_t { Terminal, Workspace, Pane, Split, KeyedView, KeyedSequence };

class CompactTerminalObject : public Object {
 public:
  explicit CompactTerminalObject(CompactKind kind) : Object(ObjectKind::CompactTerminal), compactKind(kind) {}
  // Fixed at construction, so a record reused through clear() keeps its type tag.
  const CompactKind compactKind;
  virtual void clear() = 0;
};

// Filled by compactTerminalDictionary. valid is true only when both sizes were Ints and the
// drawings were accepted as view elements; otherwise the misfit field keeps its default.
class TerminalValue final : public CompactTerminalObject {
 public:
  TerminalValue() : CompactTerminalObject(CompactKind::Terminal) {}
  int64_t width = 0;
  int64_t height = 0;
  TerminalDrawings draws;
  bool valid = false;
  void clear() override;
  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;
};

// valid covers width and height only, as root may be any value.
class TerminalWorkspace final : public CompactTerminalObject {
 public:
  TerminalWorkspace() : CompactTerminalObject(CompactKind::Workspace) {}
  int64_t width = 0;
  int64_t height = 0;
  Value root;  // plain
  bool valid = false;
  void clear() override;
  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;
};

// valid needs both id and title to be Strings. A title of 5 is stored as empty text with valid
// false, so the number itself is lost.
class TerminalPane final : public CompactTerminalObject {
 public:
  TerminalPane() : CompactTerminalObject(CompactKind::Pane) {}
  std::string id;
  std::string title;
  Value content;  // plain
  bool valid = false;
  void clear() override;
  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;
};

// valid needs a String direction and an Int size; first and second may be anything.
class TerminalSplit final : public CompactTerminalObject {
 public:
  TerminalSplit() : CompactTerminalObject(CompactKind::Split) {}
  std::string direction;
  int64_t size = 0;
  Value first;   // plain
  Value second;  // plain
  bool valid = false;
  void clear() override;
  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;
};

// Has no valid flag: compactViewWrapperDictionary takes any key and value, so nothing can be lost.
class KeyedView final : public CompactTerminalObject {
 public:
  KeyedView() : CompactTerminalObject(CompactKind::KeyedView) {}
  Value key;    // persistent register
  Value value;  // persistent register
  void clear() override;
  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;
};

class KeyedSequence final : public CompactTerminalObject {
 public:
  KeyedSequence() : CompactTerminalObject(CompactKind::KeyedSequence) {}
  Value items;  // persistent register
  void clear() override;
  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;
};

// Gives null for any other value or compact kind. T must be the class that belongs to `kind`,
// since the cast relies on the tag alone. The pointer is borrowed and lasts only while something
// still holds the record.
template <class T>
const T* asCompact(const Value& v, CompactKind kind) {
  if (!v.is(ObjectKind::CompactTerminal)) return nullptr;
  auto* o = v.as<CompactTerminalObject>();
  return o->compactKind == kind ? static_cast<const T*>(o) : nullptr;
}

}  // namespace tavrine::value
