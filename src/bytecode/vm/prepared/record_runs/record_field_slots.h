// The record-runs family's choice of the field updates it gives a slot
// (prepared_code.cpp asks it for every instruction of a function).
#pragma once

#include <cstddef>
#include <optional>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::vm {

// The form of a RECORD_FIELD_WITH into its own register, by the slot at
// which the function's first RECORD_FIELD_GET of the same name reads it;
// none where no read names it. The slot is a guess the handler confirms by
// the record's shape.
std::optional<PreparedOpcode> recordFieldWithForm(const Function& fn, size_t at);

}  // namespace tavrine::bytecode::vm
