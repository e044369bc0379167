// VECTOR_REPLACE of a typed vector that someone else also holds (or whose
// storage is a sub-range of another's): the new vector is the old one's
// elements copied once with the one slot written, as the general
// instruction's builder makes it, without the builder's steps.
#pragma once

#include "value/value.h"

namespace tavrine::bytecode::vm {

// Writes the new vector to `out` (which may be `vector` itself) and answers
// true when `vector` is an Int or Float vector, `index` inside it and
// `element` a number of its own kind; anything else is left to the general
// instruction, which also gives the messages.
[[gnu::noinline]] bool replaceCopyingTyped(value::Value& out, const value::Value& vector, const value::Value& index,
                                           const value::Value& element);

}  // namespace tavrine::bytecode::vm
