// The case test compiled code writes for each arm of a `match`: LOAD_CONST
// of the case's name, EQUAL_STRING of it with the variant's tag, then
// usually JUMP_FALSE on the answer. The LOAD_CONST's handler runs the test
// here when it cannot fail, so the name never passes through its register;
// the handler counts each instruction run as the loop would.
#pragma once

#include <cstdint>

#include "bytecode/module.h"
#include "value/plain.h"
#include "value/value.h"

namespace tavrine::bytecode::vm {

// Whether two Strings hold the same text. A tag and the case constant it
// is tested against are usually the case's one interned String, so the
// common answer needs no text.
[[gnu::always_inline]] inline bool equalStrings(const value::Value& a, const value::Value& b) {
  if (a.object() == b.object()) return true;
  const value::String* x = a.as<value::String>();
  const value::String* y = b.as<value::String>();
  // A case's tag and the case name it is tested against are both interned:
  // two of them are equal only as one String.
  if (x->interned() && y->interned()) return false;
  return x->text() == y->text();
}

// `test` is the EQUAL_STRING right after the LOAD_CONST of `name` into
// register `loaded`. When the test writes over the name's register and
// compares the name with a String in its other operand, gives true with
// the answer in `holds`, nothing written; else false, and both
// instructions run as usual.
[[gnu::always_inline]] inline bool constantCaseTest(const value::Value* r, const Instruction& test, uint8_t loaded,
                                                    const value::Value& name, bool& holds) {
  const value::Value& tag = r[test.C == loaded ? test.B : test.C];
  if (test.A != loaded || (test.B == loaded) == (test.C == loaded) || !name.is(value::ObjectKind::String) ||
      !tag.is(value::ObjectKind::String))
    return false;
  holds = equalStrings(tag, name);
  return true;
}

}  // namespace tavrine::bytecode::vm
