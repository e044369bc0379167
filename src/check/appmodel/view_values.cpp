/*
 * Tells the app model's own object values apart, lists the objects they hold for a walk, gives
 * their display text and writes a view tree as JSON. The lookups share one checked downcast and
 * answer null for a value of another type. The JSON walk keeps its own stack instead of recursing,
 * so a deep tree does not use up the call stack. writeHead closes a node without children itself;
 * for any other it leaves the object and its "children" array open, and writeViewJson must close
 * both.
 */
#include <string>
#include <vector>

#include "check/appmodel/view.h"
#include "support/view_json_head.h"
#include "value/plain.h"
#include "value/public_values.h"

namespace tavrine::check {

namespace {

// The kind is tested first, so a type stored under another ObjectKind would not be found here. The
// pointer is borrowed from the value and is good only while something keeps that object alive.
template <class T>
const T* otherAs(const value::Value& v) {
  return v.is(value::ObjectKind::Other) ? dynamic_cast<const T*>(v.object()) : nullptr;
}

void writeProps(json::Writer& w, const View& view) {
  w.key("props");
  w.beginObject();
  for (const auto& [name, v] : view.Props) {
    w.key(name);
    value::writeJsonRegister(w, value::jsonValue(v));
  }
  w.endObject();
}

void writeEvents(json::Writer& w, const View& view) {
  w.key("events");
  w.beginObject();
  for (const auto& [name, handler] : view.Events) {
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

// Everything of a node before its children; opens "children" when it has
// any and says so.
bool writeHead(json::Writer& w, const View& view) {
  viewtags::writeViewJsonHead(w, view.Tag, view.Text, view.Key);
  if (!view.Props.empty()) writeProps(w, view);
  if (!view.Events.empty()) writeEvents(w, view);
  if (view.Children.empty()) {
    w.endObject();
    return false;
  }
  w.key("children");
  w.beginArray();
  return true;
}

}  // namespace

// A field that holds no object gives null and is skipped. An object-bearing field added to the
// command must join this list, or walks will miss it.
void commandValue::forEachChild(void (*visit)(const value::Object*, void*), void* context) const {
  for (const value::Value* v : {&model, &task, &ok, &err})
    if (value::Object* o = v->object()) visit(o, context);
}

std::string commandValue::displayText() const { return "{command " + displayValue(model) + "}"; }

std::string ViewSequence::displayText() const { return "{views " + std::to_string(Items.size()) + "}"; }

std::string TerminalScreenValue::displayText() const {
  return "<Terminal " + std::to_string(screen.Width) + "x" + std::to_string(screen.Height) + ">";
}

// A cursor entry shows its position alone; text and colour appear for glyphs and text runs.
std::string terminalDraw::displayText() const {
  if (cursor) return "{cursor " + std::to_string(x) + " " + std::to_string(y) + "}";
  return std::string(glyph ? "{glyph " : "{text ") + std::to_string(x) + " " + std::to_string(y) + " " +
         displayValue(value::makeString(text)) + " " + foreground + "}";
}

// Props may hold plain values and are tested for null, but children are passed on untested, so
// every Ref in Children must hold a node.
void View::forEachChild(void (*visit)(const value::Object*, void*), void* context) const {
  for (const auto& [name, v] : Props)
    if (value::Object* o = v.object()) visit(o, context);
  for (const value::Ref<View>& child : Children) visit(child.get(), context);
}

void ViewSequence::forEachChild(void (*visit)(const value::Object*, void*), void* context) const {
  for (const value::Ref<View>& item : Items) visit(item.get(), context);
}

const View* asView(const value::Value& v) { return otherAs<View>(v); }
const ViewSequence* asViewSequence(const value::Value& v) { return otherAs<ViewSequence>(v); }
const TerminalScreenValue* asTerminalScreen(const value::Value& v) { return otherAs<TerminalScreenValue>(v); }
const terminalDraw* asTerminalDraw(const value::Value& v) { return otherAs<terminalDraw>(v); }
const commandValue* asCommand(const value::Value& v) { return otherAs<commandValue>(v); }

void writeViewJson(json::Writer& w, const View& root) {
  // One entry per open "children" array: the node and its next child.
  struct Open {
    const View* node;
    size_t next;
  };
  std::vector<Open> open;
  if (writeHead(w, root)) open.push_back({&root, 0});
  while (!open.empty()) {
    Open& top = open.back();
    // All children are written, so the array is closed and then the node. For a root with two text
    // children, `next` goes 0, 1, 2: each text is closed by writeHead, and at 2 the root is closed
    // here.
    if (top.next == top.node->Children.size()) {
      w.endArray();
      w.endObject();
      open.pop_back();
      continue;
    }
    // `child` refers to the node owned by its parent and not to an entry of `open`, so it stays
    // good when the push makes the vector grow.
    const View& child = *top.node->Children[top.next++];
    if (writeHead(w, child)) open.push_back({&child, 0});  // `top` may dangle now
  }
}

}  // namespace tavrine::check
