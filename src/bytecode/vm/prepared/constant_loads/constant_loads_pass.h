// The constant-loads forms' choice of the instructions they take
// (prepared_code.cpp asks it for every instruction of a function).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::vm {

// Whether the String constant loaded at `at` names the field that the
// RECORD_GET right after it reads, from a register other than the name's,
// and an UNBOX_DYNAMIC to Int of that field follows.
bool readsIntField(const Function& fn, size_t at);
// The form of a LOAD_CONST of a String whose next instruction reads it at
// once (a field read or a case test), or nothing.
std::optional<PreparedOpcode> namesNext(const Function& fn, size_t at);

}  // namespace tavrine::bytecode::vm
