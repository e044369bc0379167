// How a call of a builtin lowers, looked up by the builtin's id: the
// builtins with instructions of their own (arithmetic, comparisons, the
// collection, string, conversion and terminal operations). A builtin
// without a lowering is an ordinary call.
#pragma once

#include "compiler/expression.h"
#include "compiler/function_builder.h"
#include "phase0/builtin_names.h"

namespace tavrine::compiler {

// Builtin calls are never tail calls: each lowers its form in non-tail
// position.
using builtinLowering = Expected<Reg> (*)(functionBuilder&, const phase0::Form&, expressions);

// Nothing for a builtin that lowers as an ordinary call.
builtinLowering loweringOf(phase0::BuiltinId id);

}  // namespace tavrine::compiler
