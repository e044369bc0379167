// Making a variant of a prepared module's case, and reading its payload,
// inline in the loop; execNominal makes and reads them the same way and
// takes every other form (an unprepared descriptor, a payload that must
// first be copied out of the run's arenas, a value that is no variant).
#pragma once

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/register_copies.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::bytecode::vm {

// True when the register's value may outlive the run as it is (what
// value::persistentRegister leaves unchanged).
[[gnu::always_inline]] inline bool persistsAsItIs(const Value& v) {
  const value::Object* o = v.object();
  if (!o) return true;
  if (o->kind() == value::ObjectKind::TransientIntVector) return false;
  return o->kind() != value::ObjectKind::Map || (v.payload() & value::kBorrowedMapPayload) == 0;
}

// MAKE_VARIANT A, case, B, C: a case without a payload is the case's one
// shared value; a payload is taken from its register, moved when the new
// variant replaces it there (the constructor's usual form).
[[gnu::always_inline]] inline bool makeVariantInLoop(const value::VariantCase* known, const Instruction& in,
                                                     Value* r) {
  if (!known) return false;
  if (in.C != 1) {
    if (!known->bare) return false;
    copyNameInto(r[in.A], Value::object(value::Ref<value::Variant>(const_cast<value::Variant*>(known->bare))));
    return true;
  }
  Value& source = r[in.B];
  if (!persistsAsItIs(source)) return false;
  Value made = in.A == in.B ? Value::object(value::make<value::Variant>(*known, std::move(source)))
                            : Value::object(value::make<value::Variant>(*known, source));
  moveInto(r[in.A], std::move(made));
  return true;
}

// VARIANT_PAYLOAD A, B for a variant that has one.
[[gnu::always_inline]] inline bool variantPayloadInLoop(const Instruction& in, Value* r) {
  const value::Variant* v = value::asVariant(r[in.B]);
  if (!v || !v->hasPayload) return false;
  if (in.A == in.B) {
    Value payload = v->payload;  // the register holds the variant that holds the payload
    moveInto(r[in.A], std::move(payload));
  } else {
    copyInto(r[in.A], v->payload);
  }
  return true;
}

}  // namespace tavrine::bytecode::vm
