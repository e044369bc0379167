// The element-takes form's choice of the reads it takes (prepared_code.cpp
// asks it for every instruction of a function).
#pragma once

#include <cstddef>
#include <optional>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::vm {

// VectorGetTaking for a VECTOR_GET that preparation marked as a slot take
// (prepare.h, prepareSlotTakes), whose plan `m` holds; nothing else.
std::optional<PreparedOpcode> elementTakeForm(const Module& m, size_t function, size_t at);

}  // namespace tavrine::bytecode::vm
