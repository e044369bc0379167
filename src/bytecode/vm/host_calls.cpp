/*
 * Carries out instructions whose work is done by code outside the interpreter, and checks one kind
 * of answer that comes back. The instruction bodies read their operands before they write register
 * A, so A may be one of the operand registers. A failing intrinsic returns false with a message,
 * while malformed JSON becomes an error result stored in a register. The host-task check touches
 * no registers.
 */
#include "bytecode/vm/host_calls.h"

#include <array>

#include "bytecode/vm/machine_values.h"
#include "bytecode/vm/value_ops.h"
#include "intrinsic/dispatch.h"
#include "intrinsic/ray_frame.h"
#include "jsonvalue/lazy.h"
#include "llm/validate.h"
#include "sourcelex/token_cache.h"
#include "value/foreign.h"
#include "value/frames.h"

namespace tavrine::bytecode::vm {

namespace {

constexpr size_t kInlineArguments = 10;

}  // namespace

bool execIntrinsic(const Module& m, const Instruction& in, Value* r, sourcelex::SourceTokenCache* cache,
                   std::string& message, value::TransientViewExecutionArena* transient) {
  const std::string& name = m.Constants[in.Imm].String;
  // Up to ten arguments need no allocation.
  std::array<Value, kInlineArguments> fixed;
  std::vector<Value> spilled;
  Value* args = fixed.data();
  // C = 10 still fits the fixed array; C = 11 puts all eleven arguments in the vector, since the
  // callee takes one contiguous span.
  if (in.C > kInlineArguments) {
    spilled.resize(in.C);
    args = spilled.data();
  }
  // The register number wraps at eight bits: B = 254 with k = 3 reads register 1.
  for (int k = 0; k < in.C; ++k) args[k] = jsonvalue::Materialize(vm::materialize(r[static_cast<uint8_t>(in.B + k)]));
  std::span<const Value> view(args, in.C);
  Result<Value> out = [&]() -> Result<Value> {
    // This name also starts with "source.", so it must be tested before the prefix.
    if (name == "source.tokens") return sourcelex::executeSourceTokens(cache, view);
    if (name.starts_with("source.")) return intrinsic::ExecuteSource(name, view, m.Sources);
    if (name.starts_with("ray3d.")) {
      if (transient && name == "ray3d.cast-frame")
        if (value::Ref<value::Object>* slot = transient->rayFrameSlot()) {
          // A frame that a value of an earlier render still holds keeps its
          // columns; the slot takes a fresh one.
          if (!*slot || (*slot)->referenceCount() != 1 || (*slot)->counting() != value::Object::Counting::Local)
            *slot = value::make<intrinsic::RayFrame>();
          return intrinsic::ExecuteRayFrameCompactInto(view, static_cast<intrinsic::RayFrame*>(slot->get()));
        }
      return intrinsic::ExecuteCompact(name, view);
    }
    return intrinsic::Execute(name, view);
  }();
  if (!out) {
    message = out.error().message;
    return false;
  }
  r[in.A] = std::move(*out);
  return true;
}

bool execJsonParse(OpContext& cx, const Instruction& in, Value* r) {
  const Value& b = r[in.B];
  Result<Value> parsed;
  if (b.is(ObjectKind::String)) {
    parsed = jsonvalue::ParseLazy(b.ref<value::String>());
  } else if (b.is(ObjectKind::SourceTokenString)) {
    parsed = jsonvalue::ParseLazy(static_cast<const value::SourceTokenValue*>(b.object())->tokenText());
  } else {
    return cx.fail("json.parse expects one String");
  }
  // Text that does not parse still returns true: its error message travels in register A as a
  // value, and only an operand of the wrong kind fails the instruction.
  r[in.A] = parsed ? resultOK(std::move(*parsed)) : resultError(parsed.error().message);
  return true;
}

std::optional<std::string> validateHostTaskResult(const std::string& name, const std::vector<Value>& args,
                                                  const Value& answer) {
  if (name != "agent.complete") return std::nullopt;
  // The count is tested first because the checks below read args[0].
  if (args.size() != 1) return "agent.complete host task has invalid arguments";
  if (!stringOf(args[0]) || !stringOf(answer)) return "agent.complete host task requires encoded String input and output";
  if (auto valid = llm::ValidateJSON(stringOf(args[0])->text(), stringOf(answer)->text()); !valid)
    return valid.error().message;
  return std::nullopt;
}

}  // namespace tavrine::bytecode::vm
