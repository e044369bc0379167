/*
 * Runs the configured adapter command once for each completion and checks its reply before passing
 * it on. LLMComplete asks LLMIdentity first, so a configuration error or a missing identity ends
 * the task before a child is started. The request becomes the child's input, and the reply must
 * name the same provider and model as the settings.
 */
#include "tavrine/host/llm_adapter.h"

#include "jsonvalue/record.h"
#include "llm/records.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "tavrine/host/child_process.h"

namespace tavrine::host {

Result<LLMIdentityValue> LLMIdentity(const HostSettings& s) {
  // A kept error wins even when both names are filled in, as they are when one of them is too
  // long.
  if (s.llmConfigError) return std::unexpected(*s.llmConfigError);
  if (!s.llmProvider.empty() && !s.llmModel.empty()) return LLMIdentityValue{s.llmProvider, s.llmModel};
  return fail(
      "LLM identity is unavailable; set TAVRINE_LLM_IDENTITY_JSON or both TAVRINE_LLM_PROVIDER and "
      "TAVRINE_LLM_MODEL");
}

Result<std::string> LLMComplete(const HostSettings& s, std::string_view request) {
  auto identity = LLMIdentity(s);
  if (!identity) return std::unexpected(identity.error());
  if (s.llmCommand.empty())
    return fail("LLM inference is unavailable; set TAVRINE_LLM_COMMAND_JSON to an adapter command");

  ChildRequest child;
  child.program = s.llmCommand.front();
  child.arguments.assign(s.llmCommand.begin() + 1, s.llmCommand.end());
  child.directory = s.fileRoot;
  child.environment = &s.environment.entries();
  child.input = request;
  child.outputLimit = kAdapterOutputLimit;
  child.errorLimit = kAdapterErrorLimit;
  child.timeLimit = s.adapterTimeLimit;
  ChildOutcome run = RunChild(child);

  // The limits are tested before the exit status, so a run that broke one is reported by that
  // limit and not by how it ended.
  if (run.timedOut) return fail("LLM adapter exceeded the 120 second time limit");
  if (run.output.exceeded) return fail("LLM adapter output exceeded 4194304 bytes");
  if (run.errors.exceeded) return fail("LLM adapter error output exceeded 262144 bytes");
  if (!utf8::isValid(run.output.buffer) || !utf8::isValid(run.errors.buffer))
    return fail("LLM adapter output is not valid UTF-8");
  if (run.startError || run.exitCode != 0) {
    std::string_view detail = unicode::trimSpace(run.errors.buffer);
    // The adapter's own error text is preferred, then the reason it did not start, then how it
    // exited.
    std::string cause = !detail.empty()      ? std::string(detail)
                        : run.startError     ? run.startError->message
                                             : run.exitText;
    return fail("LLM adapter failed: " + cause);
  }

  std::string_view text = unicode::trimSpace(run.output.buffer);
  if (text.empty()) return fail("LLM adapter returned an empty completion");
  // Decoded for the identity check only. Unknown fields may pass because the caller gets the text
  // itself, with those fields still in it.
  llm::Completion completion;
  if (auto r = jsonvalue::DecodeStrict(text, completion, {.allowUnknownFields = true}); !r)
    return std::unexpected(wrap("LLM adapter returned invalid completion JSON", r.error()));
  if (completion.Provider != identity->provider || completion.Model != identity->model)
    return fail("LLM completion identity " + completion.Provider + "/" + completion.Model + " does not match configured " +
                identity->provider + "/" + identity->model);
  return std::string(text);
}

}  // namespace tavrine::host
