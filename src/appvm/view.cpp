/*
 * Clears view nodes, shows the cells they hold to a visitor, and copies whole trees. A node owns
 * its strings but only references its maps and child list, so clearing drops references while
 * copying has to build new cells. deepCopy copies each node's own fields with copyNode and finds
 * the children with an explicit stack, so a deep tree does not use up the call stack.
 */
#include "appvm/view.h"

#include <utility>
#include <vector>

namespace tavrine::appvm {

View::View() = default;
View::View(const View&) = default;
View::View(View&&) noexcept = default;
View& View::operator=(const View&) = default;
View& View::operator=(View&&) noexcept = default;
View::~View() = default;  // lists are objects: their release never recurses

// Lets go of the maps and list without emptying them, since another holder such as the frame arena
// may share them.
void View::reset() {
  Tag.clear();
  Text.clear();
  Key.clear();
  Props = nullptr;
  Events = nullptr;
  Children = nullptr;
  canvasValidated = false;
}

void PropertyMap::forEachChild(void (*visit)(const value::Object*, void*), void* context) const {
  for (const PropertyEntry& e : *this)
    if (value::Object* o = e.value.object()) visit(o, context);
}

void ViewList::forEachChild(void (*visit)(const value::Object*, void*), void* context) const {
  for (const View& v : items) {
    if (v.Props) visit(v.Props.get(), context);
    if (v.Events) visit(v.Events.get(), context);
    if (v.Children) visit(v.Children.get(), context);
  }
}

namespace {

// Children are left unset here; deepCopy attaches them.
void copyNode(const View& from, View& to) {
  to.Tag = from.Tag;
  to.Text = from.Text;
  to.Key = from.Key;
  to.canvasValidated = from.canvasValidated;
  if (from.Props) {
    auto props = value::make<PropertyMap>();
    props->reserve(from.Props->size());
    for (const PropertyEntry& e : *from.Props) props->set(e.name, e.value);
    to.Props = std::move(props);
  }
  if (from.Events) {
    auto events = value::make<EventMap>();
    events->reserve(from.Events->size());
    for (const EventEntry& e : *from.Events) events->slot(e.name).handler = e.handler;
    to.Events = std::move(events);
  }
}

}  // namespace

View deepCopy(const View& view) {
  View root;
  copyNode(view, root);
  // Explicit stack of (source, copy) pairs whose children are still to copy.
  std::vector<std::pair<const View*, View*>> pending{{&view, &root}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    if (!from->Children) continue;
    auto list = value::make<ViewList>(from->Children->items.size());
    for (const View& child : from->Children->items) copyNode(child, list->items.append());
    to->Children = list;
    // Addresses are taken only once the list is complete, so no later append can move an item that
    // a stored pointer names.
    for (size_t i = 0; i < from->Children->items.size(); ++i)
      pending.emplace_back(&from->Children->items[i], &list->items[i]);
  }
  return root;
}

}  // namespace tavrine::appvm
