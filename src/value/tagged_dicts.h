// The compact records MAKE_DICT makes for the exact shapes of terminals,
// workspaces, panes, splits, keyed views and keyed sequences.
//
// Arena slots are reused from run to run only while nothing but the arena
// refers to them; a record that escaped keeps its contents.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "value/terminal.h"

namespace tavrine::value {

// Reusable slots of one record type: the n-th record of a run takes slot
// n when nothing else holds it, else a fresh record replaces it there.
template <class T>
class SlotArena {
 public:
  Ref<T> next() {
    if (count_ == slots_.size()) slots_.push_back(make<T>());
    Ref<T>& slot = slots_[count_++];
    if (slot->referenceCount() != 1 || slot->counting() != Object::Counting::Local) slot = make<T>();
    return slot;
  }
  // Empties the records handed out (those no one else holds) for the next run.
  void reset() {
    for (size_t i = 0; i < count_; ++i)
      if (slots_[i]->referenceCount() == 1) slots_[i]->clear();
    count_ = 0;
  }
  size_t count() const { return count_; }

 private:
  std::vector<Ref<T>> slots_;
  size_t count_ = 0;
};

struct TerminalValueArena {
  SlotArena<TerminalValue> values;
  void reset() { values.reset(); }
};
struct WorkspaceLayoutArena {
  SlotArena<TerminalWorkspace> workspaces;
  SlotArena<TerminalPane> panes;
  SlotArena<TerminalSplit> splits;
  void reset() {  // holders first
    workspaces.reset();
    splits.reset();
    panes.reset();
  }
};
struct ViewWrapperArena {
  SlotArena<KeyedView> views;
  SlotArena<KeyedSequence> sequences;
  void reset() {
    views.reset();
    sequences.reset();
  }
};

// `entries` are the instruction's registers B .. B + 2*Imm - 1 (key, value
// pairs). Nothing when the shape is not one of the compact ones.
std::optional<Value> compactViewWrapperDictionary(std::span<const Value> entries, ViewWrapperArena& arena);
std::optional<Value> compactTerminalDictionary(std::span<const Value> entries, TerminalValueArena& terminals,
                                               WorkspaceLayoutArena& workspaces);

// The plain map of the literal that made a compact record (a Map value),
// or nothing when `v` is no compact record.
std::optional<Value> compactScreenMap(const Value& v);
// A terminal, workspace, pane or split whose fields had their kinds (only
// such a record holds everything its literal held); keyed views and
// sequences always.
bool compactScreenValueValid(const Value& v);

}  // namespace tavrine::value
