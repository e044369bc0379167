// The frame arena of a desktop session: the children lists, property and
// event maps and key sets that rendering with transient frames takes, in
// rendering order, and takes again in the same order next frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "appvm/key_set.h"
#include "appvm/view.h"

namespace tavrine::appvm {

class viewFrameArena {
 public:
  // The next children list, emptied; a new one with room for `n` when the
  // slot's has less.
  value::Ref<ViewList> takeChildren(size_t n);
  // The next property map. `shape` is the view descriptor's identity for a
  // drawing primitive, else 0; a map keeps its entries from the previous
  // frame only while the slot's shape stays the same.
  value::Ref<PropertyMap> takeProperties(uint32_t shape);
  value::Ref<EventMap> takeEvents();
  // The next key set, empty, with room for `n` keys.
  KeySet& takeKeySet(size_t n);

  // Empties what was handed out since the last reset (maps of drawing
  // primitives keep their entries) and rewinds the cursors; frees nothing.
  void reset();

  // Slots and the room they hold, summed: a steady frame leaves it unchanged.
  size_t footprint() const;

 private:
  std::vector<value::Ref<ViewList>> children_;
  std::vector<value::Ref<PropertyMap>> properties_;
  std::vector<uint32_t> propertyShapes_;
  std::vector<value::Ref<EventMap>> events_;
  std::vector<std::unique_ptr<KeySet>> keySets_;
  size_t childCursor_ = 0;
  size_t propertyCursor_ = 0;
  size_t eventCursor_ = 0;
  size_t keySetCursor_ = 0;
};

}  // namespace tavrine::appvm
