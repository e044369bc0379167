// The `agent.` tasks: the configured model identity, and one completion
// from a fresh run of the outside LLM adapter.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"
#include "tavrine/host/native_host.h"

namespace tavrine::host {

inline constexpr size_t kAdapterOutputLimit = 4'194'304;
inline constexpr size_t kAdapterErrorLimit = 262'144;

struct LLMIdentityValue {
  std::string provider;
  std::string model;
};

Result<LLMIdentityValue> LLMIdentity(const HostSettings& settings);
// The adapter's completion text, trimmed, as it wrote it.
Result<std::string> LLMComplete(const HostSettings& settings, std::string_view request);

}  // namespace tavrine::host
