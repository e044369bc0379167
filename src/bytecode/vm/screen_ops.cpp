// MAKE_VIEW and MAKE_TERMINAL_DRAW: the leaves of screen values, taken from
// the executor's view arena in a view run.
#include "bytecode/vm/host_calls.h"

#include <memory>
#include <string>

#include "bytecode/vm/machine_values.h"
#include "bytecode/vm/value_ops.h"
#include "value/frames.h"
#include "value/terminal.h"
#include "value/views.h"

namespace tavrine::bytecode::vm {

bool execScreen(OpContext& cx, const Instruction& in, Value* r) {
  value::TransientViewExecutionArena* arena = cx.transient;
  if (in.Op == Opcode::MAKE_TERMINAL_DRAW) {
    // Every field is written: a reused record keeps nothing of its last use.
    Ref<value::TerminalDraw> draw = arena ? arena->terminalDraws.next() : value::make<value::TerminalDraw>();
    const Value& x = r[in.B];
    const Value& y = r[in.C];
    const value::String* content = stringOf(r[TerminalDrawContentRegister(in.Imm)]);
    const value::String* color = stringOf(r[TerminalDrawColorRegister(in.Imm)]);
    draw->kind = TerminalDrawKindOf(in.Imm);
    draw->x = x.isInt() ? x.asInt() : 0;
    draw->y = y.isInt() ? y.asInt() : 0;
    if (content) draw->content.assign(content->text());
    else draw->content.clear();
    if (color) draw->color.assign(color->text());
    else draw->color.clear();
    draw->valid = x.isInt() && y.isInt() && content && color;
    r[in.A] = Value::object(std::move(draw));
    return true;
  }
  // The prepared descriptor is shared by every view of its constant; an
  // unprepared (or unparsable) one is parsed afresh, with identity 0.
  std::shared_ptr<const value::ViewDescriptor> descriptor;
  const auto& prepared = cx.module.plans.viewDescriptors;
  size_t slot = static_cast<size_t>(in.Imm);
  if (slot < prepared.size() && prepared[slot] && prepared[slot]->valid) {
    descriptor = prepared[slot];
  } else {
    const std::string& text = cx.module.Constants[slot].String;
    descriptor = std::make_shared<const value::ViewDescriptor>(value::parseViewDescriptor(text));
  }
  auto props = value::viewElementsFromRegister(r[in.B]);
  if (!descriptor->valid || !props || props->size() != descriptor->propertyNames.size())
    return cx.fail("invalid view metadata or value vectors");
  auto children = value::viewElementsFromRegister(r[in.C]);
  if (!children) return cx.fail("invalid view metadata or value vectors");
  // Every field is written: a reused record keeps nothing of its last use.
  Ref<value::ViewValue> view = arena ? arena->values.next() : value::make<value::ViewValue>();
  view->descriptor = std::move(descriptor);
  view->properties = std::move(*props);
  view->children = std::move(*children);
  r[in.A] = Value::object(std::move(view));
  return true;
}

}  // namespace tavrine::bytecode::vm
