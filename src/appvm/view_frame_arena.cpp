/*
 * Hands out reusable lists, maps and key sets slot by slot, each kind with its own cursor. Since a
 * frame takes them in rendering order, an unchanged view meets the same slots again and allocates
 * little. reset must run between frames: event maps and maps of shape 0 are not emptied when
 * taken, but rely on it.
 */
#include "appvm/view_frame_arena.h"

namespace tavrine::appvm {

value::Ref<ViewList> viewFrameArena::takeChildren(size_t n) {
  if (childCursor_ == children_.size()) children_.emplace_back();
  value::Ref<ViewList>& slot = children_[childCursor_++];
  // A list that is too small is replaced, not grown, so a tree still holding it keeps its old
  // content.
  if (!slot || slot->items.capacity() < n) slot = value::make<ViewList>(n);
  else slot->items.clear();
  return slot;
}

value::Ref<PropertyMap> viewFrameArena::takeProperties(uint32_t shape) {
  if (propertyCursor_ == properties_.size()) {
    properties_.emplace_back();
    propertyShapes_.push_back(0);
  }
  size_t i = propertyCursor_++;
  value::Ref<PropertyMap>& slot = properties_[i];
  if (!slot) slot = value::make<PropertyMap>();
  // A slot last used with shape 7 keeps its entries when taken with 7 again and loses them when
  // taken with 0.
  if (propertyShapes_[i] != shape) {
    slot->clear();
    propertyShapes_[i] = shape;
  }
  return slot;
}

value::Ref<EventMap> viewFrameArena::takeEvents() {
  if (eventCursor_ == events_.size()) events_.emplace_back();
  value::Ref<EventMap>& slot = events_[eventCursor_++];
  if (!slot) slot = value::make<EventMap>();
  return slot;
}

KeySet& viewFrameArena::takeKeySet(size_t n) {
  if (keySetCursor_ == keySets_.size()) keySets_.push_back(std::make_unique<KeySet>());
  // Sets are held by pointer, so this reference survives when nested sequences add more slots.
  KeySet& set = *keySets_[keySetCursor_++];
  set.clear();
  set.reserve(n);
  return set;
}

void viewFrameArena::reset() {
  for (size_t i = 0; i < childCursor_; ++i) children_[i]->items.clear();
  for (size_t i = 0; i < propertyCursor_; ++i)
    if (propertyShapes_[i] == 0) properties_[i]->clear();
  for (size_t i = 0; i < eventCursor_; ++i) events_[i]->clear();
  for (size_t i = 0; i < keySetCursor_; ++i) keySets_[i]->clear();
  childCursor_ = propertyCursor_ = eventCursor_ = keySetCursor_ = 0;
}

size_t viewFrameArena::footprint() const {
  size_t units = children_.size() + properties_.size() + events_.size() + keySets_.size();
  for (const auto& l : children_)
    if (l) units += l->items.capacity();
  for (const auto& m : properties_)
    if (m) units += m->capacity();
  for (const auto& m : events_)
    if (m) units += m->capacity();
  for (const auto& s : keySets_) units += s->capacity();
  return units;
}

}  // namespace tavrine::appvm
