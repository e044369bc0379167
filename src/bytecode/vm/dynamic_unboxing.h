// UNBOX_DYNAMIC's tag tests that need no call: a Bool, a String, a record,
// a variant (an element of a vector of a variant type) or one of the machine's own vector forms (a field of a record, an element
// of a dictionary of Any) is its own register. The other tags and forms
// (dictionaries, functions, foreign and lazy values) take the general
// instruction, which also gives the message.
#pragma once

#include <cstdint>

#include "value/dynamic_tag.h"
#include "value/value.h"
#include "value/vectors.h"

namespace tavrine::bytecode::vm {

[[gnu::always_inline]] inline bool unboxesAsItIs(const value::Value& v, int32_t tag) {
  using value::DynamicTag;
  switch (static_cast<DynamicTag>(tag & 0xFF)) {
    case DynamicTag::Bool: return v.isBool();
    case DynamicTag::String: return v.is(value::ObjectKind::String);
    case DynamicTag::Record: return v.is(value::ObjectKind::Record);
    case DynamicTag::Variant: return v.is(value::ObjectKind::Variant);
    case DynamicTag::Vector: {
      const value::Object* o = v.object();
      return o && value::isMachineVectorKind(o->kind());
    }
    default: return false;
  }
}

}  // namespace tavrine::bytecode::vm
