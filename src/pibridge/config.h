// Reading and writing ".tavrine/ai.json".
#pragma once

#include <string>

#include "pibridge/pibridge.h"

namespace tavrine::pibridge {

// The configuration in the file; a missing file gives version 1, no
// default and no capabilities.
Result<Config> readTavrineConfig(const std::string& path);
// Replaces the file whole (directory made with 0700, file 0600) or leaves
// it as it was.
Result<void> writeConfig(const std::string& path, const Config& config);

// The members that candidates and capabilities share, in their order.
void writeModelFields(json::Writer& w, const std::string& api, const std::string& endpoint, bool reasoning,
                      int64_t contextWindow, int64_t maxTokens);

}  // namespace tavrine::pibridge
