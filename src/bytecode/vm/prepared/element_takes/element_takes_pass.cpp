/*
 * Gives a VECTOR_GET its taking form where the module's slot-take plan has a nonzero mask for that
 * function and instruction.
 */
#include "bytecode/vm/prepared/element_takes/element_takes_pass.h"

#include "bytecode/vm/prepared_flags.h"

namespace tavrine::bytecode::vm {

std::optional<PreparedOpcode> elementTakeForm(const Module& m, size_t function, size_t at) {
  if (m.Functions[function].Code[at].Op != Opcode::VECTOR_GET) return std::nullopt;
  // Reached for VECTOR_GET alone; a zero mask leaves the plain read.
  if (!preparedMask(m.plans.slotTakes, static_cast<uint32_t>(function), static_cast<int64_t>(at))) return std::nullopt;
  return PreparedOpcode::VectorGetTaking;
}

}  // namespace tavrine::bytecode::vm
