// Downloading one package version's archive from a registry: one GET, our
// own redirect policy (same scheme and host, no credentials, ten requests
// at most), one deadline for the whole exchange, and the archive verified
// completely before anything takes its sources.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "packages/archive.h"
#include "support/error.h"

namespace tavrine::packages {

struct FetchLimits {
  std::chrono::milliseconds deadline{30000};
  int maxRequests = 10;
};

Result<VerifiedArchive> fetchRegistryArchive(std::string_view registry, std::string_view name,
                                             std::string_view version, const FetchLimits& limits = {});

}  // namespace tavrine::packages
