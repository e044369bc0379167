// Registry addresses: checked and normalised when a manifest is read, and
// turned into the address of one package version's archive.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrine::packages {

// https (or http to a loopback host), no credentials, query or fragment;
// scheme and host lower-cased, the path cleaned, a lone "/" dropped.
Result<std::string> normalizeRegistryURL(std::string_view address);

// The registry's path without trailing "/", then "/v1/packages/", the
// escaped name segments, "/", the escaped version and ".tvnp".
Result<std::string> registryArchiveURL(std::string_view registry, std::string_view name,
                                       std::string_view version);

}  // namespace tavrine::packages
