/*
 * Empties the compact records for reuse and shows the objects they hold to a visitor. Each clear()
 * drops the record's references, so an idle arena slot keeps nothing alive. A new field that holds
 * a Value or Ref belongs in both clear() and forEachChild().
 */
#include "value/terminal.h"

#include "value/plain.h"
#include "value/public_values.h"

namespace tavrine::value {

namespace {
// Values that hold no object are passed over, so the visitor never gets null from here.
void visitValue(const Value& v, void (*visit)(const Object*, void*), void* context) {
  if (Object* o = v.object()) visit(o, context);
}
}  // namespace

void TerminalDraw::clear() {
  kind = Text;
  x = y = 0;
  content.clear();
  color.clear();
  valid = false;
}

// Values that are neither compact nor a list count as 0 drawings, which leaves At() no index to be
// called with.
size_t TerminalDrawings::Len() const {
  if (compact) return compact->count;
  const List* list = asList(values);
  return list ? list->items.size() : 0;
}

// The index must be below Len(); the list branch checks neither the index nor that values is a
// list.
Value TerminalDrawings::At(size_t i) const {
  if (compact) return hostRegisterValue(compact->at(i));
  return asList(values)->items[i];
}

void TerminalValue::clear() {
  width = height = 0;
  draws = TerminalDrawings();
  valid = false;
}
// Both holders are visited, even though Len() and At() read only one of them.
void TerminalValue::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  visitValue(draws.values, visit, context);
  if (draws.compact) visit(draws.compact.get(), context);
}

void TerminalWorkspace::clear() {
  width = height = 0;
  root = Value();
  valid = false;
}
void TerminalWorkspace::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  visitValue(root, visit, context);
}

void TerminalPane::clear() {
  id.clear();
  title.clear();
  content = Value();
  valid = false;
}
void TerminalPane::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  visitValue(content, visit, context);
}

void TerminalSplit::clear() {
  direction.clear();
  size = 0;
  first = Value();
  second = Value();
  valid = false;
}
void TerminalSplit::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  visitValue(first, visit, context);
  visitValue(second, visit, context);
}

void KeyedView::clear() {
  key = Value();
  value = Value();
}
void KeyedView::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  visitValue(key, visit, context);
  visitValue(value, visit, context);
}

void KeyedSequence::clear() { items = Value(); }
void KeyedSequence::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  visitValue(items, visit, context);
}

}  // namespace tavrine::value
