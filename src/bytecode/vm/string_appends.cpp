#include "bytecode/vm/string_appends.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "bytecode/vm/value_ops.h"
#include "value/plain.h"

namespace tavrine::bytecode::vm {

namespace {

// A string that this register may change: it owns its bytes and counts
// references locally (never one shared with other threads or immortal).
value::String* ownedString(const Value& v) {
  if (!v.is(value::ObjectKind::String)) return nullptr;
  auto* s = v.as<value::String>();
  if (s->counting() != value::Object::Counting::Local || !s->ownsBytes()) return nullptr;
  return s;
}

}  // namespace

bool appendConcatInPlace(const Instruction& in, Value* r, uint8_t intSlots) {
  Value& first = r[in.B];
  value::String* target = ownedString(first);
  if (!target) return false;
  // Holders: register B, and register A when it is another register
  // holding the same string. Any other reference (a copy elsewhere, a
  // substring, a container) may be read later.
  const bool destinationHolds = in.A != in.B && r[in.A].object() == target;
  if (target->referenceCount() != (destinationHolds ? 2u : 1u)) return false;
  size_t total = target->size();
  for (int32_t k = 1; k < in.Imm; ++k) {
    const Value& operand = r[static_cast<uint8_t>(in.B + k)];
    std::string_view t;
    if (intTextSlot(intSlots, k) && operand.isInt()) {
      total += kIntTextBytes;  // at most; the exact length is checked below
      continue;
    }
    // The string itself as a later operand would read bytes being
    // appended; the plain instruction handles it (and every error).
    if (operand.object() == target || !textOf(operand, t)) return false;
    total += t.size();
  }
  if (total > kStringLimit) return false;
  for (int32_t k = 1; k < in.Imm; ++k) {
    const Value& operand = r[static_cast<uint8_t>(in.B + k)];
    std::string_view t;
    char digits[kIntTextBytes];
    if (intTextSlot(intSlots, k) && operand.isInt()) {
      t = intText(operand.asInt(), digits);
    } else {
      textOf(operand, t);
    }
    target->appendOwned(t);
  }
  if (in.A != in.B && !destinationHolds) r[in.A] = first;
  return true;
}

void stringifyInt(const Instruction& in, Value* r, bool inPlace) {
  char digits[kIntTextBytes];
  const std::string_view text = intText(r[in.B].asInt(), digits);
  if (inPlace) {
    value::String* target = ownedString(r[in.A]);
    if (target && target->referenceCount() == 1) {
      target->assignOwned(text);
      return;
    }
  }
  r[in.A] = value::makeStringOf(text);
}

}  // namespace tavrine::bytecode::vm
