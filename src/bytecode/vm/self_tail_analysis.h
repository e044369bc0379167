// What preparation knows of a frame's registers as a function runs
// (self_tail_analysis.cpp): whether it reads only registers it wrote, and
// which registers hold no object where it hands its frame on.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/register_flow.h"

namespace tavrine::bytecode::vm {

struct FrameFacts {
  // Every instruction's register effects are known, and on every path each
  // register above the parameters is written before it is read: what the
  // registers held at the entry (nil, or the scalars a tail call left)
  // cannot change what the function does.
  bool writesBeforeReads = false;
  // Besides, the function calls itself in tail position and each such call
  // leaves no object above its arguments (kScalarSelfTails).
  bool selfTailsLeaveScalars = false;
  // By instruction, where writesBeforeReads holds: at a direct tail call to
  // another function, the registers below the function's own count that
  // hold no object on every path there.
  std::vector<std::optional<RegisterSet>> handOffScalars;
};

// With `constantStrings`, an immortal constant String counts as holding
// no object (nothing counts or frees it).
FrameFacts frameFacts(const Module& m, size_t index, bool constantStrings = false);

}  // namespace tavrine::bytecode::vm
