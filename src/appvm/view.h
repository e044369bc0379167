// The portable view tree: what a desktop application shows, as the renderer
// builds it from a view value and as JSON, HTML and the front ends read it.
//
// Children lists and property and event maps are reference-counted cells.
// A tree rendered with transient frames shares them with the session's
// frame arena, which empties and refills them for the next frame: an old
// tree then shows the new frame's content, never freed storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "appvm/retained_list.h"
#include "support/json_writer.h"
#include "value/object.h"
#include "value/value.h"

namespace tavrine::appvm {

// One event binding of a rendered element.
struct Handler {
  std::string ID;    // "vm-" and the handler's number
  std::string Kind;  // "action", "message", "bind" or "model"

  void reset() {
    ID.clear();
    Kind.clear();
  }
};

struct PropertyEntry {
  std::string name;
  value::Value value;
  void reset() {
    name.clear();
    value = value::Value();
  }
};

struct EventEntry {
  std::string name;
  Handler handler;
  void reset() {
    name.clear();
    handler.reset();
  }
};

// A map kept sorted by name in ascending byte order.
template <class Entry>
class SortedEntries : public value::Object {
 public:
  SortedEntries() : value::Object(value::ObjectKind::Other) {}

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry* begin() const { return entries_.begin(); }
  const Entry* end() const { return entries_.end(); }
  const Entry& operator[](size_t i) const { return entries_[i]; }

  const Entry* find(std::string_view name) const {
    size_t i = lowerBound(name);
    return i < entries_.size() && entries_[i].name == name ? &entries_[i] : nullptr;
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // The entry of `name`, inserted in order when absent.
  Entry& slot(std::string_view name) {
    size_t n = entries_.size();
    // Names mostly arrive in ascending order: try the end first.
    size_t i = n > 0 && entries_[n - 1].name < name ? n : lowerBound(name);
    if (i < n && entries_[i].name == name) return entries_[i];
    Entry& e = i == n ? entries_.append() : entries_.insert(i);
    e.name.assign(name);
    return e;
  }
  void clear() { entries_.clear(); }
  void reserve(size_t n) { entries_.reserve(n); }
  size_t capacity() const { return entries_.capacity(); }

 protected:
  size_t lowerBound(std::string_view name) const {
    size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (entries_[mid].name < name) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  RetainedList<Entry> entries_;
};

class PropertyMap final : public SortedEntries<PropertyEntry> {
 public:
  const value::Value* get(std::string_view name) const {
    const PropertyEntry* e = find(name);
    return e ? &e->value : nullptr;
  }
  void set(std::string_view name, value::Value v) { slot(name).value = std::move(v); }
  void forEachChild(void (*visit)(const value::Object*, void*), void* context) const override;
};

class EventMap final : public SortedEntries<EventEntry> {
 public:
  const Handler* get(std::string_view name) const {
    const EventEntry* e = find(name);
    return e ? &e->handler : nullptr;
  }
};

class ViewList;

// One node of the tree. A text node has only Text (and possibly Key); an
// empty String renders as a node with nothing set.
struct View {
  std::string Tag;
  std::string Text;
  std::string Key;
  value::Ref<PropertyMap> Props;   // absent or empty: no properties
  value::Ref<EventMap> Events;     // absent or empty: no events
  value::Ref<ViewList> Children;   // absent or empty: no children
  bool canvasValidated = false;    // a drawing primitive passed its checks

  View();
  View(const View&);
  View(View&&) noexcept;
  View& operator=(const View&);
  View& operator=(View&&) noexcept;
  ~View();

  size_t childCount() const;
  const View& child(size_t i) const;
  View& child(size_t i);
  // A new last child (the list made when absent).
  View& addChild();
  bool hasProps() const;
  bool hasEvents() const;
  void reset();
};

class ViewList final : public value::Object {
 public:
  ViewList() : value::Object(value::ObjectKind::Other) {}
  explicit ViewList(size_t room) : ViewList() { items.reserve(room); }

  RetainedList<View> items;

  void forEachChild(void (*visit)(const value::Object*, void*), void* context) const override;
};

inline size_t View::childCount() const { return Children ? Children->items.size() : 0; }
inline const View& View::child(size_t i) const { return Children->items[i]; }
inline View& View::child(size_t i) { return Children->items[i]; }
inline View& View::addChild() {
  if (!Children) Children = value::make<ViewList>();
  return Children->items.append();
}
inline bool View::hasProps() const { return Props && !Props->empty(); }
inline bool View::hasEvents() const { return Events && !Events->empty(); }

// "tag", "text", "key", "props", "events", "children", each left out when
// empty; maps in byte order of their names. A tree nested deeper than the
// renderer makes fails the writer with the renderer's nesting message.
void writeViewJson(json::Writer& w, const View& view);

// A copy that shares nothing with the original (fresh lists and maps all
// the way down; property values are immutable and stay shared).
View deepCopy(const View& view);

}  // namespace tavrine::appvm
