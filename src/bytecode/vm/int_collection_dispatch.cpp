// The order in which MAP, FILTER and REDUCE try the frameless integer
// kernels: the fused map-filter-reduce first (it may apply to an empty
// input), then for a non-empty input the first kernel whose shape the
// callback has.
#include "bytecode/vm/int_kernel_support.h"

namespace tavrine::bytecode::vm {

using namespace kernels;

IntKernelOutcome tryFramelessIntCollection(const IntCollectionCall& call) {
  if (call.op == Opcode::MAP) {
    IntKernelOutcome fused = executeFusedIntCollection(call);
    if (fused.status != IntKernelStatus::Declined) return fused;
  }
  const Function& callback = call.module->Functions[call.callee];
  const uint16_t parameters = call.op == Opcode::REDUCE ? 2 : 1;
  // The caller reports an empty input, a wrong parameter count and the
  // depth limit itself.
  if (call.input->len() == 0 || callback.Parameters != parameters || !call.belowDepthLimit) return declined();
  const uint64_t length = callback.Code.size();
  if (length == 1 && callback.Code[0].Op == Opcode::INT_RETURN)
    return worstCaseFits(call, 1) ? executeDirectIntReturnCollection(call) : declined();
  if (call.op == Opcode::MAP && call.input->storage == value::VectorStorage::Int &&
      canExecuteRawIntMap(*call.module, callback)) {
    if (!worstCaseFits(call, length)) return declined();
    IntKernelOutcome raw = executeRawIntMap(call);
    if (raw.status != IntKernelStatus::Declined) return raw;
  }
  if (canExecuteDirectStraightLineIntCollection(callback))
    return worstCaseFits(call, length) ? executeDirectStraightLineIntCollection(call) : declined();
  return declined();
}

}  // namespace tavrine::bytecode::vm
