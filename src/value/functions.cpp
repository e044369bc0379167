/*
 * Empties closure records for reuse and passes the objects held by closures, function values and
 * tasks to a visitor, skipping values that hold none.
 */
#include "value/functions.h"

namespace tavrine::value {

void CapturedFunction::clear() {
  for (Value& v : captures) v = Value();
  captures.clear();
  inlineCaptures[0] = Value();
  inlineCaptures[1] = Value();
  index = 0;
  count = 0;
}

void CapturedFunction::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  for (const Value& v : captures)
    if (Object* o = v.object()) visit(o, context);
  for (const Value& v : inlineCaptures)
    if (Object* o = v.object()) visit(o, context);
}

void FunctionValue::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  for (const Value& v : captures)
    if (Object* o = v.object()) visit(o, context);
  // The record is visited as one child; its captures are reached through its own forEachChild.
  if (compact) visit(compact.get(), context);
}

void Task::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  if (Object* o = function.object()) visit(o, context);
  for (const Value& v : args)
    if (Object* o = v.object()) visit(o, context);
}

}  // namespace tavrine::value
