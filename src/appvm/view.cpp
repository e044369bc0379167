#include "appvm/view.h"

#include "bytecode/vm/value_ops.h"

namespace tavrine::appvm {

View::View() = default;
View::View(View&&) noexcept = default;
View& View::operator=(View&&) noexcept = default;

View::View(const View& other) {
  std::vector<std::pair<const View*, View*>> work{{&other, this}};
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    to->Tag = from->Tag;
    to->Text = from->Text;
    to->Key = from->Key;
    to->Props = from->Props;
    to->Events = from->Events;
    to->canvasValidated = from->canvasValidated;
    to->Children.resize(from->Children.size());
    for (size_t i = 0; i < from->Children.size(); ++i) work.push_back({&from->Children[i], &to->Children[i]});
  }
}

View& View::operator=(const View& other) {
  if (this != &other) *this = View(other);
  return *this;
}

// Children are moved onto a work list before they die, so every node is
// destroyed without children and the stack stays flat at any depth.
View::~View() {
  if (Children.empty()) return;
  std::vector<View> pending = std::move(Children);
  while (!pending.empty()) {
    View last = std::move(pending.back());
    pending.pop_back();
    for (View& c : last.Children) pending.push_back(std::move(c));
    last.Children.clear();
  }
}

namespace {

// Everything of a node but its children; opens "children" when it has any.
void writeOpen(json::Writer& w, const View& v) {
  w.beginObject();
  if (!v.Tag.empty()) {
    w.key("tag");
    w.string(v.Tag);
  }
  if (!v.Text.empty()) {
    w.key("text");
    w.string(v.Text);
  }
  if (!v.Key.empty()) {
    w.key("key");
    w.string(v.Key);
  }
  if (v.Props && !v.Props->entries.empty()) {
    w.key("props");
    w.beginObject();
    for (const auto& [name, value] : v.Props->entries) {
      w.key(name);
      bytecode::vm::writePublicJson(w, value);
    }
    w.endObject();
  }
  if (!v.Events.empty()) {
    w.key("events");
    w.beginObject();
    for (const auto& [name, handler] : v.Events) {
      w.key(name);
      w.beginObject();
      w.key("id");
      w.string(handler.ID);
      w.key("kind");
      w.string(handler.Kind);
      w.endObject();
    }
    w.endObject();
  }
  if (!v.Children.empty()) {
    w.key("children");
    w.beginArray();
  }
}

}  // namespace

void writeViewJson(json::Writer& w, const View& view) {
  struct Open {
    const View* view;
    size_t next = 0;
  };
  std::vector<Open> stack;
  writeOpen(w, view);
  if (view.Children.empty()) {
    w.endObject();
    return;
  }
  stack.push_back({&view});
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.view->Children.size()) {
      w.endArray();
      w.endObject();
      stack.pop_back();
      continue;
    }
    const View& child = top.view->Children[top.next++];
    writeOpen(w, child);
    if (child.Children.empty()) {
      w.endObject();
    } else {
      stack.push_back({&child});
    }
  }
}

}  // namespace tavrine::appvm
