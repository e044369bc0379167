// The instructions that reach outside the machine: natives, JSON parsing,
// screen values and the check of host-task answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bytecode/vm/instructions.h"

namespace tavrine::sourcelex {
class SourceTokenCache;
}

namespace tavrine::value {
class TransientViewExecutionArena;
}

namespace tavrine::bytecode::vm {

// INTRINSIC; on failure `message` holds the native's message unchanged.
// With a view arena, the first casts of a run write into its ray frames.
bool execIntrinsic(const Module& m, const Instruction& in, Value* r, sourcelex::SourceTokenCache* cache,
                   std::string& message, value::TransientViewExecutionArena* transient = nullptr);
bool execJsonParse(OpContext& cx, const Instruction& in, Value* r);
// MAKE_VIEW and MAKE_TERMINAL_DRAW.
bool execScreen(OpContext& cx, const Instruction& in, Value* r);

// Only "agent.complete" answers are checked; the problem, if any.
std::optional<std::string> validateHostTaskResult(const std::string& name, const std::vector<Value>& args,
                                                  const Value& answer);

}  // namespace tavrine::bytecode::vm
