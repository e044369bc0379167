/*
 * Produces a streamed body by running the program's step function once per call, passing it the
 * state that came with the previous chunk. Each answer is resolved, unwrapped and checked in full
 * before the state and the two totals change, so a failure leaves them as they were. An end step
 * sets done_, after which the program is not run again.
 */
#include "appvm/capability_gate.h"
#include "appvm/server_request.h"
#include "appvm/server_values.h"
#include "support/quote.h"
#include "support/utf8.h"
#include "value/kind_names.h"
#include "value/plain.h"

namespace tavrine::appvm {

using value::Value;

namespace {

constexpr std::string_view kStepType = "std/server.tvn::StreamStep";
constexpr std::string_view kEmit = "std/server.tvn::Emit";
constexpr std::string_view kEnd = "std/server.tvn::End";
constexpr std::string_view kChunkType = "std/server.tvn::StreamChunk";

}  // namespace

ServerStream::ServerStream(std::unique_ptr<capabilityHost> gate, std::unique_ptr<bytecode::Executor> executor,
                           Value next, Value state)
    : gate_(std::move(gate)), executor_(std::move(executor)), next_(std::move(next)), state_(std::move(state)) {}

// Defined here because the header only declares capabilityHost, and destroying the unique_ptr
// needs the complete type.
ServerStream::~ServerStream() = default;

Result<ServerStream::Step> ServerStream::Next() {
  std::lock_guard<std::mutex> held(lock_);
  if (done_) return Step{"", true};

  // The step runs even after the last chunk the limit allows, so a stream
  // of exactly that many chunks can still end; only one more chunk fails.
  auto returned = executor_->executeCallable(next_, {state_});
  if (!returned) return std::unexpected(returned.error().toError());
  auto outcome = executor_->ResolveTask(*returned);
  if (!outcome) return std::unexpected(outcome.error().toError());
  auto answer = unwrappedResult(*outcome, "server stream failed: ");
  if (!answer) return std::unexpected(answer.error());

  auto step = value::VariantValue(*answer);
  if (!step || step->typeName != kStepType) {
    std::string variant = step ? std::string(step->typeName) : "";
    return fail("server stream next must return server.StreamStep or Result (received " +
                std::string(value::kindName(*answer)) + " " + quote(variant) + ")");
  }
  // An end step that carries a payload is not accepted as the end; it falls through and fails as
  // an invalid step.
  if (step->caseName == kEnd && !step->hasPayload) {
    done_ = true;
    return Step{"", true};
  }
  auto chunk = step->hasPayload ? value::RecordValue(step->payload) : std::nullopt;
  if (step->caseName != kEmit || !chunk || chunk->typeName != kChunkType) {
    std::string payload = chunk ? std::string(chunk->typeName) : "";
    return fail("server stream produced an invalid " + std::string(step->caseName) + " step with payload " +
                quote(payload));
  }
  const Value* body = chunk->fields->find("body");
  const value::String* text = body ? value::asString(*body) : nullptr;
  if (!text || !utf8::isValid(text->text())) return fail("server stream chunks must be valid UTF-8 Strings");
  if (chunks_ >= kStreamChunkLimit)
    return fail("server stream exceeds " + std::to_string(kStreamChunkLimit) + " chunks");
  // Counts bytes, not characters, and includes the new chunk: a total of exactly 16777216 passes,
  // one byte more fails.
  if (bytes_ + static_cast<int64_t>(text->size()) > kStreamByteLimit)
    return fail("server stream exceeds " + std::to_string(kStreamByteLimit) + " bytes");

  const Value* state = chunk->fields->find("state");
  // A chunk without a state field resets the state to nil; the previous state is not kept.
  state_ = state ? *state : Value();
  chunks_ += 1;
  bytes_ += static_cast<int64_t>(text->size());
  return Step{std::string(text->text()), false};
}

}  // namespace tavrine::appvm
