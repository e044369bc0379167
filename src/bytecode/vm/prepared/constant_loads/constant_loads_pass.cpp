#include "bytecode/vm/prepared/constant_loads/constant_loads_pass.h"

#include "bytecode/vm/run_state.h"
#include "value/dynamic_tag.h"

namespace tavrine::bytecode::vm {

// Whether the String constant loaded at `at` names the field that the
// RECORD_GET right after it reads, from a register other than the name's,
// and an UNBOX_DYNAMIC to Int of that field follows.
bool readsIntField(const Function& fn, size_t at) {
  if (at + 2 >= fn.Code.size()) return false;
  const Instruction& load = fn.Code[at];
  const Instruction& get = fn.Code[at + 1];
  const Instruction& unbox = fn.Code[at + 2];
  return get.Op == Opcode::RECORD_GET && get.C == load.A && get.B != load.A && unbox.Op == Opcode::UNBOX_DYNAMIC &&
         unbox.B == get.A && (unbox.Imm & 0xFF) == static_cast<int32_t>(value::DynamicTag::Int);
}

// The form of a LOAD_CONST of a String whose next instruction reads it at
// once (a field read or a case test), or nothing.
std::optional<PreparedOpcode> namesNext(const Function& fn, size_t at) {
  if (at + 1 >= fn.Code.size()) return std::nullopt;
  switch (fn.Code[at + 1].Op) {
    case Opcode::RECORD_GET: return PreparedOpcode::LoadNameReadField;
    case Opcode::EQUAL_STRING: return PreparedOpcode::LoadNameTestCase;
    default: return std::nullopt;
  }
}

}  // namespace tavrine::bytecode::vm
