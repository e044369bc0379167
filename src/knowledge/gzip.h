// The corpus travels as one gzip member. Compression is deterministic:
// the header carries no name and a modification time of 0, so the same
// document always gives the same bytes.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrine::knowledge {

Result<std::string> GzipCompress(std::string_view data);

// The header of a gzip member, checked before anything is inflated.
Result<void> CheckGzipHeader(std::string_view compressed);
// The whole member inflated; a failure in the compressed data or a member
// that ends early is an error.
Result<std::string> GzipDecompress(std::string_view compressed);

}  // namespace tavrine::knowledge
