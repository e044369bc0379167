// Calls of short straight-line Int bodies, answered without a frame: a
// closure such as `fn [x] (+ x k)` or a helper such as `def area [w h]
// (* w h)`, whose body reads only Int parameters, Int captures and Int
// constants, computes with Int operations and returns. The body runs over
// a few machine integers. Whatever it could fail on (a register not holding
// an Int, an overflow, a capture out of range) declines before anything is
// written, and the call then runs in a frame and fails there as always.
// The loop counts the body's instructions, and takes this road only when
// no event (a poll or the limit) falls within them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytecode/module.h"
#include "value/functions.h"
#include "value/value.h"

namespace tavrine::bytecode::vm {

inline constexpr uint16_t kIntLeafRegisters = 8;
inline constexpr size_t kIntLeafInstructions = 8;

// Whether function `index` has such a body (found once, with its traits).
bool intLeafBody(const Module& m, size_t index);

// The captures of the called closure: its record or its plain list (both
// null for a direct call).
using IntLeafCaptures = value::CaptureView;

// Runs the body of `callee` (an intLeafBody) over `arguments` and
// `captures`. True with the returned Int in `out`; false, with nothing
// run, when the body would not end in an Int.
bool runIntLeafBody(const Module& m, const Function& callee, const IntLeafCaptures& captures,
                    const value::Value* arguments, int64_t& out);

}  // namespace tavrine::bytecode::vm
