// A `with` of several fields on a record is lowered as MAKE_DICT of the
// new fields' names and values, then RECORD_MERGE of that patch into the
// record. When the record is compact and the patch's names are its fields,
// each once, the merge is a slot write per field: no patch dictionary is
// made, and a record that only its own register holds, which dies with
// the merge, is changed in place instead of copied (no other holder can
// see it). Preparation proves the patch's register dead after the merge
// (following_steps_pass.cpp); anything else the plain steps run, so every
// failure is theirs, with their message at their place.
#pragma once

#include "bytecode/module.h"
#include "value/value.h"

namespace tavrine::bytecode::vm {

// Runs the MAKE_DICT at `make` and the RECORD_MERGE right after it as one
// step, or returns false having changed nothing. `inPlace`: the merge's
// record register is not read after it (or is its destination).
bool mergePatchIntoRecord(const Instruction* make, value::Value* r, bool inPlace);

}  // namespace tavrine::bytecode::vm
