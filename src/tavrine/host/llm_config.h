// Where the LLM adapter command and the model identity come from: the
// environment, or else the project's imported Pi model configuration.
#pragma once

#include <optional>
#include <string>

#include "support/error.h"
#include "tavrine/host/native_host.h"

namespace tavrine::host {

// Fills llmCommand, llmProvider, llmModel and llmConfigError of `settings`
// from its environment and, when none is configured there, from the
// imported configuration under its file root.
void readLLMConfiguration(HostSettings& settings, const PiConfigLoader& loadPiConfig);

void configureImportedPi(HostSettings& settings, const PiConfigLoader& loadPiConfig);

// The adapter's absolute path: "TAVRINE_PI_ADAPTER", then beside the
// running executable, then the absolute entries of PATH.
Result<std::string> locatePiAdapter(const Environment& environment, const std::string& executablePath);
// The bridge script for an adapter, when one is found.
std::optional<std::string> locatePiBridge(const Environment& environment, const std::string& adapter);

inline constexpr std::string_view kPiAdapterName = "tavrine-llm-pi";
inline constexpr std::string_view kPiBridgeSourcePath = "tools/pibridge/tavrine-pi-bridge.mjs";

}  // namespace tavrine::host
