/*
 * Reads properties, handlers, text and lists out of a view's nodes for the renderer. A missing
 * value or one of the wrong kind gives an empty result or the caller's fallback, not an error, so
 * callers need no checks of their own. Pointers and string views handed out are borrowed from the
 * view or value, which must outlive them.
 */
#include "tavrine/desktop/gui_values.h"

#include <cmath>
#include <vector>

#include "support/float_text.h"
#include "value/plain.h"
#include "value/vectors.h"

namespace tavrine::desktop {

const value::Value* nativeGUIProperty(const appvm::View& node, std::string_view name) {
  return node.Props ? node.Props->get(name) : nullptr;
}

// An empty result stands for both a node without events and one that has no handler for this
// event.
std::string_view nativeGUIHandler(const appvm::View& node, std::string_view event) {
  const appvm::Handler* h = node.Events ? node.Events->get(event) : nullptr;
  return h ? std::string_view(h->ID) : std::string_view();
}

std::string nativeGUIString(const value::Value* v) {
  if (!v) return {};
  if (const value::String* s = value::asString(*v)) return std::string(s->text());
  if (v->isInt()) return std::to_string(v->asInt());
  if (v->isFloat()) return floattext::display(v->asFloat());
  if (v->isBool()) return v->asBool() ? "true" : "false";
  return {};
}

// Only a real boolean true counts; the number 1 and the string "true" give false.
bool nativeGUIBool(const value::Value* v) { return v && v->isBool() && v->asBool(); }

int64_t nativeGUIInt(const value::Value* v, int64_t fallback) {
  if (!v) return fallback;
  if (v->isInt()) return v->asInt();
  if (v->isFloat()) {
    // Truncation is toward zero, so 3.9 gives 3 and -3.9 gives -3. The bounds lie just inside the
    // 64-bit range, beyond which the cast would be undefined; a NaN fails both comparisons and
    // ends at the fallback.
    double d = std::trunc(v->asFloat());
    // Outside the integers' range (or not a number) there is nothing to
    // truncate to.
    if (d >= -9.2e18 && d <= 9.2e18) return static_cast<int64_t>(d);
  }
  return fallback;
}

std::string nativeGUIText(const appvm::View& node) {
  std::string text;
  // Document order without recursion: children are pushed last first.
  std::vector<const appvm::View*> stack;
  // The walk begins with the children, so the node's own Text is not part of the result.
  for (size_t i = node.childCount(); i > 0; --i) stack.push_back(&node.child(i - 1));
  while (!stack.empty()) {
    const appvm::View* n = stack.back();
    stack.pop_back();
    if (n->Tag.empty()) {
      text += n->Text;
      continue;  // the children of a text node are not entered
    }
    for (size_t i = n->childCount(); i > 0; --i) stack.push_back(&n->child(i - 1));
  }
  return text;
}

// Tk's root window is "." itself, so its children must not repeat the dot: number 3 under "." is
// ".w3", and number 7 under that is ".w3.w7".
std::string nativeGUIChildPath(std::string_view parent, uint64_t number) {
  std::string path(parent == "." ? "" : parent);
  path += ".w";
  path += std::to_string(number);
  return path;
}

size_t nativeGUIVector::len() const {
  if (const auto* ints = value::asIntVector(*value_)) return ints->size();
  if (const auto* texts = value::asStringVector(*value_)) return texts->size();
  // The list is dereferenced untested because inspectNativeGUIVector admits only the three kinds
  // asked for here.
  return value::asList(*value_)->items.size();
}

// An index past the end or an element that is no integer gives nothing, which a caller can tell
// from a stored 0. Floats are not truncated here, unlike in nativeGUIInt.
std::optional<int64_t> nativeGUIVector::integer(size_t i) const {
  if (const auto* ints = value::asIntVector(*value_)) return i < ints->size() ? std::optional((*ints)[i]) : std::nullopt;
  if (const value::List* list = value::asList(*value_))
    if (i < list->items.size() && list->items[i].isInt()) return list->items[i].asInt();
  return std::nullopt;
}

std::optional<std::string_view> nativeGUIVector::string(size_t i) const {
  if (const auto* texts = value::asStringVector(*value_)) {
    if (i >= texts->size()) return std::nullopt;
    const value::String* s = value::asString((*texts)[i]);
    return s ? std::optional(s->text()) : std::nullopt;
  }
  if (const value::List* list = value::asList(*value_))
    if (i < list->items.size())
      if (const value::String* s = value::asString(list->items[i])) return s->text();
  return std::nullopt;
}

// The result keeps only the pointer, so it is valid no longer than the value it was made from.
std::optional<nativeGUIVector> inspectNativeGUIVector(const value::Value* v) {
  if (!v || !(value::asIntVector(*v) || value::asStringVector(*v) || value::asList(*v))) return std::nullopt;
  nativeGUIVector vector;
  vector.value_ = v;
  return vector;
}

}  // namespace tavrine::desktop
